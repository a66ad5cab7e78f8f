#pragma once
// TfrmPadraoGrid: the house grid form, base of the maintenance screens.
//
// Layout (names are the component names; sizes are defaults that a derived
// form's description overrides):
//   panMenu (alTop, 34 high): flat buttons sbtIncluir, sbtAlterar,
//     sbtExcluir, sbtProcurar, sbtVerificar, sbtCancelar, sbtConfirmar,
//     sbtOrdenar, sbtImprimir (disabled at design), sbtAjuda, sbtFechar;
//     lblCodTela (screen-code label) at its right end
//   pgcPadrao (page control, 924 wide) > tbsPadrao (its one page) >
//     panDbgPadrao (949 x 264, not aligned) > scbFolhaDados (943 x 258,
//     single border, alClient) > dbgPadrao (939 x 254, alClient, on
//     dtsPadrao)
//   menu items mnuIncluir, mnuAlterar, mnuExcluir, mnuProcurar,
//     mnuVerificar, mnuCancelar, mnuConfirmar, mnuOrdenar (top level)
//   dtsPadrao (data source, no dataset until the derived form sets one),
//   msgPadrao (catalogue, holds "Excl|Confirma exclusão?")
//
// Handlers, bound by name in the constructor (see HouseForm for how a
// derived form replaces one and calls the base first):
//   FormCreate            OnCreate        runs the base's own state rule
//                                         once (never a derived one: the
//                                         screen's set-up has not run yet)
//   FormClose             OnClose         sets the close action to caFree:
//                                         a closed screen is destroyed (the
//                                         next opening builds a new one)
//   dtsPadraoStateChange  dtsPadrao.OnStateChange
//                                         editing (edit, insert): only
//                                         confirm and cancel enabled;
//                                         otherwise all but those two;
//                                         buttons follow their menu items
//   dbgPadraoKeyDown      dbgPadrao.OnKeyDown
//                                         Ctrl+Delete in dbgPadrao is
//                                         dropped while sbtExcluir is
//                                         disabled (the grid cannot delete
//                                         what the delete command may not)
//   dbgPadraoKeyPress     dbgPadrao.OnKeyPress   lets every key pass
//   sbtIncluirClick       sbtIncluir, mnuIncluir     dataset Append
//   sbtAlterarClick       sbtAlterar, mnuAlterar     dataset Edit
//   sbtExcluirClick       sbtExcluir, mnuExcluir     asks msgPadrao "Excl"
//                         (confirmation, Yes/No), Yes deletes the current
//                         row; an empty or closed dataset: nothing, no
//                         question
//   sbtProcurarClick      sbtProcurar, mnuProcurar   the find dialog
//                                                    (TfrmProcurar) over
//                                                    dbgPadrao
//   sbtVerificarClick     sbtVerificar, mnuVerificar nothing (the screen's
//                                                    refresh replaces it)
//   sbtCancelarClick      sbtCancelar, mnuCancelar   dataset Cancel
//   sbtConfirmarClick     sbtConfirmar, mnuConfirmar dataset Post (when
//                                                    editing)
//   sbtOrdenarClick       sbtOrdenar, mnuOrdenar     a pick list of the
//                                                    grid's columns, each
//                                                    ascending or descending,
//                                                    sorts dbgPadrao (a view
//                                                    only)
//   sbtImprimirClick      sbtImprimir                nothing
//   sbtAjudaClick         sbtAjuda                   nothing
//   sbtFecharClick        sbtFechar                  closes the form
// The dataset commands act on dtsPadrao's dataset and do nothing when it
// has none or it is closed. dbgPadrao has the grid tools (GridTools: block
// copy and paste, fill, spread, adjust, undo, export, its context menu).
//
// Status line stbMensagem (StatusLine, alBottom, 19 high): short feedback
// such as what was saved; a derived form reports its saves there.
//
// Keys of the whole form (FormKey): Ctrl+F opens Procurar as mnuProcurar
// does, only while mnuProcurar is enabled; F3, under the same condition,
// finds the next row matching the last text searched for, without the
// dialog (an information message when none does; nothing before a first
// search). Escape as every form (Form::FormKey).
//
// "Enter move para baixo" (the grid tools' toggle) is remembered for the
// operator (Operador) in the operator's settings (OperatorSettings, key
// kEnterMovesDown) and read again when the form is built; a failed write
// goes to the standard error report and the choice still holds now.

#include <memory>
#include <string>

#include "platform/ui/DataGrid.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Panel.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/StatusLine.h"
#include "platform/ui/TabSheet.h"
#include "services/HouseForm.h"
#include "services/TButtonFlat.h"
#include "services/TMessages.h"

namespace services {

class TfrmPadraoGrid : public HouseForm {
 public:
  explicit TfrmPadraoGrid(std::string name = "frmPadraoGrid", std::string className = "TfrmPadraoGrid");
  ~TfrmPadraoGrid() override;

  // Menu.
  platform::ui::MenuItem* mnuIncluir;
  platform::ui::MenuItem* mnuAlterar;
  platform::ui::MenuItem* mnuExcluir;
  platform::ui::MenuItem* mnuProcurar;
  platform::ui::MenuItem* mnuVerificar;
  platform::ui::MenuItem* mnuCancelar;
  platform::ui::MenuItem* mnuConfirmar;
  platform::ui::MenuItem* mnuOrdenar;

  // Menu panel and its buttons.
  platform::ui::Panel* panMenu;
  TButtonFlat* sbtIncluir;
  TButtonFlat* sbtAlterar;
  TButtonFlat* sbtExcluir;
  TButtonFlat* sbtProcurar;
  TButtonFlat* sbtVerificar;
  TButtonFlat* sbtCancelar;
  TButtonFlat* sbtConfirmar;
  TButtonFlat* sbtOrdenar;
  TButtonFlat* sbtImprimir;
  TButtonFlat* sbtAjuda;
  TButtonFlat* sbtFechar;
  platform::ui::Label* lblCodTela;

  // Data area.
  platform::ui::PageControl* pgcPadrao;
  platform::ui::TabSheet* tbsPadrao;
  platform::ui::Panel* panDbgPadrao;
  platform::ui::ScrollBox* scbFolhaDados;
  platform::ui::DataGrid* dbgPadrao;
  platform::data::DataSource* dtsPadrao;
  TMessages* msgPadrao;
  platform::ui::StatusLine* stbMensagem;
  static constexpr const char* kEnterMovesDown = "dbgPadrao.enterMovesDown";
  // The tools of dbgPadrao.
  platform::ui::GridTools& Ferramentas() { return *ferramentas_; }

  bool FormKey(const platform::ui::KeyStroke& stroke) override;

  // Base handlers (see the header comment).
  void FormCreate(platform::ui::Control& sender);
  void FormClose(platform::ui::Control& sender, platform::ui::CloseAction& action);
  void dtsPadraoStateChange(platform::data::DataSource& sender);
  void dbgPadraoKeyDown(platform::ui::Control& sender, platform::ui::Key& key, platform::ui::ShiftState shift);
  void dbgPadraoKeyPress(platform::ui::Control& sender, char32_t& key);
  void sbtIncluirClick(platform::ui::Control& sender);
  void sbtAlterarClick(platform::ui::Control& sender);
  void sbtExcluirClick(platform::ui::Control& sender);
  void sbtProcurarClick(platform::ui::Control& sender);
  void sbtVerificarClick(platform::ui::Control& sender);
  void sbtCancelarClick(platform::ui::Control& sender);
  void sbtConfirmarClick(platform::ui::Control& sender);
  void sbtOrdenarClick(platform::ui::Control& sender);
  void sbtImprimirClick(platform::ui::Control& sender);
  void sbtAjudaClick(platform::ui::Control& sender);
  void sbtFecharClick(platform::ui::Control& sender);

 private:
  // dtsPadrao's dataset when it is open, else nullptr.
  platform::data::ClientDataSet* OpenDataSet() const;
  std::unique_ptr<platform::ui::GridTools> ferramentas_;
};

}  // namespace services
