#pragma once
// TfrmRotiGeral: the house dialog form, base of the routine dialogs.
//
// Layout (defaults a derived form's description overrides): dialog border;
//   panBotoes (alRight, 90 wide): flat buttons sbtConfirma ("Confirma"),
//     sbtCancel ("Cancela"), sbtHelp ("Ajuda")
//   grbDadosRel (alClient group box): holds the dialog's own controls
//   lblCodTela (screen-code label, inside panBotoes at its foot)
//   msgPadrao (catalogue, empty)
//
// Handlers, bound by name in the constructor (see HouseForm):
//   FormCreate      OnCreate           nothing of its own (a hook for the
//                                      derived form to call first)
//   sbtCancelClick  sbtCancel.OnClick  ends the modal dialog with mrCancel
//                                      (a dialog not shown modally closes)
//   sbtHelpClick    sbtHelp.OnClick    nothing
// Escape presses sbtCancel (its Cancel setting, Form::FormKey).
// sbtConfirma has no handler: the derived form binds its own.
// Closing keeps the dialog (caHide): it can be shown again.

#include <string>

#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/Panel.h"
#include "services/HouseForm.h"
#include "services/TButtonFlat.h"
#include "services/TMessages.h"

namespace services {

class TfrmRotiGeral : public HouseForm {
 public:
  explicit TfrmRotiGeral(std::string name = "frmRotiGeral", std::string className = "TfrmRotiGeral");
  ~TfrmRotiGeral() override;

  platform::ui::GroupBox* grbDadosRel;
  platform::ui::Panel* panBotoes;
  TButtonFlat* sbtConfirma;
  TButtonFlat* sbtCancel;
  TButtonFlat* sbtHelp;
  platform::ui::Label* lblCodTela;
  TMessages* msgPadrao;

  void FormCreate(platform::ui::Control& sender);
  void sbtCancelClick(platform::ui::Control& sender);
  void sbtHelpClick(platform::ui::Control& sender);
};

}  // namespace services
