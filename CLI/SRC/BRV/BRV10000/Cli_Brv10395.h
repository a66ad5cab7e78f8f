#pragma once
// Unit Cli_Brv10395: the product expense budget screen "Produtos por Tipo de
// Despesa" (TfrmProdDesp, screen code BRV10395), its entries criaProdDesp
// and IniProc, and the screen parameters through which the caller's context
// reaches it.
//
// Modes. The screen is embedded when stIDTELAORIG is exactly "BRV10000"
// (opened from the budget calculation screen: the filter boxes only show the
// caller's year, version and branch, month columns and totals are shown) and
// standalone otherwise (the user picks year, version and branch in the
// filter panel; no month columns, no totals). The mode is never stored:
// every place that needs it compares stIDTELAORIG again (IsEmbedded()).
//
// The form is described as data (Cli_Brv10395.dfm, compiled into the
// package); its events are bound by name to the handlers registered in the
// constructor, so the screen's FormCreate, FormClose, dtsPadraoStateChange,
// sbtVerificarClick, sbtExcluirClick and sbtAjudaClick take the place of the
// house form's handlers of those names.
//
// Totals. A month's total takes up the change of each posted row: the new
// value minus the value the total already counted for that row. What a total
// counts for a row is the row's stored value (as loaded, or as last posted,
// since every post is taken up); it is read when the row enters edit, so a
// post costs O(1) whatever the number of rows. A totals row that the post
// has to start (the server sent none) has counted nothing: it takes up the
// posted row's values whole.
//
// Everything runs on the user-interface thread.

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "CLI/SRC/BRV/BRV10000/Meses.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/Variant.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Edit.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/Panel.h"
#include "platform/ui/SpinEdit.h"
#include "services/ChangeSetSender.h"
#include "services/TBtnPesquisa.h"
#include "services/TButtonFlat.h"
#include "services/TDBPicture.h"
#include "services/TNetConnection.h"
#include "services/TfrmPadraoGrid.h"

namespace Cli_Brv10395 {

class TfrmProdDesp;

// Created flag of the screen: true from the moment an entry created it until
// its close handler clears it. Listed in the package table as "boIdCriado"
// of this unit (the dialog unit has a flag of the same name).
extern bool boIdCriado;

extern "C" {

// Screen parameters: the caller's context, empty when the package is loaded.
// The entries assign all but stNMFILIAL, which a host assigns itself.
extern std::string stNRANOORCAOP;      // budget year, four digits
extern std::string stCDVERSORCAOP;     // budget version number, as text
extern std::string stCDFILIAL;         // branch code, four characters
extern std::string stNMFILIAL;         // branch name
extern std::string stNMDESPPREV;       // name of the planned-expense type
extern std::string stNRSEQITEMORCA;    // sequence number of the budget item
extern std::string stCDDESPPREV;       // code of the planned-expense type
extern std::string stIDITEMORCAMENTO;  // status of the budget item ("E", "A": closed)
extern std::string stIDTELAORIG;       // code of the calling screen

// The screen instance: set as soon as a new screen is constructed (before
// its set-up runs), cleared when that screen is destroyed.
extern TfrmProdDesp* frmProdDesp;
// The product tree-code picture built at each set-up (owned by this unit).
extern services::TDBPicture* DBPictProd;

// Copies the eight arguments into the screen parameters, creates the screen
// when boIdCriado is clear (the hourglass cursor meanwhile) and shows it
// modally; returns when it closes. Errors of the creation or the showing
// pass to the caller.
void criaProdDesp(std::string P_NRANOORCAOP, std::string P_CDVERSORCAOP, std::string P_CDFILIAL,
                  std::string P_NMDESPPREV, std::string P_NRSEQITEMORCA, std::string P_CDDESPPREV,
                  std::string P_IDITEMORCAMENTO, std::string P_IDTELAORIG);

// Param: a variant array whose elements 0 to 7 are criaProdDesp's arguments
// in order, each converted to its string form. Reads all eight before
// anything is assigned: fewer elements, or one with no string form, raise
// platform::data::VariantError and no screen parameter changes.
void IniProc(const platform::data::Variant& Param);

}  // extern "C"

// criaProdDesp with its arguments in an array, as the package table calls
// it. Throws std::invalid_argument unless count is 8.
void criaProdDespArgs(const std::string* args, std::size_t count);

// Unit initialization (both created flags of this unit cleared) and
// finalization (the screen parameters emptied, a screen still built freed).
void Initialization();
void Finalization();

class TfrmProdDesp : public services::TfrmPadraoGrid {
 public:
  // Builds the screen from its description; the set-up is FormCreate, run
  // by the application's form creation.
  TfrmProdDesp();
  ~TfrmProdDesp() override;

  // --- Components (see the description for their settings).
  platform::data::ClientDataSet* cdsProdDesp = nullptr;
  platform::data::StringField* cdsProdDespCDARVPROD = nullptr;
  platform::data::ClientDataSet* cdsTotalMes = nullptr;
  platform::data::DataSource* dtsTotalMes = nullptr;
  platform::data::ClientDataSet* cdsDadosFiliOrca = nullptr;
  platform::data::DataSource* dtsDadosFiliOrca = nullptr;
  platform::data::StringField* cdsDadosFiliOrcaNMFILIAL = nullptr;
  platform::data::StringField* cdsDadosFiliOrcaIDITEMORCAMENTO = nullptr;
  platform::data::ClientDataSet* cdsMaiorVersao = nullptr;
  platform::data::DataSource* dtsMaiorVersao = nullptr;
  platform::data::FloatField* cdsMaiorVersaoCDVERSAOORCA = nullptr;
  platform::data::ClientDataSet* cdsPesqFilial = nullptr;
  platform::data::DataSource* dtsPesqFilial = nullptr;
  platform::data::StringField* cdsPesqFilialCDFILIAL = nullptr;
  platform::data::ClientDataSet* cdsVersao = nullptr;
  platform::data::DataSource* dtsVersao = nullptr;
  platform::data::StringField* cdsVersaoCDVERSAOORCA = nullptr;
  // Monthly fields in calendar order (kMeses).
  std::array<platform::data::FloatField*, 12> cdsProdDespVRORCAMENTO{};
  std::array<platform::data::FloatField*, 12> cdsTotalMesVRTOTAL{};

  platform::ui::Panel* panTpDespesa = nullptr;
  platform::ui::Label* lblNmDespesa = nullptr;
  platform::ui::Edit* edtNmDespesa = nullptr;
  platform::ui::Panel* panFiltro = nullptr;
  platform::ui::SpinEdit* speAno = nullptr;
  platform::ui::Edit* edtVersao = nullptr;
  services::TBtnPesquisa* btnPesqVersao = nullptr;
  platform::ui::MaskEdit* medCdFilial = nullptr;
  services::TBtnPesquisa* btnPesqFilial = nullptr;
  platform::ui::GroupBox* grbTotDesp = nullptr;
  platform::ui::DataGrid* dbgProdDespTot = nullptr;
  services::TButtonFlat* sbtGravar = nullptr;
  services::TButtonFlat* sbtAtualizaGrade = nullptr;
  services::TButtonFlat* btnRedefinir = nullptr;
  services::TButtonFlat* btnReplicar = nullptr;
  services::TNetConnection* netProdTpDesp = nullptr;

  // --- Set-up, loads, refresh, activation, close.
  void FormCreate(platform::ui::Control& Sender);
  void FormActivate(platform::ui::Control& Sender);
  void FormClose(platform::ui::Control& Sender, platform::ui::CloseAction& Action);
  void netProdTpDespBeforeConnect(services::TNetConnection& Sender);
  // Loads products, totals and branch budget data with the operation code
  // stOperac ("GET_CREATE", "GET", "ATUALIZA", "REDEFINE"), behind the
  // progress window (closed on every path). Errors pass on; datasets loaded
  // before a failure keep their new content.
  void GetProdDesp(const std::string& stOperac);
  // Loads the latest version of the year in speAno; drops every failure.
  void MaiorVersao();
  void sbtVerificarClick(platform::ui::Control& Sender);

  // --- Filter panel.
  void speAnoKeyPress(platform::ui::Control& Sender, char32_t& Key);
  void edtVersaoKeyPress(platform::ui::Control& Sender, char32_t& Key);
  void edtVersaoExit(platform::ui::Control& Sender);
  void medCdFilialExit(platform::ui::Control& Sender);
  void panFiltroEnter(platform::ui::Control& Sender);
  void panFiltroExit(platform::ui::Control& Sender);
  void btnPesqFilialClick(platform::ui::Control& Sender);
  void btnPesqVersaoClick(platform::ui::Control& Sender);
  // Validate (and write back the server's form of) the branch and the
  // version box. An empty box is an error only when boTestaVazio holds. A
  // failure moves the focus to the box and ends the running action after
  // its message (MensErro with True).
  void vd_CdFilial(bool boTestaVazio);
  void vd_Versao(bool boTestaVazio);

  // --- Command rule.
  // Enables the menu items and buttons for the state of dtsAux, the loaded
  // version, the item status and the mode; copies the loaded status into
  // stIDITEMORCAMENTO. dbgAux and boHabilita play no part.
  void Controla_Botoes(platform::data::DataSource* dtsAux, platform::ui::DataGrid* dbgAux, bool boHabilita);
  void dtsPadraoStateChange(platform::data::DataSource& Sender);
  void dbgPadraoEnter(platform::ui::Control& Sender);
  void cdsProdDespBeforeEdit(platform::data::ClientDataSet& DataSet);

  // --- Editing and automatic saving.
  void cdsProdDespBeforeInsert(platform::data::ClientDataSet& DataSet);
  void cdsProdDespAfterPost(platform::data::ClientDataSet& DataSet);
  void cdsProdDespAfterDelete(platform::data::ClientDataSet& DataSet);
  void sbtExcluirClick(platform::ui::Control& Sender);

  // --- Commands.
  void sbtGravarClick(platform::ui::Control& Sender);
  void sbtAtualizaGradeClick(platform::ui::Control& Sender);
  void btnRedefinirClick(platform::ui::Control& Sender);
  void sbtAjudaClick(platform::ui::Control& Sender);
  void btnReplicarClick(platform::ui::Control& Sender);

 private:
  static bool IsEmbedded();
  // Registers the handlers, loads the description, finds the components.
  void Monta();
  // Sends the product change set, when there is one, with " " and "N"
  // behind the progress window; merges the log only once the server
  // accepted it. A save whose reply was lost goes again first, as it was.
  void SalvaAlteracoes();
  // "Yes" to a confirmation with this catalogue text (help context 1).
  bool Confirma(const std::string& key, platform::ui::MsgDlgBtn enter = platform::ui::mbYes);

  // What the totals count for the row being edited, month by month: its
  // stored values when it entered edit.
  std::array<double, 12> contado_{};
  // The automatic saves of cdsProdDesp, each under an id of its own.
  std::unique_ptr<services::ChangeSetSender> envioProdDesp_;
  bool pronto_ = false;  // the description is loaded: handlers may run
};

}  // namespace Cli_Brv10395
