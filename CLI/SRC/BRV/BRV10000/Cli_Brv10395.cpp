/*
 * Runs a modal budget screen that lists the products of one expense type with twelve monthly
 * values and their totals. An entry stores the caller's context in namespace-level strings, then
 * creates the form when needed and shows it; the set-up reads those strings, so they must be
 * assigned first. GetProdDesp fills three datasets from one server call, and Controla_Botoes
 * derives from them, the latest version and the mode what the user may do. A posted row adjusts
 * the monthly totals and is saved at once as a change set, while sbtGravarClick sends the whole
 * list together with its totals.
 */
#include "CLI/SRC/BRV/BRV10000/Cli_Brv10395.h"

#include <cctype>
#include <memory>
#include <stdexcept>

#include "CLI/SRC/BRV/BRV10000/Cli_Brv10396.h"
#include "CLI/SRC/BRV/BRV10000/EmbeddedForms.h"
#include "platform/ui/Abort.h"
#include "platform/ui/Application.h"
#include "services/CheckResultServ.h"
#include "services/FormLoader.h"
#include "services/HouseUtils.h"
#include "services/Pesquisa.h"
#include "services/ProgressWindowScope.h"
#include "services/RequireComponent.h"

namespace Cli_Brv10395 {

using platform::data::ClientDataSet;
using platform::data::DataSetState;
using platform::data::DataSource;
using platform::data::FloatField;
using platform::data::StringField;
using platform::data::Variant;
using platform::ui::app;
using platform::ui::Control;
using services::ref;
using services::val;

bool boIdCriado = false;

std::string stNRANOORCAOP;
std::string stCDVERSORCAOP;
std::string stCDFILIAL;
std::string stNMFILIAL;
std::string stNMDESPPREV;
std::string stNRSEQITEMORCA;
std::string stCDDESPPREV;
std::string stIDITEMORCAMENTO;
std::string stIDTELAORIG;

TfrmProdDesp* frmProdDesp = nullptr;
services::TDBPicture* DBPictProd = nullptr;

namespace {

// Owner of the picture that DBPictProd points to.
std::unique_ptr<services::TDBPicture> dbPictOwner;

constexpr const char* kTelaCalculo = "BRV10000";  // embedded mode
// With this calling screen the form is still standalone, but FormActivate puts the focus in the
// branch box and sbtAtualizaGradeClick insists on a valid branch first.
constexpr const char* kTelaFilial = "KTX32000";   // focus to the branch box

// The cursor goes back to the default however the creation ends.
struct CursorAmpulheta {
  CursorAmpulheta() { app().SetCursor(platform::ui::Cursor::Hourglass); }
  ~CursorAmpulheta() { app().SetCursor(platform::ui::Cursor::Default); }
  CursorAmpulheta(const CursorAmpulheta&) = delete;
  CursorAmpulheta& operator=(const CursorAmpulheta&) = delete;
};

}  // namespace

// --- Entries -----------------------------------------------------------------

void criaProdDesp(std::string P_NRANOORCAOP, std::string P_CDVERSORCAOP, std::string P_CDFILIAL,
                  std::string P_NMDESPPREV, std::string P_NRSEQITEMORCA, std::string P_CDDESPPREV,
                  std::string P_IDITEMORCAMENTO, std::string P_IDTELAORIG) {
  {
    // The inner block ends before ShowModal, so the hourglass is gone by the time the user works
    // in the screen.
    CursorAmpulheta cursor;
    // All eight parameters are in place before CreateForm, because FormCreate fills the boxes and
    // runs the first load from them.
    stNRANOORCAOP = std::move(P_NRANOORCAOP);
    stCDVERSORCAOP = std::move(P_CDVERSORCAOP);
    stCDFILIAL = std::move(P_CDFILIAL);
    stNMDESPPREV = std::move(P_NMDESPPREV);
    stNRSEQITEMORCA = std::move(P_NRSEQITEMORCA);
    stCDDESPPREV = std::move(P_CDDESPPREV);
    stIDITEMORCAMENTO = std::move(P_IDITEMORCAMENTO);
    stIDTELAORIG = std::move(P_IDTELAORIG);
    // Both tests are needed: FormClose clears the flag while the object may still exist, and the
    // destructor clears the pointer without touching the flag. Either one alone leads to a new
    // screen.
    if (!boIdCriado || !frmProdDesp) {
      // The constructor sets frmProdDesp; the creation runs the set-up.
      app().CreateForm<TfrmProdDesp>();
      // Reached only when the creation succeeded; after an exception the flag stays false and the
      // next entry tries again.
      boIdCriado = true;
    }
  }
  frmProdDesp->ShowModal();
}

void IniProc(const Variant& Param) {
  std::string p[8];
  for (std::size_t i = 0; i < 8; ++i) p[i] = Param.at(i).toString();
  criaProdDesp(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void criaProdDespArgs(const std::string* args, std::size_t count) {
  if (count != 8 || !args)
    throw std::invalid_argument("criaProdDesp takes 8 strings, " + std::to_string(count) + " given");
  criaProdDesp(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
}

void Initialization() { boIdCriado = false; }

void Finalization() {
  for (std::string* s : {&stNRANOORCAOP, &stCDVERSORCAOP, &stCDFILIAL, &stNMFILIAL, &stNMDESPPREV, &stNRSEQITEMORCA,
                         &stCDDESPPREV, &stIDITEMORCAMENTO, &stIDTELAORIG})
    s->clear();
  // A screen still built would outlive the package's code: free it now.
  if (frmProdDesp && !frmProdDesp->Showing()) {
    // The form is freed only if the application still lists it. The loop stops right after the
    // free, so it does not walk on through a list that the free may have changed.
    for (platform::ui::Form* f : app().Forms())
      if (f == frmProdDesp) {
        app().FreeForm(f);
        break;
      }
  }
  // The destructor clears this pointer for a form freed above; the assignment also covers a form
  // that was still showing and was left alone.
  frmProdDesp = nullptr;
  // The plain pointer is cleared before its owner releases the picture, so it does not point to a
  // freed object.
  DBPictProd = nullptr;
  dbPictOwner.reset();
}

// --- The form ------------------------------------------------------------------

TfrmProdDesp::TfrmProdDesp() : TfrmPadraoGrid("frmProdDesp", "TfrmProdDesp") {
  // Published before Monta runs, so code reached during the set-up already finds the screen; the
  // catch below takes it back if Monta fails.
  frmProdDesp = this;
  try {
    Monta();
  } catch (...) {
    frmProdDesp = nullptr;  // no destructor runs for a construction that failed
    throw;
  }
  // From here on the component pointers are filled, and dtsPadraoStateChange may call
  // Controla_Botoes.
  pronto_ = true;
}

void TfrmProdDesp::Monta() {
  // The registrations must come before the load below, because the description binds its events to
  // these names. A handler renamed in the description has to be renamed here as well.
  RegisterHandler("FormCreate", &TfrmProdDesp::FormCreate);
  RegisterHandler("FormActivate", &TfrmProdDesp::FormActivate);
  RegisterHandler("FormClose", &TfrmProdDesp::FormClose);
  RegisterHandler("netProdTpDespBeforeConnect", &TfrmProdDesp::netProdTpDespBeforeConnect);
  RegisterHandler("sbtVerificarClick", &TfrmProdDesp::sbtVerificarClick);
  RegisterHandler("speAnoKeyPress", &TfrmProdDesp::speAnoKeyPress);
  RegisterHandler("edtVersaoKeyPress", &TfrmProdDesp::edtVersaoKeyPress);
  RegisterHandler("edtVersaoExit", &TfrmProdDesp::edtVersaoExit);
  RegisterHandler("medCdFilialExit", &TfrmProdDesp::medCdFilialExit);
  RegisterHandler("panFiltroEnter", &TfrmProdDesp::panFiltroEnter);
  RegisterHandler("panFiltroExit", &TfrmProdDesp::panFiltroExit);
  RegisterHandler("btnPesqFilialClick", &TfrmProdDesp::btnPesqFilialClick);
  RegisterHandler("btnPesqVersaoClick", &TfrmProdDesp::btnPesqVersaoClick);
  RegisterHandler("dtsPadraoStateChange", &TfrmProdDesp::dtsPadraoStateChange);
  RegisterHandler("dbgPadraoEnter", &TfrmProdDesp::dbgPadraoEnter);
  RegisterHandler("cdsProdDespBeforeEdit", &TfrmProdDesp::cdsProdDespBeforeEdit);
  RegisterHandler("cdsProdDespBeforeInsert", &TfrmProdDesp::cdsProdDespBeforeInsert);
  RegisterHandler("cdsProdDespAfterPost", &TfrmProdDesp::cdsProdDespAfterPost);
  RegisterHandler("cdsProdDespAfterDelete", &TfrmProdDesp::cdsProdDespAfterDelete);
  RegisterHandler("sbtExcluirClick", &TfrmProdDesp::sbtExcluirClick);
  RegisterHandler("sbtGravarClick", &TfrmProdDesp::sbtGravarClick);
  RegisterHandler("sbtAtualizaGradeClick", &TfrmProdDesp::sbtAtualizaGradeClick);
  RegisterHandler("btnRedefinirClick", &TfrmProdDesp::btnRedefinirClick);
  RegisterHandler("sbtAjudaClick", &TfrmProdDesp::sbtAjudaClick);
  RegisterHandler("btnReplicarClick", &TfrmProdDesp::btnReplicarClick);

  services::FormLoader::Load(*this, PKG_BRV10395::EmbeddedFormText("Cli_Brv10395.dfm"));

  cdsProdDesp = services::Require<ClientDataSet>(*this, "cdsProdDesp");
  cdsProdDespCDARVPROD = services::Require<StringField>(*this, "cdsProdDespCDARVPROD");
  cdsTotalMes = services::Require<ClientDataSet>(*this, "cdsTotalMes");
  dtsTotalMes = services::Require<DataSource>(*this, "dtsTotalMes");
  cdsDadosFiliOrca = services::Require<ClientDataSet>(*this, "cdsDadosFiliOrca");
  dtsDadosFiliOrca = services::Require<DataSource>(*this, "dtsDadosFiliOrca");
  cdsDadosFiliOrcaNMFILIAL = services::Require<StringField>(*this, "cdsDadosFiliOrcaNMFILIAL");
  cdsDadosFiliOrcaIDITEMORCAMENTO = services::Require<StringField>(*this, "cdsDadosFiliOrcaIDITEMORCAMENTO");
  cdsMaiorVersao = services::Require<ClientDataSet>(*this, "cdsMaiorVersao");
  dtsMaiorVersao = services::Require<DataSource>(*this, "dtsMaiorVersao");
  cdsMaiorVersaoCDVERSAOORCA = services::Require<FloatField>(*this, "cdsMaiorVersaoCDVERSAOORCA");
  cdsPesqFilial = services::Require<ClientDataSet>(*this, "cdsPesqFilial");
  dtsPesqFilial = services::Require<DataSource>(*this, "dtsPesqFilial");
  cdsPesqFilialCDFILIAL = services::Require<StringField>(*this, "cdsPesqFilialCDFILIAL");
  cdsVersao = services::Require<ClientDataSet>(*this, "cdsVersao");
  dtsVersao = services::Require<DataSource>(*this, "dtsVersao");
  cdsVersaoCDVERSAOORCA = services::Require<StringField>(*this, "cdsVersaoCDVERSAOORCA");
  // Product and total fields share the index m, which cdsProdDespAfterPost relies on when it adds
  // a month's change to the total of the same month. The field names are the fixed prefix plus the
  // kMeses suffix.
  for (std::size_t m = 0; m < kMeses.size(); ++m) {
    cdsProdDespVRORCAMENTO[m] =
        services::Require<FloatField>(*this, std::string("cdsProdDespVRORCAMENTO") + kMeses[m]);
    cdsTotalMesVRTOTAL[m] = services::Require<FloatField>(*this, std::string("cdsTotalMesVRTOTAL") + kMeses[m]);
  }
  panTpDespesa = services::Require<platform::ui::Panel>(*this, "panTpDespesa");
  lblNmDespesa = services::Require<platform::ui::Label>(*this, "lblNmDespesa");
  edtNmDespesa = services::Require<platform::ui::Edit>(*this, "edtNmDespesa");
  panFiltro = services::Require<platform::ui::Panel>(*this, "panFiltro");
  speAno = services::Require<platform::ui::SpinEdit>(*this, "speAno");
  edtVersao = services::Require<platform::ui::Edit>(*this, "edtVersao");
  btnPesqVersao = services::Require<services::TBtnPesquisa>(*this, "btnPesqVersao");
  medCdFilial = services::Require<platform::ui::MaskEdit>(*this, "medCdFilial");
  btnPesqFilial = services::Require<services::TBtnPesquisa>(*this, "btnPesqFilial");
  grbTotDesp = services::Require<platform::ui::GroupBox>(*this, "grbTotDesp");
  dbgProdDespTot = services::Require<platform::ui::DataGrid>(*this, "dbgProdDespTot");
  // A spreadsheet export of the products ends with their totals.
  Ferramentas().SetTotalsGrid(dbgProdDespTot);
  // The export is named after the item it holds: year, version, branch and
  // expense type, as the rows have them (only letters, digits and '-').
  Ferramentas().SetExportName([this]() -> std::string {
    // With no open list or no rows there is no item to name, so the name is empty.
    if (!cdsProdDesp->Active() || cdsProdDesp->IsEmpty()) return "";
    auto part = [&](const char* field) {
      std::string text;
      // Year 2024, version 2, branch 0001 and expense code 3.1.02 give
      // orcamento-2024-v2-filial-0001-despesa-3102.csv: the dots are dropped. The cast to unsigned
      // char matters because isalnum is undefined for negative char values, which accented letters
      // can produce.
      for (char c : cdsProdDesp->FieldByName(field).AsString())
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') text += c;
      return text;
    };
    return "orcamento-" + part("NRANOORCAOP") + "-v" + part("CDVERSORCAOP") + "-filial-" + part("CDFILIAL") +
           "-despesa-" + part("CDDESPPREV") + ".csv";
  });
  sbtGravar = services::Require<services::TButtonFlat>(*this, "sbtGravar");
  sbtAtualizaGrade = services::Require<services::TButtonFlat>(*this, "sbtAtualizaGrade");
  btnRedefinir = services::Require<services::TButtonFlat>(*this, "btnRedefinir");
  btnReplicar = services::Require<services::TButtonFlat>(*this, "btnReplicar");
  netProdTpDesp = services::Require<services::TNetConnection>(*this, "netProdTpDesp");
  // The sender is built from the connection and the product dataset, so both must have been found
  // above.
  envioProdDesp_ = std::make_unique<services::ChangeSetSender>(*netProdTpDesp, *cdsProdDesp);
  // The command row fills the menu strip of the narrow standalone screen, so
  // the screen code stands at the right of the header strip, in both modes.
  lblCodTela->SetParent(panTpDespesa);
  lblCodTela->SetBounds(640, 10, 56, 13);
}

TfrmProdDesp::~TfrmProdDesp() {
  // Lowered first, so that a state change raised during the teardown no longer reaches
  // Controla_Botoes.
  pronto_ = false;
  // The datasets outlive this part of the object: no handler of it may run.
  if (cdsProdDesp) {
    cdsProdDesp->OnBeforeEdit = nullptr;
    cdsProdDesp->OnBeforeInsert = nullptr;
    cdsProdDesp->OnAfterPost = nullptr;
    cdsProdDesp->OnAfterDelete = nullptr;
  }
  dtsPadrao->OnStateChange = nullptr;
  // The pointer is cleared only if it still names this object; a screen constructed later may have
  // taken it over.
  if (frmProdDesp == this) frmProdDesp = nullptr;
}

bool TfrmProdDesp::IsEmbedded() { return stIDTELAORIG == kTelaCalculo; }

// Only an explicit yes returns true, so any other way of leaving the dialog counts as no. The
// enter argument picks the button that the Enter key presses.
bool TfrmProdDesp::Confirma(const std::string& key, platform::ui::MsgDlgBtn enter) {
  return app().MessageDlg(msgPadrao->Msg(key), platform::ui::mtConfirmation,
                          {platform::ui::mbYes, platform::ui::mbNo}, 1, enter) == platform::ui::mrYes;
}

// --- Set-up, loads, refresh, activation, close -------------------------------

void TfrmProdDesp::FormCreate(Control& Sender) {
  TfrmPadraoGrid::FormCreate(Sender);
  netProdTpDesp->Open();
  // The boxes are filled before the first load: MaiorVersao takes the year from speAno in both
  // modes, and a standalone GetProdDesp takes year and version from the boxes.
  speAno->SetText(stNRANOORCAOP);
  edtVersao->SetText(stCDVERSORCAOP);
  edtNmDespesa->SetText(stNMDESPPREV);
  if (IsEmbedded()) {
    speAno->SetEnabled(false);
    edtVersao->SetEnabled(false);
    medCdFilial->SetEnabled(false);
    // Only the embedded mode fills the branch box; standalone, the caller's branch is not copied
    // into it.
    medCdFilial->SetText(stCDFILIAL);
    speAno->SetColor(platform::ui::clInactiveBorder);
    edtVersao->SetColor(platform::ui::clInactiveBorder);
    medCdFilial->SetColor(platform::ui::clInactiveBorder);
    btnPesqFilial->SetVisible(false);
    btnPesqVersao->SetVisible(false);
    netProdTpDesp->Open();
    // Nothing is loaded yet, so this is the status the caller passed. Controla_Botoes later
    // replaces it with the loaded one, but grid editing keeps what is decided here.
    const bool fechado = stIDITEMORCAMENTO == "E" || stIDITEMORCAMENTO == "A";
    dbgPadrao->SetOption(platform::ui::dgEditing, !fechado);
  } else {
    // Only the grid columns go; the month fields stay in the dataset, and their pointers remain
    // valid.
    for (const char* mes : kMeses) services::DestroiColuna(*dbgPadrao, std::string("VRORCAMENTO") + mes);
    speAno->SetEnabled(true);
    edtVersao->SetEnabled(true);
    medCdFilial->SetEnabled(true);
    speAno->SetColor(platform::ui::clInfoBk);
    edtVersao->SetColor(platform::ui::clInfoBk);
    medCdFilial->SetColor(platform::ui::clInfoBk);
    btnPesqFilial->SetVisible(true);
    btnPesqVersao->SetVisible(true);
    grbTotDesp->SetVisible(false);
    grbTotDesp->SetHeight(1);
    pgcPadrao->SetWidth(700);
    dbgPadrao->SetWidth(700);
    scbFolhaDados->SetWidth(700);
    panDbgPadrao->SetWidth(695);
    panDbgPadrao->SetHeight(350);
    SetWidth(730);
    SetBorderStyle(platform::ui::bsSingle);
  }
  const std::string mascara = services::DBPict(services::ptProduto);
  cdsProdDespCDARVPROD->SetEditMask(mascara);
  // The assignment frees the picture of an earlier set-up, so DBPictProd has to be pointed at the
  // new one straight away.
  dbPictOwner = std::make_unique<services::TDBPicture>(mascara);
  DBPictProd = dbPictOwner.get();
  // The load and the version look-up come before the command rule, which compares the version box
  // with the latest version and reads the status of the loaded item.
  GetProdDesp("GET_CREATE");
  MaiorVersao();
  Controla_Botoes(dtsPadrao, dbgPadrao, true);
}

void TfrmProdDesp::GetProdDesp(const std::string& stOperac) {
  services::ProgressWindowScope progress(app().MainForm(), 1);
  // A local copy is what the ref arguments below refer to, since stOperac itself is const.
  std::string operacao = stOperac;
  Variant retorno;
  // Embedded, the load uses the caller's parameters; standalone, it uses what the filter boxes
  // hold now, so a changed box takes effect at the next load.
  if (IsEmbedded()) {
    retorno = netProdTpDesp->AppServer().Call("GetProdDesp", {ref(stNRANOORCAOP), ref(stCDVERSORCAOP),
                                                              ref(stCDFILIAL), ref(stNMFILIAL), ref(stNRSEQITEMORCA),
                                                              ref(stCDDESPPREV), ref(operacao)});
  } else {
    // Standalone, the item's sequence number goes along with the first load only. With
    // stNRSEQITEMORCA at 12, GET_CREATE sends 12, while a later GET sends an empty text because
    // the filter may by then select another item.
    std::string sequencia = services::iif(stOperac == "GET_CREATE", stNRSEQITEMORCA, "").toString();
    retorno = netProdTpDesp->AppServer().Call("GetProdDesp",
                                              {val(speAno->Text()), val(edtVersao->Text()), val(medCdFilial->Text()),
                                               ref(stNMFILIAL), ref(sequencia), ref(stCDDESPPREV), ref(operacao)});
  }
  // The reply is an array of three packets in fixed order: products, monthly totals, branch budget
  // data. It is checked before the first SetData, so a refused reply leaves all three datasets as
  // they were.
  const Variant dados = services::CheckResultServ(retorno, true, 0);
  cdsProdDesp->SetData(dados.at(0));
  cdsTotalMes->SetData(dados.at(1));
  cdsDadosFiliOrca->SetData(dados.at(2));
}

void TfrmProdDesp::MaiorVersao() {
  // A failed look-up is dropped: the screen goes on without the latest version.
  try {
    services::ProgressWindowScope progress(app().MainForm(), 6, msgPadrao->Msg("Dados"));
    // When this call or its check fails, cdsMaiorVersao keeps its earlier content, and
    // Controla_Botoes goes on comparing with that.
    const Variant retorno = netProdTpDesp->AppServer().Call("GetMaiorVersao", {val(speAno->Text())});
    cdsMaiorVersao->SetData(services::CheckResultServ(retorno, true, 0));
  } catch (const std::exception&) {
  }
}

// Also called from code after a delete and after sbtGravarClick, to replace the local rows and
// totals with what the server holds.
void TfrmProdDesp::sbtVerificarClick(Control& /*Sender*/) {
  GetProdDesp("GET");
  MaiorVersao();
  Controla_Botoes(dtsPadrao, dbgPadrao, true);
}

void TfrmProdDesp::FormActivate(Control& /*Sender*/) {
  if (stIDTELAORIG == kTelaFilial) medCdFilial->SetFocus();
}

void TfrmProdDesp::FormClose(Control& Sender, platform::ui::CloseAction& Action) {
  // A month value still being typed, or a changed row not yet posted, is
  // posted (and so saved) before the list closes; when that fails the screen
  // stays open with the value, rather than dropping it with the list.
  try {
    // Posting runs cdsProdDespAfterPost and with it the automatic save, so a refused save also
    // ends up in the handlers below.
    dbgPadrao->PostIfEditing();
  } catch (const platform::ui::Abort&) {
    // An Abort carries no message to show; the screen just stays open.
    Action = platform::ui::caNone;
    return;
  } catch (const std::exception& e) {
    Action = platform::ui::caNone;
    // The error ends in this handler so that the close action can be set, which is why it has to
    // be shown here.
    platform::ui::Application::Instance().ShowException(e);
    return;
  }
  TfrmPadraoGrid::FormClose(Sender, Action);
  cdsProdDesp->Close();
  netProdTpDesp->Close();
  // Reached only when the close goes through, so the next entry creates and sets up a fresh screen
  // with its own parameters.
  boIdCriado = false;
}

void TfrmProdDesp::netProdTpDespBeforeConnect(services::TNetConnection& Sender) {
  // Read anew before each connection, so that the address in force at that moment is used.
  Sender.Host = services::WebURL();
  Sender.Port = services::WebPort();
}

// --- Filter panel ------------------------------------------------------------------

void TfrmProdDesp::speAnoKeyPress(Control& /*Sender*/, char32_t& Key) {
  // These characters can belong to a number, as in 2e3 or -5, but not to a year. Setting Key to 0
  // swallows the keystroke.
  if (Key == U',' || Key == U'e' || Key == U'E' || Key == U'+' || Key == U'-') Key = 0;
}

void TfrmProdDesp::edtVersaoKeyPress(Control& /*Sender*/, char32_t& Key) {
  // Besides digits, only Backspace (8), Tab (9) and Escape (27) pass; Enter (13) is swallowed too.
  // vd_Versao converts the box to an integer.
  const bool passa = Key == 8 || Key == 9 || Key == 27 || (Key >= U'0' && Key <= U'9');
  if (!passa) Key = 0;
}

void TfrmProdDesp::edtVersaoExit(Control& /*Sender*/) {}

// An empty box may be left quietly here; it becomes an error only when the whole panel is left.
void TfrmProdDesp::medCdFilialExit(Control& /*Sender*/) { vd_CdFilial(false); }

// The list belongs to the old filter, so it is closed while the filter is being changed;
// panFiltroExit loads it again.
void TfrmProdDesp::panFiltroEnter(Control& /*Sender*/) { cdsProdDesp->Close(); }

void TfrmProdDesp::panFiltroExit(Control& /*Sender*/) {
  // Both checks come before the load. A failing one ends the action through MensErro, so nothing
  // is loaded and the list stays closed.
  vd_Versao(true);
  vd_CdFilial(true);
  GetProdDesp("GET");
  MaiorVersao();
  Controla_Botoes(dtsPadrao, dbgPadrao, true);
}

void TfrmProdDesp::btnPesqFilialClick(Control& /*Sender*/) {
  try {
    const Variant retorno = netProdTpDesp->AppServer().Call("getPesqFilial", {"T", "T"});
    cdsPesqFilial->SetData(services::CheckResultServ(retorno, true, 0));
    const std::string titulo = msgPadrao->Msg("Filial") + "|" + msgPadrao->Msg("Filial_NCad");
    // The box changes only when a row was chosen; the code is then read from the current row of
    // cdsPesqFilial.
    if (services::Pesquisar(dtsPesqFilial, titulo, false, true)) {
      medCdFilial->SetText(cdsPesqFilialCDFILIAL->AsString());
      medCdFilial->SetFocus();
    }
  } catch (...) {
    // The focus returns to the box before the error goes on to the caller.
    medCdFilial->SetFocus();
    throw;
  }
}

void TfrmProdDesp::btnPesqVersaoClick(Control& /*Sender*/) {
  try {
    // The search sends 0 and T where vd_Versao sends the typed number and an empty text. Both fill
    // the same dataset, so each call replaces the rows of the other.
    const Variant retorno = netProdTpDesp->AppServer().Call("GetVersao", {val(speAno->Text()), 0, "T"});
    cdsVersao->SetData(services::CheckResultServ(retorno, true, 0));
    const std::string titulo = msgPadrao->Msg("Versao") + "|" + msgPadrao->Msg("Versao_NCad");
    if (services::Pesquisar(dtsVersao, titulo, false, true)) edtVersao->SetText(cdsVersaoCDVERSAOORCA->AsString());
  } catch (...) {
    edtVersao->SetFocus();
    throw;
  }
}

void TfrmProdDesp::vd_CdFilial(bool boTestaVazio) {
  if (services::EmptyString(medCdFilial->Text())) {
    if (boTestaVazio) {
      // The focus moves before MensErro, because with true that call ends the action and nothing
      // after it runs.
      medCdFilial->SetFocus();
      services::MensErro(msgPadrao->Msg("Filial_N_Info"), true);
    }
    return;
  }
  medCdFilial->SetText(services::Ajusta(medCdFilial->Text(), 4));
  const Variant retorno = netProdTpDesp->AppServer().Call("getPesqFilial", {val(medCdFilial->Text()), "T"});
  cdsPesqFilial->SetData(services::CheckResultServ(retorno, true, 0));
  // Since MensErro ends the action, the assignment below runs only when a branch was found.
  if (cdsPesqFilial->IsEmpty()) {
    medCdFilial->SetFocus();
    services::MensErro(msgPadrao->Msg("Filial_Nao_Cad"), true);
  }
  medCdFilial->SetText(cdsPesqFilialCDFILIAL->AsString());
}

void TfrmProdDesp::vd_Versao(bool boTestaVazio) {
  if (services::EmptyString(edtVersao->Text())) {
    if (boTestaVazio) {
      edtVersao->SetFocus();
      services::MensErro(msgPadrao->Msg("Ver_Inf"), true);
    }
    return;
  }
  // The version is looked up as a number, so a typed 007 asks for 7.
  const std::int32_t versao = Variant(edtVersao->Text()).toInt32();
  const Variant retorno = netProdTpDesp->AppServer().Call("GetVersao", {val(speAno->Text()), versao, ""});
  cdsVersao->SetData(services::CheckResultServ(retorno, true, 0));
  if (cdsVersao->IsEmpty()) {
    edtVersao->SetFocus();
    services::MensErro(msgPadrao->Msg("Ver_NCad"), true);
  }
  // Writing back the server's form matters for more than looks: Controla_Botoes compares this text
  // with the latest version, and 007 would not equal 7.
  edtVersao->SetText(cdsVersaoCDVERSAOORCA->AsString());
}

// --- Command rule ----------------------------------------------------------------

void TfrmProdDesp::Controla_Botoes(DataSource* dtsAux, platform::ui::DataGrid* /*dbgAux*/, bool /*boHabilita*/) {
  // This compares texts, not numbers, so both sides must be written the same way.
  const bool ultimaVersao = cdsMaiorVersaoCDVERSAOORCA->AsString() == edtVersao->Text();
  // Never enabled, in line with cdsProdDespBeforeInsert, which aborts every insert.
  mnuIncluir->SetEnabled(false);
  // Must come before fechado is worked out below, so that the loaded status counts and not the one
  // the caller passed.
  stIDITEMORCAMENTO = cdsDadosFiliOrcaIDITEMORCAMENTO->AsString();

  const ClientDataSet* ds = dtsAux->DataSet();
  const bool editando = ds && ds->IsEditing();
  // The order of the tests matters: a missing or closed dataset counts as empty without IsEmpty
  // being asked.
  const bool vazio = !ds || !ds->Active() || ds->IsEmpty();
  const bool fechado = stIDITEMORCAMENTO == "E" || stIDITEMORCAMENTO == "A";
  const bool embutido = IsEmbedded();
  // With version 3 in the box, 3 as the latest, status E and rows listed, this is false because
  // the item is closed. With a status other than E or A it is true, until a row enters edit.
  const bool manutencao = !editando && !vazio && ultimaVersao && !fechado;

  mnuAlterar->SetEnabled(manutencao);
  mnuExcluir->SetEnabled(manutencao);
  mnuProcurar->SetEnabled(manutencao);
  // Neither rows nor the latest version are required, so that an empty list or an older version
  // can still be loaded again.
  mnuVerificar->SetEnabled(!editando && !fechado);
  mnuConfirmar->SetEnabled(editando);
  mnuCancelar->SetEnabled(editando);
  sbtGravar->SetEnabled(manutencao && embutido);
  btnRedefinir->SetEnabled(manutencao);
  // Depends only on the mode and on no edit being open; a closed item or an older version does not
  // block it.
  btnReplicar->SetEnabled(!editando && !embutido);
  // An empty list does not block this one: sbtAtualizaGradeClick has a question of its own for
  // that case.
  sbtAtualizaGrade->SetEnabled(!editando && ultimaVersao && !fechado);

  // The buttons copy the menu items, so a change to a rule above reaches both.
  sbtIncluir->SetEnabled(mnuIncluir->Enabled());
  sbtAlterar->SetEnabled(mnuAlterar->Enabled());
  sbtExcluir->SetEnabled(mnuExcluir->Enabled());
  sbtProcurar->SetEnabled(mnuProcurar->Enabled());
  sbtVerificar->SetEnabled(mnuVerificar->Enabled());
  sbtConfirmar->SetEnabled(mnuConfirmar->Enabled());
  sbtCancelar->SetEnabled(mnuCancelar->Enabled());
}

void TfrmProdDesp::dtsPadraoStateChange(DataSource& Sender) {
  TfrmPadraoGrid::dtsPadraoStateChange(Sender);
  // State changes can arrive while the description is being loaded, when the pointers
  // Controla_Botoes uses are still null.
  if (!pronto_) return;
  Controla_Botoes(dtsPadrao, dbgPadrao, true);
}

void TfrmProdDesp::dbgPadraoEnter(Control& /*Sender*/) { Controla_Botoes(dtsPadrao, dbgPadrao, true); }

void TfrmProdDesp::cdsProdDespBeforeEdit(ClientDataSet& /*DataSet*/) {
  // The stored values are what the totals count for this row.
  for (std::size_t m = 0; m < kMeses.size(); ++m) contado_[m] = cdsProdDespVRORCAMENTO[m]->AsFloat();
  Controla_Botoes(dtsPadrao, dbgPadrao, true);
}

// --- Editing and automatic saving -------------------------------------------------

void TfrmProdDesp::cdsProdDespBeforeInsert(ClientDataSet& /*DataSet*/) { platform::ui::SilentAbort(); }

void TfrmProdDesp::cdsProdDespAfterPost(ClientDataSet& /*DataSet*/) {
  // A totals row started here has counted nothing yet.
  const bool totalNovo = cdsTotalMes->Active() && cdsTotalMes->IsEmpty();
  if (cdsTotalMes->State() != DataSetState::Edit) cdsTotalMes->Edit();
  for (std::size_t m = 0; m < kMeses.size(); ++m) {
    const double novo = cdsProdDespVRORCAMENTO[m]->AsFloat();
    const double contado = totalNovo ? 0.0 : contado_[m];
    FloatField* total = cdsTotalMesVRTOTAL[m];
    // With a total of 1000 and a stored value of 200, posting 250 gives 1000 + (250 - 200) = 1050.
    // In a totals row just started, 200 was never counted, so 250 is added whole.
    total->SetAsFloat(total->AsFloat() + (novo - contado));
    // The total now counts the new value; posting 230 after the 250 above then adds -20 and gives
    // 1030.
    contado_[m] = novo;
  }
  cdsTotalMes->Post();
  // The totals are posted before the save, so a failed save leaves the list and its totals in step
  // with each other.
  SalvaAlteracoes();
}

void TfrmProdDesp::SalvaAlteracoes() {
  Variant vDelta;
  // Counted before anything is sent, because merging empties the log and the status line needs the
  // number at the end.
  const int linhas = cdsProdDesp->ChangeCount();
  if (linhas <= 0) return;
  // The status line says what was saved, or why not (kept until a save
  // succeeds); the failure still goes on to the error report.
  try {
    services::ProgressWindowScope progress(app().MainForm(), 1, msgPadrao->Msg("SetDelete"));
    // The server answers a save sent again once; after it, the rest of the
    // log is a change set of its own.
    envioProdDesp_->ResendPending();
    // Asked again because ResendPending may have settled all the changes that were counted above.
    if (cdsProdDesp->ChangeCount() > 0) {
      vDelta = cdsProdDesp->Delta();
      const Variant retorno = envioProdDesp_->Send("SetProdDesp", {" ", ref(vDelta), "N"});
      // A refused reply raises an error here, before MergeSent, so the changes stay in the log and
      // the next save sends them again.
      services::CheckResultServ(retorno, true, 0);
      envioProdDesp_->MergeSent();
    }
  } catch (const platform::ui::Abort&) {
    // An Abort passes on without a failure text in the status line.
    throw;
  } catch (const std::exception& e) {
    stbMensagem->SaveFailed(e.what());
    throw;
  }
  stbMensagem->Saved(linhas);
}

void TfrmProdDesp::cdsProdDespAfterDelete(ClientDataSet& /*DataSet*/) {
  // The save must come before the reload, which replaces the product dataset and would drop a
  // deletion not yet sent. If the save fails, the reload does not run.
  SalvaAlteracoes();
  // The deleted row is not subtracted from the monthly totals here; the reload brings the totals
  // afresh.
  sbtVerificarClick(*sbtVerificar);
}

void TfrmProdDesp::sbtExcluirClick(Control& Sender) { TfrmPadraoGrid::sbtExcluirClick(Sender); }

// --- Commands --------------------------------------------------------------------

void TfrmProdDesp::sbtGravarClick(Control& /*Sender*/) {
  if (!Confirma("Grava")) return;
  Variant vTotal;
  Variant vProdutos;
  {
    // This block closes its progress window before the reload at the end opens another.
    services::ProgressWindowScope progress(app().MainForm(), 1, msgPadrao->Msg("SetDelete"));
    // An automatic save whose reply was lost is settled first, so that the
    // change set sent along says what the server holds as this screen saw it.
    envioProdDesp_->ResendPending();
    // Unlike the automatic save, which sends only the changes with N, this sends both datasets
    // whole with S. They are copied after the resend, so they show the state it left.
    vTotal = cdsTotalMes->Data();
    vProdutos = cdsProdDesp->Data();
    // The change set tells the server which rows differ from what this
    // screen loaded, so that its conflict check holds on any connection.
    const services::SaveOptions gravacao{services::NewSaveId(), cdsProdDesp->Delta()};
    try {
      const Variant retorno =
          netProdTpDesp->AppServer().Call("SetProdDesp", {ref(vTotal), ref(vProdutos), "S"}, gravacao);
      services::CheckResultServ(retorno, true, 0);
    } catch (const platform::ui::Abort&) {
      throw;
    } catch (const std::exception& e) {
      stbMensagem->SaveFailed(e.what());
      throw;
    }
    // Only the totals log is merged, and only after the server accepted; the reload below replaces
    // the product dataset with its log.
    cdsTotalMes->MergeChangeLog();
    stbMensagem->Saved(1);
  }
  sbtVerificarClick(*sbtVerificar);
}

void TfrmProdDesp::sbtAtualizaGradeClick(Control& /*Sender*/) {
  // Checked before the question, so the user is not asked to confirm an update for a missing or
  // unknown branch.
  if (stIDTELAORIG == kTelaFilial) vd_CdFilial(true);
  // An empty list gets a different question from one that already has products.
  if (!Confirma(cdsProdDesp->IsEmpty() ? "Atualiza_T_Produto" : "Atualiza_Produto")) return;
  GetProdDesp("ATUALIZA");
}

// Both modes run the same server operation. Only the embedded one goes through ReplaceRows, which
// gets CDPRODUTO as the field that tells the rows apart; standalone, no month columns are there to
// edit.
void TfrmProdDesp::btnRedefinirClick(Control& /*Sender*/) {
  // It sets every value of the item to zero: Enter answers no.
  if (!Confirma("Redefinir", platform::ui::mbNo)) return;
  // Embedded, where the values are typed: one Ctrl+Z ("Desfazer Redefinir")
  // puts back the months of the products still listed, each row posted and
  // so saved like a typed one.
  if (IsEmbedded()) Ferramentas().ReplaceRows("Redefinir", "CDPRODUTO", [this] { GetProdDesp("REDEFINE"); });
  else GetProdDesp("REDEFINE");
}

void TfrmProdDesp::sbtAjudaClick(Control& /*Sender*/) {}

// Controla_Botoes enables this button only in the standalone mode.
void TfrmProdDesp::btnReplicarClick(Control& /*Sender*/) { Cli_Brv10396::criaReplicaOrca(); }

}  // namespace Cli_Brv10395
