// A tiny run-time package for the host and driver tests. It carries the
// package frame and a form with an edit, buttons, a grid on a small dataset
// and a second form opened modally from the first.
//
// Exports:
//   abrirTeste(caption, text)   shows frmTeste modally (EntryStrings, 2)
//   IniTeste([caption, text])   the same from a variant array
//   semArgs()                   sets stUltimo to "semArgs"
//   stTitulo, stUltimo          strings; stTitulo is "inicial" after Initialize
//   boCriado                    true while frmTeste exists
//   frmTeste                    the form, or null
// Finalize appends "finalized\n" to the file named by TESTPKG_FINALIZE_FILE.
//
// frmTeste's buttons: btnPerguntar asks a confirmation ("Sim"/"Não" into
// edtNome), btnAbrir opens frmFilho modally, btnEscolher shows a pick list
// (the picked text into edtNome), btnVarios a multi-pick list and then a
// message box (both results into edtNome), btnErro fails inside a progress window,
// btnServidor calls the application server (GetMaiorVersao "2009"),
// btnDesligado is disabled. cdsNumeros holds 50 rows (N = 0..49) that
// btnRecarregar loads again (N = 100..149).

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/Panel.h"
#include "services/PackageFrame.h"
#include "services/TNetConnection.h"

namespace ui = platform::ui;
namespace data = platform::data;

namespace testpkg {

// Builds two forms and hands them to a host through C functions and a table of exports. IniTeste
// unpacks its array and calls abrirTeste, which creates TfrmTeste when boCriado is false, writes
// the caption and the edit text and then stays in ShowModal until the form closes. The button
// handlers run during that time, and several of them report their outcome by writing it into
// edtNome. Closing the form resets boCriado and frmTeste together, so the next abrirTeste builds a
// new form.
class TfrmFilho : public ui::Form {
 public:
  TfrmFilho() : Form("frmFilho") {
    SetCaption("Filho");
    SetBorderStyle(ui::bsDialog);
    SetBounds(0, 0, 200, 120);
    auto* edt = Create<ui::Edit>(nullptr, "edtFilho");
    auto* ok = Create<ui::Button>(nullptr, "btnOk");
    ok->SetCaption("OK");
    ok->SetModalResult(ui::mrOk);
    SetActiveControl(edt);
    // caFree gives the form up on closing, which is why btnAbrir's handler creates a new one for
    // each click.
    OnClose = [](Form&, ui::CloseAction& action) { action = ui::caFree; };
  }
  std::string ClassName() const override { return "TfrmFilho"; }
};

// Declared ahead of its body because the exported frmTeste pointer below lives outside the
// namespace and needs the name.
class TfrmTeste;

}  // namespace testpkg

// The package's exported variables.
std::string stTitulo;
std::string stUltimo;
// Changes together with frmTeste: abrirTeste sets both and the form's OnClose resets both.
bool boCriado = false;
testpkg::TfrmTeste* frmTeste = nullptr;

namespace testpkg {

class TfrmTeste : public ui::Form {
 public:
  TfrmTeste() : Form("frmTeste") {
    SetCaption("Teste");
    SetBorderStyle(ui::bsSingle);
    SetBounds(0, 0, 400, 300);
    panDados = Create<ui::Panel>(nullptr, "panDados");
    edtNome = Create<ui::Edit>(panDados, "edtNome");
    edtNome->SetColor(ui::clInfoBk);
    edtNome->SetHint("Nome");
    auto* perguntar = Create<ui::Button>(nullptr, "btnPerguntar");
    perguntar->SetCaption("Perguntar");
    perguntar->OnClick = [this](ui::Control&) {
      auto r = ui::app().MessageDlg("Confirma?", ui::mtConfirmation, {ui::mbYes, ui::mbNo});
      edtNome->SetText(r == ui::mrYes ? "Sim" : "Não");
    };
    auto* abrir = Create<ui::Button>(nullptr, "btnAbrir");
    abrir->SetCaption("Abrir");
    abrir->OnClick = [this](ui::Control&) {
      auto* filho = ui::app().CreateForm<TfrmFilho>();
      // The result is kept in r because filho must not be touched after this line: its OnClose
      // chose caFree.
      auto r = filho->ShowModal();
      edtNome->SetText(std::string("filho:") + ui::ModalResultName(r));
    };
    auto* escolher = Create<ui::Button>(nullptr, "btnEscolher");
    escolher->SetCaption("Escolher");
    escolher->OnClick = [this](ui::Control&) {
      ui::PickListRequest req;
      req.title = "Lista";
      req.columns = {{"Código", 4}, {"Nome", 20}};
      req.rows = {{"0001", "Matriz"}, {"0002", "Centro"}};
      // An empty result leaves edtNome as it was. Otherwise r is a row index and column 1 is the
      // name, so index 1 writes "Centro".
      if (auto r = ui::app().PickList(req)) edtNome->SetText(req.rows[*r][1]);
    };
    auto* varios = Create<ui::Button>(nullptr, "btnVarios");
    varios->SetCaption("Vários");
    varios->OnClick = [this](ui::Control&) {
      ui::PickListRequest req;
      req.title = "Filiais";
      req.columns = {{"Código", 4}};
      req.rows = {{"0001"}, {"0002"}, {"0003"}};
      req.preselected = {1};
      // Stands only if the list gives no result; a result with no rows in it leaves the text empty
      // instead.
      std::string picked = "nenhum";
      if (auto r = ui::app().MultiPickList(req)) {
        picked.clear();
        // The comma goes in front of every code but the first: indices 0 and 2 give "0001,0003".
        for (std::size_t i : *r) picked += (picked.empty() ? "" : ",") + req.rows[i][0];
      }
      // Asked even when the pick list gave no result, so the edit can end up as "nenhum:sim".
      int box = ui::app().MessageBox("Continuar?", "Pergunta", ui::MB_YESNO | ui::MB_ICONQUESTION);
      edtNome->SetText(picked + (box == ui::IDYES ? ":sim" : ":não"));
    };
    auto* erro = Create<ui::Button>(nullptr, "btnErro");
    erro->SetCaption("Erro");
    erro->OnClick = [](ui::Control&) {
      ui::app().ShowProgress(1, "Gravando");
      // Hidden before the throw, as nothing after the throw would run in this handler.
      ui::app().HideProgress();
      throw std::runtime_error("Falhou.");
    };
    auto* servidor = Create<ui::Button>(nullptr, "btnServidor");
    servidor->SetCaption("Servidor");
    servidor->OnClick = [](ui::Control&) {
      // The connection object is local to the click, and the call's result is dropped; an
      // exception from the call leaves the handler.
      services::TNetConnection net;
      net.ServerName = "brv10000.rdmCalcOrcaOper";
      net.AppServer().Call("GetMaiorVersao", {"2009"});
    };
    auto* desligado = Create<ui::Button>(nullptr, "btnDesligado");
    desligado->SetCaption("Desligado");
    desligado->SetEnabled(false);

    cdsItens = CreateDataSet("cdsItens");
    cdsItens->AddStringField("CODIGO", 4);
    cdsItens->AddFloatField("VALOR")->SetDisplayFormat("#,##0.00");
    cdsItens->Open();
    for (auto [code, value] : {std::pair{"0001", 1234.5}, std::pair{"0002", 7.0}}) {
      cdsItens->Append();
      cdsItens->FieldByName("CODIGO").SetAsString(code);
      cdsItens->FieldByName("VALOR").SetAsFloat(value);
      cdsItens->Post();
    }
    // Merged so that the two rows count as loaded data and not as pending inserts.
    cdsItens->MergeChangeLog();
    // Appending left the cursor on the last row.
    cdsItens->First();
    cdsNumeros = CreateDataSet("cdsNumeros");
    cdsNumeros->AddIntegerField("N");
    cdsNumeros->Open();
    // Needs the field N and the open dataset from the lines above.
    Fill(0);
    auto* recarregar = Create<ui::Button>(nullptr, "btnRecarregar");
    recarregar->SetCaption("Recarregar");
    recarregar->OnClick = [this](ui::Control&) {
      // Without emptying first, the 50 new rows would be added to the old ones.
      cdsNumeros->EmptyDataSet();
      Fill(100);
    };
    auto* source = CreateDataSource("dtsItens", cdsItens);
    auto* grid = Create<ui::DataGrid>(nullptr, "dbgItens");
    grid->SetDataSource(source);
    grid->AddColumn({"CODIGO", {"Código"}, 60, true});
    grid->AddColumn({"VALOR", {"Valor", ui::taCenter}, 90, false, ui::taRightJustify});

    SetActiveControl(edtNome);
    // The exported pointer is cleared before the form is freed, so the host finds null there and
    // not the address of a freed form.
    OnClose = [](Form&, ui::CloseAction& action) {
      boCriado = false;
      frmTeste = nullptr;
      action = ui::caFree;
    };
  }
  std::string ClassName() const override { return "TfrmTeste"; }

  // Appends 50 rows counting up from first, so Fill(100) gives 100 to 149. It does not clear old
  // rows; the caller does that.
  void Fill(int first) {
    for (int n = first; n < first + 50; ++n) {
      cdsNumeros->Append();
      cdsNumeros->FieldByName("N").SetAsInteger(n);
      cdsNumeros->Post();
    }
    cdsNumeros->MergeChangeLog();
    cdsNumeros->First();
  }

  ui::Panel* panDados;
  ui::Edit* edtNome;
  data::ClientDataSet* cdsItens;
  data::ClientDataSet* cdsNumeros;
};

}  // namespace testpkg

extern "C" {

// The title is stored and the caption and text are rewritten on each call, also when the form
// already exists.
void abrirTeste(const std::string* args, std::size_t count) {
  if (count != 2) throw std::invalid_argument("abrirTeste takes 2 strings");
  stTitulo = args[0];
  if (!boCriado) {
    frmTeste = ui::app().CreateForm<testpkg::TfrmTeste>();
    // Set only after CreateForm has returned, so a constructor that throws leaves the flag false
    // and the next call tries again.
    boCriado = true;
  }
  frmTeste->SetCaption(args[0]);
  frmTeste->edtNome->SetText(args[1]);
  // Must stay last: closing the form sets frmTeste to null.
  frmTeste->ShowModal();
}

// Takes the same path as abrirTeste once both elements are turned into strings, so the form is
// created and shown in one place only.
void IniTeste(const data::Variant& param) {
  if (param.size() != 2) throw std::invalid_argument("IniTeste takes an array of 2");
  std::string args[2] = {param.at(0).toString(), param.at(1).toString()};
  abrirTeste(args, 2);
}

void semArgs() { stUltimo = "semArgs"; }

void Initialize() { stTitulo = "inicial"; }

// Opens the file for appending, so repeated runs add up to one line each. With the variable unset
// or the file not opening, nothing is written and no error is raised.
void Finalize() {
  stTitulo.clear();
  if (const char* file = std::getenv("TESTPKG_FINALIZE_FILE")) {
    if (std::FILE* f = std::fopen(file, "a")) {
      std::fputs("finalized\n", f);
      std::fclose(f);
    }
  }
}

// The tables are static, so the returned pointer and the addresses in it stay valid after the
// call. The unit count 1 is written by hand and must follow the units array, while the export
// count comes from sizeof. The 2 in abrirTeste's entry matches the count that function insists on.
const services::PackageInfoTable* GetPackageInfoTable() {
  using services::ExportKind;
  static const services::UnitInfo units[] = {{"TestPackage", nullptr, nullptr}};
  static const services::ExportEntry exports[] = {
      {"abrirTeste", "TestPackage", ExportKind::EntryStrings, reinterpret_cast<void*>(&abrirTeste), 2},
      {"IniTeste", "TestPackage", ExportKind::EntryVariant, reinterpret_cast<void*>(&IniTeste), 0},
      {"semArgs", "TestPackage", ExportKind::EntryNoArgs, reinterpret_cast<void*>(&semArgs), 0},
      {"stTitulo", "TestPackage", ExportKind::StringVar, &stTitulo, 0},
      {"stUltimo", "TestPackage", ExportKind::StringVar, &stUltimo, 0},
      {"boCriado", "TestPackage", ExportKind::BoolVar, &boCriado, 0},
      {"frmTeste", "TestPackage", ExportKind::ObjectVar, &frmTeste, 0},
  };
  static const services::PackageInfoTable table{"TestPackage", units, 1, exports, sizeof exports / sizeof exports[0]};
  return &table;
}

}  // extern "C"
