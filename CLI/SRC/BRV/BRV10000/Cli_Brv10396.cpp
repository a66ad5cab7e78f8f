#include "CLI/SRC/BRV/BRV10000/Cli_Brv10396.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CLI/SRC/BRV/BRV10000/Cli_Brv10395.h"
#include "CLI/SRC/BRV/BRV10000/EmbeddedForms.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Variant.h"
#include "platform/ui/Application.h"
#include "services/AppServer.h"
#include "services/CheckResultServ.h"
#include "services/FormLoader.h"
#include "services/HouseUtils.h"
#include "services/Pesquisa.h"
#include "services/ProgressWindowScope.h"
#include "services/RequireComponent.h"
#include "services/TNetConnection.h"

namespace Cli_Brv10396 {

bool boIdCriado = false;
TfrmReplicaProdDesp* frmReplicaProdDesp = nullptr;

namespace {

using platform::data::ClientDataSet;
using platform::data::DataSource;
using platform::data::Variant;
using platform::ui::Control;
using services::ref;

// Texts of the outcome messages and of the question; written here, not in
// the catalogue.
constexpr const char* kDeletedText = "Dados apagados com sucesso";
constexpr const char* kReplicatedText = "Replica de dados realizada com sucesso";
constexpr const char* kSuccessCaption = "Sucesso";
constexpr const char* kNoOriginDataText = "A filial de origem selecionada não possui dados para serem replicados";
constexpr const char* kNoOriginDataCaption = "Dados não Encontrados";

// The screen the dialog works for; every handler that reaches it goes
// through here so that a dialog opened without the screen fails cleanly.
Cli_Brv10395::TfrmProdDesp& Tela() {
  if (!Cli_Brv10395::frmProdDesp) throw std::logic_error("A tela Produtos por Tipo de Despesa não está aberta.");
  return *Cli_Brv10395::frmProdDesp;
}

services::AppServer& Servidor() { return Tela().netProdTpDesp->AppServer(); }

}  // namespace

TfrmReplicaProdDesp::TfrmReplicaProdDesp() : services::TfrmRotiGeral("frmReplicaProdDesp", "TfrmReplicaProdDesp") {
  RegisterHandler("FormCreate", &TfrmReplicaProdDesp::FormCreate);
  RegisterHandler("FormActivate", &TfrmReplicaProdDesp::FormActivate);
  RegisterHandler("rbtReplicarClick", &TfrmReplicaProdDesp::rbtReplicarClick);
  RegisterHandler("rbtApagarClick", &TfrmReplicaProdDesp::rbtApagarClick);
  RegisterHandler("rbtTodasClick", &TfrmReplicaProdDesp::rbtTodasClick);
  RegisterHandler("rbtListaClick", &TfrmReplicaProdDesp::rbtListaClick);
  RegisterHandler("btnFilialOrigemBeforePesq", &TfrmReplicaProdDesp::btnFilialOrigemBeforePesq);
  RegisterHandler("btnFilialOrigemAfterPesq", &TfrmReplicaProdDesp::btnFilialOrigemAfterPesq);
  RegisterHandler("medCdFilialChange", &TfrmReplicaProdDesp::medCdFilialChange);
  RegisterHandler("medCdFilialExit", &TfrmReplicaProdDesp::medCdFilialExit);
  RegisterHandler("btnFilialDestinoClick", &TfrmReplicaProdDesp::btnFilialDestinoClick);
  RegisterHandler("sbtCancelClick", &TfrmReplicaProdDesp::sbtCancelClick);
  RegisterHandler("sbtHelpClick", &TfrmReplicaProdDesp::sbtHelpClick);
  RegisterHandler("sbtConfirmaClick", &TfrmReplicaProdDesp::sbtConfirmaClick);

  services::FormLoader::Load(*this, PKG_BRV10395::EmbeddedFormText("Cli_Brv10396.dfm"));

  grbAcao = services::Require<platform::ui::GroupBox>(*this, "grbAcao");
  rbtReplicar = services::Require<platform::ui::RadioButton>(*this, "rbtReplicar");
  rbtApagar = services::Require<platform::ui::RadioButton>(*this, "rbtApagar");
  grbFilialOrigem = services::Require<platform::ui::GroupBox>(*this, "grbFilialOrigem");
  medCdFilial = services::Require<platform::ui::MaskEdit>(*this, "medCdFilial");
  btnFilialOrigem = services::Require<services::TBtnPesquisa>(*this, "btnFilialOrigem");
  edtNmFilial = services::Require<platform::ui::Edit>(*this, "edtNmFilial");
  grbFilialDestino = services::Require<platform::ui::GroupBox>(*this, "grbFilialDestino");
  rbtTodas = services::Require<platform::ui::RadioButton>(*this, "rbtTodas");
  rbtLista = services::Require<platform::ui::RadioButton>(*this, "rbtLista");
  btnFilialDestino = services::Require<services::TBtnPesquisa>(*this, "btnFilialDestino");
  lblFiliaisSelecionadas = services::Require<platform::ui::Label>(*this, "lblFiliaisSelecionadas");
  cdsFilialOrigem = services::Require<ClientDataSet>(*this, "cdsFilialOrigem");
  dtsFilialOrigem = services::Require<DataSource>(*this, "dtsFilialOrigem");
  cdsFilialDestino = services::Require<ClientDataSet>(*this, "cdsFilialDestino");
  dtsFilialDestino = services::Require<DataSource>(*this, "dtsFilialDestino");
  cdsVdFilial = services::Require<ClientDataSet>(*this, "cdsVdFilial");

  // The origin default runs when the dialog opens, not again when one of
  // its own messages or pick lists closes: that would replace a branch the
  // user picked or typed before Confirm reads it.
  SetActivateAfterMessages(false);
}

TfrmReplicaProdDesp::~TfrmReplicaProdDesp() {
  // A dialog that goes away leaves the flag clear, so that the entry does
  // not show a destroyed instance.
  if (frmReplicaProdDesp == this) {
    frmReplicaProdDesp = nullptr;
    boIdCriado = false;
  }
}

void TfrmReplicaProdDesp::FormCreate(Control& sender) {
  services::TfrmRotiGeral::FormCreate(sender);
  rbtReplicar->SetChecked(true);
  rbtTodas->SetChecked(true);
  controlaOpcoes();
}

void TfrmReplicaProdDesp::FormActivate(Control&) {
  Cli_Brv10395::TfrmProdDesp& tela = Tela();
  // Code first: its change event empties the name box, which then takes
  // the screen's branch name.
  medCdFilial->SetText(tela.medCdFilial->Text());
  edtNmFilial->SetText(tela.cdsDadosFiliOrcaNMFILIAL->AsString());
}

void TfrmReplicaProdDesp::controlaOpcoes() {
  const bool replicar = rbtReplicar->Checked();
  grbFilialOrigem->SetEnabled(replicar);
  medCdFilial->SetEnabled(replicar);
  btnFilialOrigem->SetEnabled(replicar);
  btnFilialDestino->SetEnabled(rbtLista->Checked());
  stAcao = rbtApagar->Checked() ? "DELETAR" : "REPLICAR";
  // Under "Lista" the list picked before (or the "T" of "Todas") stays.
  if (rbtTodas->Checked()) stListaFilDestino = "T";
  mostraFiliaisSelecionadas();
}

void TfrmReplicaProdDesp::rbtReplicarClick(Control&) { controlaOpcoes(); }
void TfrmReplicaProdDesp::rbtApagarClick(Control&) { controlaOpcoes(); }
void TfrmReplicaProdDesp::rbtTodasClick(Control&) { controlaOpcoes(); }
void TfrmReplicaProdDesp::rbtListaClick(Control&) { controlaOpcoes(); }

void TfrmReplicaProdDesp::btnFilialOrigemBeforePesq(Control&, bool&) {
  Variant reply = Servidor().Call("GetFilialOrigem", {services::Operador(), "T"});
  cdsFilialOrigem->SetData(services::CheckResultServ(reply, true, 0));
}

void TfrmReplicaProdDesp::btnFilialOrigemAfterPesq(Control&) {
  medCdFilial->SetText(cdsFilialOrigem->FieldByName("CDFILIAL").AsString());
  edtNmFilial->SetText(cdsFilialOrigem->FieldByName("NMFILIAL").AsString());
}

void TfrmReplicaProdDesp::medCdFilialChange(Control&) { edtNmFilial->SetText(""); }

void TfrmReplicaProdDesp::medCdFilialExit(Control&) { getFilial(medCdFilial->Text(), false); }

void TfrmReplicaProdDesp::getFilial(std::string filial, bool boTestaVazio) {
  boOrigemRecusada_ = false;
  try {
    filial = services::Ajusta(filial, 4);
    if (!services::EmptyString(filial)) {
      {
        services::ProgressWindowScope progress(platform::ui::app().MainForm(), 6, msgPadrao->Msg("Dados"));
        // By reference: a code the server writes back lands in this copy.
        Variant reply = Servidor().Call("getVdFilialOigem", {services::Operador(), ref(filial)});
        cdsVdFilial->SetData(services::CheckResultServ(reply, true, 0));
      }
      const bool registered = !cdsVdFilial->IsEmpty();
      if (!registered) {
        boOrigemRecusada_ = true;
        medCdFilial->SetFocus();
        services::MensErro(msgPadrao->Msg("FIL_N_E"), false);
      }
      edtNmFilial->SetText(registered ? cdsVdFilial->FieldByName("NMFILIAL").AsString() : "");
    } else if (boTestaVazio) {
      boOrigemRecusada_ = true;
      medCdFilial->SetFocus();
      services::MensErro(msgPadrao->Msg("FIL_N_I"), false);
    }
  } catch (...) {
    // The check absorbs every failure (look-up, refused reply, messages);
    // the progress window is closed already. A look-up that failed leaves
    // the origin neither verified nor refused.
  }
}

void TfrmReplicaProdDesp::btnFilialDestinoClick(Control&) {
  Variant reply = Servidor().Call("GetListaFilial", {services::Operador(), "T", "T", medCdFilial->Text()});
  cdsFilialDestino->SetData(services::CheckResultServ(reply, true, 0));
  services::PesquisaLista(dtsFilialDestino, "CDFILIAL", msgPadrao->Msg("Lista_Fil_Destino"), false,
                          stListaFilDestino);
  mostraFiliaisSelecionadas();
}

void TfrmReplicaProdDesp::mostraFiliaisSelecionadas() {
  std::vector<std::string> filiais;
  if (stListaFilDestino != "T") {
    // The list is the picked keys in the pick list's order, joined by ",".
    std::set<std::string> listadas;
    for (std::size_t at = 0; at <= stListaFilDestino.size();) {
      std::size_t virgula = stListaFilDestino.find(',', at);
      if (virgula == std::string::npos) virgula = stListaFilDestino.size();
      if (virgula > at) listadas.insert(stListaFilDestino.substr(at, virgula - at));
      at = virgula + 1;
    }
    const int linhas = cdsFilialDestino->Active() ? cdsFilialDestino->RecordCount() : 0;
    const platform::data::Field& codigo = cdsFilialDestino->FieldByName("CDFILIAL");
    const platform::data::Field& nome = cdsFilialDestino->FieldByName("NMFILIAL");
    for (int r = 0; r < linhas; ++r) {
      auto it = listadas.find(codigo.ValueAt(r).toString());
      if (it == listadas.end()) continue;
      filiais.push_back(*it + " " + nome.ValueAt(r).toString());
      listadas.erase(it);
    }
    // Keys the rows no longer hold (a later load of the list) still count.
    filiais.insert(filiais.end(), listadas.begin(), listadas.end());
  }
  std::string linha, dica;
  const std::size_t mostradas = std::min(filiais.size(), static_cast<std::size_t>(kMostradas));
  for (std::size_t i = 0; i < mostradas; ++i) {
    linha += (i ? ", " : "") + filiais[i];
    dica += (i ? "\n" : "") + filiais[i];
  }
  if (filiais.size() > mostradas) {
    const std::string mais = "e mais " + std::to_string(filiais.size() - mostradas);
    linha += " " + mais;
    dica += "\n" + mais;
  }
  lblFiliaisSelecionadas->SetCaption(linha);
  lblFiliaisSelecionadas->SetHint(dica);
}

void TfrmReplicaProdDesp::vd_lista() {
  if (rbtLista->Checked() && (services::EmptyString(stListaFilDestino) || stListaFilDestino == "T")) {
    rbtLista->SetFocus();
    services::MensErro(msgPadrao->Msg("L_N_I"), true);
  }
}

void TfrmReplicaProdDesp::sbtCancelClick(Control& sender) {
  services::TfrmRotiGeral::sbtCancelClick(sender);
  boIdCriado = false;
  Cli_Brv10395::TfrmProdDesp& tela = Tela();
  tela.sbtVerificarClick(*tela.sbtVerificar);
}

void TfrmReplicaProdDesp::sbtHelpClick(Control&) {}

void TfrmReplicaProdDesp::sbtConfirmaClick(Control&) {
  getFilial(medCdFilial->Text(), true);
  // A missing or unregistered origin ends the command after its message:
  // nothing is asked or sent. A look-up that failed (its failure absorbed
  // by the check) does not: the command goes on, and setReplica reports
  // what the server makes of the origin.
  if (boOrigemRecusada_) return;
  vd_lista();

  Cli_Brv10395::TfrmProdDesp& tela = Tela();
  std::string stRealizar;
  if (rbtApagar->Checked())
    stRealizar = "apagar os registros relacionados ao ano " + tela.speAno->Text() + " ,versão " +
                 tela.edtVersao->Text() + " das ";
  else
    stRealizar = "replicar os dados da Filial " + medCdFilial->Text() + " referente ao ano " + tela.speAno->Text() +
                 ", versão " + tela.edtVersao->Text() + " para as ";

  platform::ui::Application& app = platform::ui::app();
  // Deleting other branches' data: Enter answers no.
  if (app.MessageDlg("Deseja " + stRealizar + "Filiais selecionadas?", platform::ui::mtConfirmation,
                     {platform::ui::mbYes, platform::ui::mbNo}, 0,
                     rbtApagar->Checked() ? platform::ui::mbNo : platform::ui::mbYes) != platform::ui::mrYes)
    return;

  std::string stRetorno;
  {
    services::ProgressWindowScope progress(app.MainForm(), 1, " ");
    Variant reply = Servidor().Call("setReplica",
                                    {medCdFilial->Text(), ref(stListaFilDestino), ref(stAcao), tela.speAno->Text(),
                                     tela.edtVersao->Text(), ref(Cli_Brv10395::stCDDESPPREV), services::Operador()});
    stRetorno = reply.toString();
  }
  // A list the server wrote back is what the label shows.
  mostraFiliaisSelecionadas();

  // The reply alone picks the message, compared whole and case-sensitively.
  if (stRetorno == "DEL_OK") {
    app.MessageBox(kDeletedText, kSuccessCaption, platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
  } else if (stRetorno == "REP_OK") {
    app.MessageBox(kReplicatedText, kSuccessCaption, platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
  } else if (stRetorno == "ORIGEM_VAZIA") {
    medCdFilial->SetFocus();
    app.MessageBox(kNoOriginDataText, kNoOriginDataCaption, platform::ui::MB_OK | platform::ui::MB_ICONERROR);
  }
}

void criaReplicaOrca() {
  platform::ui::Application& app = platform::ui::app();
  app.SetCursor(platform::ui::Cursor::Hourglass);
  try {
    if (!boIdCriado) {
      // The instance a Cancel left behind is closed; its successor takes
      // its place.
      if (frmReplicaProdDesp && !frmReplicaProdDesp->Showing()) app.FreeForm(frmReplicaProdDesp);
      frmReplicaProdDesp = app.CreateForm<TfrmReplicaProdDesp>();
      boIdCriado = true;
    }
  } catch (...) {
    app.SetCursor(platform::ui::Cursor::Default);
    throw;
  }
  app.SetCursor(platform::ui::Cursor::Default);
  frmReplicaProdDesp->ShowModal();
}

void Initialization() { boIdCriado = false; }

void Finalization() {
  // The dialog's code leaves with the package: a dialog still built (and
  // not shown) goes first. Its destructor clears the pointer and the flag.
  if (frmReplicaProdDesp && !frmReplicaProdDesp->Showing()) platform::ui::app().FreeForm(frmReplicaProdDesp);
}

}  // namespace Cli_Brv10396
