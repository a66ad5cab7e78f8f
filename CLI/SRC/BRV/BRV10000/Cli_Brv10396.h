#pragma once
// Unit Cli_Brv10396: the replication dialog "Replica" (TfrmReplicaProdDesp)
// and its entry criaReplicaOrca.
//
// The dialog copies the expense budget data of one origin branch to all or
// to a list of branches ("Replicar"), or deletes the data of all or of a
// list of branches ("Apagar"), for the year, version and expense type the
// screen frmProdDesp (unit Cli_Brv10395) shows. It has no connection of its
// own: every call goes through the screen's netProdTpDesp, and it reads the
// screen's year, version and branch boxes. REQUIRES for every handler that
// reaches the screen: Cli_Brv10395::frmProdDesp is set (otherwise the
// handler fails with std::logic_error, reported like any other error).
//
// The form is described in Cli_Brv10396.dfm; its handlers are bound there
// by name.

#include <string>

#include "platform/ui/Edit.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/RadioButton.h"
#include "services/TBtnPesquisa.h"
#include "services/TfrmRotiGeral.h"

namespace platform::data {
class ClientDataSet;
class DataSource;
}  // namespace platform::data

namespace Cli_Brv10396 {

class TfrmReplicaProdDesp : public services::TfrmRotiGeral {
 public:
  // Builds the form from its description. Application::CreateForm then
  // runs FormCreate (the creation defaults).
  TfrmReplicaProdDesp();
  ~TfrmReplicaProdDesp() override;

  // --- Components (owned by the form).
  platform::ui::GroupBox* grbAcao;
  platform::ui::RadioButton* rbtReplicar;
  platform::ui::RadioButton* rbtApagar;
  platform::ui::GroupBox* grbFilialOrigem;
  platform::ui::MaskEdit* medCdFilial;
  services::TBtnPesquisa* btnFilialOrigem;
  platform::ui::Edit* edtNmFilial;
  platform::ui::GroupBox* grbFilialDestino;
  platform::ui::RadioButton* rbtTodas;
  platform::ui::RadioButton* rbtLista;
  services::TBtnPesquisa* btnFilialDestino;
  // The branches of the picked list, beside the destination choice (empty
  // under "Todas" and until a list is picked).
  platform::ui::Label* lblFiliaisSelecionadas;
  platform::data::ClientDataSet* cdsFilialOrigem;
  platform::data::DataSource* dtsFilialOrigem;
  platform::data::ClientDataSet* cdsFilialDestino;
  platform::data::DataSource* dtsFilialDestino;
  platform::data::ClientDataSet* cdsVdFilial;

  // Action sent to the server: "REPLICAR" or "DELETAR".
  std::string stAcao;
  // Destination set sent to the server: "T" for all branches, otherwise the
  // list PesquisaLista wrote. Under "Lista", "T" and "" mean no list yet.
  std::string stListaFilDestino;

  // --- Handlers and methods.
  // Base create first, then "Replicar" and "Todas", then controlaOpcoes.
  void FormCreate(platform::ui::Control& sender);
  // Origin default: the screen's branch code, then its branch name.
  void FormActivate(platform::ui::Control& sender);
  // Enables the origin controls under "Replicar" and the list button under
  // "Lista"; sets stAcao; "Todas" sets stListaFilDestino to "T".
  void controlaOpcoes();
  void rbtReplicarClick(platform::ui::Control& sender);
  void rbtApagarClick(platform::ui::Control& sender);
  void rbtTodasClick(platform::ui::Control& sender);
  void rbtListaClick(platform::ui::Control& sender);
  // Origin search: loads cdsFilialOrigem before the pick list (AllowPesq
  // untouched); after a pick copies the row's code, then its name.
  void btnFilialOrigemBeforePesq(platform::ui::Control& sender, bool& AllowPesq);
  void btnFilialOrigemAfterPesq(platform::ui::Control& sender);
  void medCdFilialChange(platform::ui::Control& sender);
  // Runs getFilial with the box's text and boTestaVazio false.
  void medCdFilialExit(platform::ui::Control& sender);
  // Origin check of `filial` (normalised to width 4 on its own copy): looks
  // the branch up and fills the name box; "Filial não encontrada" when the
  // server knows no such branch, "Filial deve ser informada" for an empty
  // code when boTestaVazio. Absorbs every failure; gives no outcome.
  void getFilial(std::string filial, bool boTestaVazio);
  // Destination pick: GetListaFilial, then PesquisaLista into
  // stListaFilDestino.
  void btnFilialDestinoClick(platform::ui::Control& sender);
  // Shows the branches of stListaFilDestino in lblFiliaisSelecionadas:
  // code and name (from cdsFilialDestino's rows; the code alone for a
  // branch not among them), the first kMostradas, then "e mais N"; the
  // hint holds them one a line. Empty for "T" or no list.
  void mostraFiliaisSelecionadas();
  static constexpr int kMostradas = 10;
  // Ends the running command with "Lista de Filiais deve ser informada"
  // when "Lista" is selected and no list was picked.
  void vd_lista();
  // Base Cancel (ends the dialog), clears boIdCriado, reloads the screen.
  void sbtCancelClick(platform::ui::Control& sender);
  void sbtHelpClick(platform::ui::Control& sender);
  // Confirm: origin check (an origin it refuses ends it), list check,
  // question, setReplica, the outcome's message box.
  void sbtConfirmaClick(platform::ui::Control& sender);

 private:
  // True when the last getFilial refused the origin with its message (no
  // such branch, or an empty code with boTestaVazio). A look-up that could
  // not be made refuses nothing: the server still judges the origin when
  // the action is sent. Confirm reads it; the origin box's exit does not.
  bool boOrigemRecusada_ = false;
};

// Created flag of the dialog: set once the entry created it, cleared by
// Cancel (and when the dialog is destroyed). Kept in the unit's namespace
// (the screen unit has a flag of the same name); the package info table
// lists it as "boIdCriado" of unit "Cli_Brv10396".
extern bool boIdCriado;

extern "C" {
// The dialog instance (nullptr until created, and again once destroyed).
extern TfrmReplicaProdDesp* frmReplicaProdDesp;
// Creates the dialog when boIdCriado is clear, then shows it modally;
// returns when it closes. The modal result is ignored.
void criaReplicaOrca();
}

// Unit initialization (the created flag cleared) and finalization (a dialog
// still built, and not shown, freed), run by the package frame.
void Initialization();
void Finalization();

}  // namespace Cli_Brv10396
