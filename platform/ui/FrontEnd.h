#pragma once
// FrontEnd: what shows the forms to a person (Qt windows), a script (the
// automation driver) or a unit test (ScriptedFrontEnd). Set once at start
// with Application::SetFrontEnd. The platform calls it; a front end calls
// back only through UserInput (user actions) and Form::ModalEnded.
//
// Every modal request (RunModal, MessageDialog, MessageBox, ShowMessage,
// PickList, MultiPickList) is wrapped by the Application: the active form
// hears OnDeactivate before and OnActivate after it.
//
// Order around a modal form: the owner's OnDeactivate, FormShown, the
// form's OnShow, its initial focus, its OnActivate, then RunModal; when the
// loop ended: FormClosed, the form's OnHide, the owner's OnActivate, and
// ShowModal returns. So what OnShow/OnActivate show comes after FormShown.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <algorithm>
#include <optional>

#include "platform/ui/UiTypes.h"

namespace platform::ui {

class Form;

struct MessageDialogRequest {
  MsgDlgType type = mtInformation;
  std::string caption;  // "Confirmação", ...
  std::string text;
  std::vector<MsgDlgBtn> buttons;  // display order
  int helpContext = 0;
  // The button that Enter presses; nullopt (or one not offered): the first.
  std::optional<MsgDlgBtn> defaultButton;

  MsgDlgBtn DefaultButton() const {
    if (defaultButton && std::find(buttons.begin(), buttons.end(), *defaultButton) != buttons.end())
      return *defaultButton;
    return buttons.empty() ? mbOK : buttons.front();
  }
};

struct PickColumn {
  std::string title;
  int width = 0;  // characters; 0: as the front end likes
};

struct PickListRequest {
  std::string title;
  // Shown instead of the list when there are no rows (front end's choice
  // of how); nullopt: none given.
  std::optional<std::string> emptyText;
  std::vector<PickColumn> columns;
  std::vector<std::vector<std::string>> rows;  // display texts, row by row
  std::vector<std::size_t> preselected;        // multi-pick: rows marked at start
  bool multi = false;
};

// A one-line input dialog (InputQuery): the text starts as `text`.
struct InputRequest {
  std::string caption;
  std::string prompt;
  std::string text;
};

// A file dialog: where to save a file, or which file to open.
struct FileDialogRequest {
  enum class Mode { Save, Open };
  Mode mode = Mode::Save;
  std::string title;
  std::string filter;     // "Planilha CSV (*.csv)"
  std::string suggested;  // a file name or path
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Shows the form modally and feeds user input until form.ModalEnded()
  // returns true after an input. When the front end's input ends, it
  // calls form.AbandonModal() and returns.
  virtual void RunModal(Form& form) = 0;
  // The form became visible (modal or not) / was hidden or closed.
  virtual void FormShown(Form& /*form*/) {}
  virtual void FormClosed(Form& /*form*/) {}
  // The form is being destroyed; drop every pointer to it.
  virtual void FormDestroyed(Form& /*form*/) {}

  // A message dialog; returns the result of the button pressed.
  virtual ModalResult MessageDialog(const MessageDialogRequest& request) = 0;
  // A message box; flags as MB_*; returns IDOK, IDCANCEL, IDYES or IDNO.
  virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;
  // A message with only OK, acknowledged at once (house MensErro, the
  // standard error report): nothing to answer.
  virtual void ShowMessage(MsgDlgType type, const std::string& text) = 0;
  // One row picked (index into request.rows), or nullopt when cancelled.
  virtual std::optional<std::size_t> PickList(const PickListRequest& request) = 0;
  // The marked rows (ascending), or nullopt when cancelled.
  virtual std::optional<std::vector<std::size_t>> MultiPickList(const PickListRequest& request) = 0;

  // The progress window (house kinds 1 and 6), not modal.
  virtual void ShowProgress(int kind, const std::string& text) = 0;
  virtual void HideProgress() = 0;
  virtual void SetCursor(Cursor cursor) = 0;

  // The text typed and confirmed, or nullopt when cancelled. Default:
  // cancelled (a front end that cannot ask).
  virtual std::optional<std::string> InputQuery(const InputRequest& /*request*/) { return std::nullopt; }
  // The path chosen, or nullopt when cancelled. Default: cancelled.
  virtual std::optional<std::string> FileDialog(const FileDialogRequest& /*request*/) { return std::nullopt; }

  // The clipboard, as plain text. A front end with a system clipboard
  // (Qt) uses it; the others keep their own here (the driver, tests).
  virtual std::string ClipboardText() { return clipboard_; }
  virtual void SetClipboardText(const std::string& text) { clipboard_ = text; }

 private:
  std::string clipboard_;
};

}  // namespace platform::ui
