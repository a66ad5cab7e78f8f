/*
 * Builds the common frame of a dialog: a column of buttons on the right, a group box in the
 * remaining space and an empty message catalogue. Cancel and help are bound by handler name so
 * that a derived dialog can replace them.
 */
#include "services/TfrmRotiGeral.h"

namespace services {

using platform::ui::Control;

TfrmRotiGeral::TfrmRotiGeral(std::string name, std::string className)
    : HouseForm(std::move(name), std::move(className)) {
  SetBorderStyle(platform::ui::bsDialog);
  SetBounds(0, 0, 500, 220);

  panBotoes = Create<platform::ui::Panel>(this, "panBotoes");
  panBotoes->SetWidth(90);
  panBotoes->SetAlign(platform::ui::alRight);
  sbtConfirma = Create<TButtonFlat>(panBotoes, "sbtConfirma");
  // The three buttons are 30 high and step by 34, so they start at 8, 42 and 76.
  sbtConfirma->SetBounds(4, 8, 82, 30);
  sbtConfirma->SetCaption("Confirma");
  sbtCancel = Create<TButtonFlat>(panBotoes, "sbtCancel");
  sbtCancel->SetBounds(4, 42, 82, 30);
  sbtCancel->SetCaption("Cancela");
  sbtCancel->SetCancel(true);  // Escape cancels the dialog
  sbtHelp = Create<TButtonFlat>(panBotoes, "sbtHelp");
  sbtHelp->SetBounds(4, 76, 82, 30);
  sbtHelp->SetCaption("Ajuda");
  lblCodTela = Create<platform::ui::Label>(panBotoes, "lblCodTela");
  lblCodTela->SetBounds(4, 160, 82, 13);

  grbDadosRel = Create<platform::ui::GroupBox>(this, "grbDadosRel");
  grbDadosRel->SetAlign(platform::ui::alClient);

  msgPadrao = CreateComponent<TMessages>("msgPadrao");
  msgPadrao->Name = "msgPadrao";

  RegisterHandler("FormCreate", &TfrmRotiGeral::FormCreate);
  RegisterHandler("sbtCancelClick", &TfrmRotiGeral::sbtCancelClick);
  RegisterHandler("sbtHelpClick", &TfrmRotiGeral::sbtHelpClick);
  BindEvent(OnCreate, "FormCreate");
  BindEvent(sbtCancel->OnClick, "sbtCancelClick");
  BindEvent(sbtHelp->OnClick, "sbtHelpClick");
}

TfrmRotiGeral::~TfrmRotiGeral() = default;

// Does nothing itself, but keeps the name registered and gives a derived form a base handler to
// call.
void TfrmRotiGeral::FormCreate(Control& /*sender*/) {}

// A modal dialog ends through its result, which hands mrCancel to whoever called ShowModal. A
// dialog shown otherwise has no such caller waiting, so it is closed directly.
void TfrmRotiGeral::sbtCancelClick(Control& /*sender*/) {
  if (IsModal()) SetModalResult(platform::ui::mrCancel);
  else Close();
}

void TfrmRotiGeral::sbtHelpClick(Control& /*sender*/) {}

}  // namespace services
