#pragma once
// The platform's one-line input dialog and its file dialogs in Qt.
//
// InputQueryDialog: the caption as its title, the prompt above a line edit
// that starts with the request's text (all of it selected, so typing
// replaces it), and "OK" / "Cancelar"; Enter answers OK, Escape Cancelar.
//
// RunFileDialog: Qt's own (non-native) file dialog, so that it looks and
// works the same on every desktop and under a bare X server: to save or to
// open, with the request's title, filter and suggested name, its labels in
// Portuguese. Saving over an existing file asks first ("Sim" / "Não").

#include <QDialog>
#include <optional>
#include <string>

#include "platform/ui/FrontEnd.h"

class QLineEdit;

namespace frontends::qt {

class InputQueryDialog : public QDialog {
 public:
  InputQueryDialog(const platform::ui::InputRequest& request, QWidget* parent);
  // Runs modally: the text when OK was chosen, nullopt when cancelled.
  std::optional<std::string> Run();
  QLineEdit& TextBox() const { return *text_; }

 private:
  QLineEdit* text_;
};

std::optional<std::string> RunFileDialog(QWidget* parent, const platform::ui::FileDialogRequest& request);

}  // namespace frontends::qt
