/*
 * Builds a complete form of 700 by 420 in its constructor, with a menu, input controls and a grid,
 * and fills it on request with generated rows. Load puts the rows into the dataset as one packet,
 * and the grid reaches them through the data source. Columns and packet refer to the dataset's
 * fields by name, so a field renamed in one place must be renamed in the others. The constructor
 * adds no rows.
 */
#pragma once
// A small form shaped like the screens: a filter panel with a spin box, a
// disabled edit, a masked edit, flat command buttons, a group box of radio
// buttons, a menu, and a data grid over a dataset of monthly values.

#include <string>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/Packet.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Edit.h"
#include "platform/ui/FlatButton.h"
#include "platform/ui/Form.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RadioButton.h"
#include "platform/ui/SpinEdit.h"

namespace qttest {

class TestForm : public platform::ui::Form {
 public:
  explicit TestForm(platform::ui::BorderStyle border = platform::ui::bsSingle) : Form("frmTeste") {
    using namespace platform::ui;
    SetCaption("Produtos por Tipo de Despesa");
    SetBorderStyle(border);
    SetClientWidth(700);
    SetClientHeight(420);

    mnuArquivo = Create<MenuItem>(this, "mnuArquivo");
    mnuArquivo->SetCaption("&Arquivo");
    mnuIncluir = Create<MenuItem>(mnuArquivo, "mnuIncluir");
    mnuIncluir->SetCaption("Incluir");
    mnuIncluir->SetEnabled(false);

    panFiltro = Create<Panel>(this, "panFiltro");
    panFiltro->SetBounds(0, 0, 700, 34);
    lblAno = Create<Label>(panFiltro, "lblAno");
    lblAno->SetCaption("Ano");
    lblAno->SetBounds(8, 10, 22, 13);
    speAno = Create<SpinEdit>(panFiltro, "speAno");
    speAno->SetBounds(34, 6, 57, 21);
    // The limits are set before the text, and 2009 lies between them.
    speAno->SetMinValue(1990);
    speAno->SetMaxValue(2999);
    speAno->SetText("2009");
    speAno->SetColor(clInfoBk);
    edtVersao = Create<Edit>(panFiltro, "edtVersao");
    edtVersao->SetBounds(100, 6, 41, 21);
    edtVersao->SetColor(clInactiveBorder);
    edtVersao->SetEnabled(false);
    medCdFilial = Create<MaskEdit>(panFiltro, "medCdFilial");
    medCdFilial->SetBounds(150, 6, 49, 21);
    medCdFilial->SetEditMask(">aaaa;0; ");
    medCdFilial->SetMaxLength(4);
    medCdFilial->SetColor(clInfoBk);

    // Button and group box lie within the panel's area, 0 to 700 across and 0 to 34 down, but have
    // the form as parent, so their bounds count from the form's corner.
    sbtGravar = Create<FlatButton>(this, "sbtGravar");
    sbtGravar->SetBounds(220, 4, 80, 25);
    sbtGravar->SetCaption("Gravar ");
    sbtGravar->SetHint("Gravar ");
    sbtGravar->SetShowHint(true);
    sbtGravar->SetFontBold(true);

    grbAcao = Create<GroupBox>(this, "grbAcao");
    grbAcao->SetBounds(320, 0, 200, 34);
    grbAcao->SetCaption("Ação");
    rbtReplicar = Create<RadioButton>(grbAcao, "rbtReplicar");
    rbtReplicar->SetCaption("Replicar");
    rbtReplicar->SetBounds(8, 14, 80, 17);
    rbtReplicar->SetChecked(true);
    rbtApagar = Create<RadioButton>(grbAcao, "rbtApagar");
    rbtApagar->SetCaption("Apagar");
    rbtApagar->SetBounds(100, 14, 80, 17);

    // The order matters from here on: the data source is created with the dataset, and the grid is
    // then given the data source.
    cds = CreateDataSet("cdsProdDesp");
    cds->AddStringField("CDARVPROD", 10)->SetEditMask("9.99.999;1;_");
    cds->AddStringField("NMPRODUTO", 50);
    jan = cds->AddFloatField("VRORCAMENTOJAN");
    jan->SetDisplayFormat("#,##0.00");
    jan->SetMaxValue(999999999);
    fev = cds->AddFloatField("VRORCAMENTOFEV");
    fev->SetDisplayFormat("#,##0.00");
    fev->SetMaxValue(999999999);
    dts = CreateDataSource("dtsPadrao", cds);
    dbg = Create<DataGrid>(this, "dbgPadrao");
    // Starts 6 below the panel, which ends at 34, and reaches 40 + 380 = 420, the client height.
    dbg->SetBounds(0, 40, 700, 380);
    dbg->SetDataSource(dts);
    dbg->AddColumn({"CDARVPROD", {"Código", taCenter}, 100, true, taDefault, true});
    dbg->AddColumn({"NMPRODUTO", {"", taCenter}, 250, true, taDefault, true});
    dbg->AddColumn({"VRORCAMENTOJAN", {"JAN", taCenter}, 60, false, taLeftJustify, true});
    dbg->AddColumn({"VRORCAMENTOFEV", {"FEV", taCenter}, 60, false, taLeftJustify, true});
    // The column for this field has an empty title of its own, so the text "Nome" is given only
    // here, as the field's label.
    cds->FieldByName("NMPRODUTO").SetDisplayLabel("Nome");
  }

  // rows products "1.01.001"...; JAN of row i is 1234.56 * (i + 1).
  void Load(int rows) {
    using platform::data::FieldType;
    using platform::data::Variant;
    platform::data::Packet p;
    p.fields = {{"CDARVPROD", FieldType::String, 10},
                {"NMPRODUTO", FieldType::String, 50},
                {"VRORCAMENTOJAN", FieldType::Float, 0},
                {"VRORCAMENTOFEV", FieldType::Float, 0}};
    // rows must not be negative: the cast would turn it into a huge size and reserve would throw.
    // Zero gives a packet with fields and no rows.
    p.rows.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
      char code[16];
      // Six digits, as many as the field's edit mask has places: row 0 gives 100000 and row 1234
      // gives 101234. The codes repeat after 100000 rows.
      std::snprintf(code, sizeof code, "1%02d%03d", (i / 1000) % 100, i % 1000);
      // The values stand in the order of p.fields. January is 1234.56 in row 0 and 2469.12 in row
      // 1; February is 0 throughout.
      p.rows.push_back({Variant(std::string(code)), Variant("Produto " + std::to_string(i)),
                        Variant(1234.56 * (i + 1)), Variant(0.0)});
    }
    cds->SetData(Variant(p));
  }

  // Set in the constructor's body and public, so that code using the form can reach the controls
  // directly. This class does not delete them itself.
  platform::ui::MenuItem* mnuArquivo;
  platform::ui::MenuItem* mnuIncluir;
  platform::ui::Panel* panFiltro;
  platform::ui::Label* lblAno;
  platform::ui::SpinEdit* speAno;
  platform::ui::Edit* edtVersao;
  platform::ui::MaskEdit* medCdFilial;
  platform::ui::FlatButton* sbtGravar;
  platform::ui::GroupBox* grbAcao;
  platform::ui::RadioButton* rbtReplicar;
  platform::ui::RadioButton* rbtApagar;
  platform::data::ClientDataSet* cds;
  platform::data::FloatField* jan;
  platform::data::FloatField* fev;
  platform::data::DataSource* dts;
  platform::ui::DataGrid* dbg;
};

}  // namespace qttest
