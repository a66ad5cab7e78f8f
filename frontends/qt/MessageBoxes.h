#pragma once
// The platform's message dialogs, message boxes and OK-only messages as
// QMessageBoxes with Portuguese buttons ("Sim", "Não", "OK", "Cancelar").
// Escape answers Cancel, else No, else the only button.

#include <string>

#include "platform/ui/FrontEnd.h"

class QWidget;

namespace frontends::qt {

platform::ui::ModalResult RunMessageDialog(QWidget* parent, const platform::ui::MessageDialogRequest& request);
// flags as MB_*: the buttons in the low nibble, the icon in 0xF0.
int RunMessageBox(QWidget* parent, const std::string& text, const std::string& caption, int flags);
void RunMessage(QWidget* parent, platform::ui::MsgDlgType type, const std::string& text);

}  // namespace frontends::qt
