#pragma once
// ScriptedFrontEnd: a headless front end for unit tests. Answers come from
// queues the test fills; everything shown is logged as one line each:
//   modal(frmX,shown)  modal(frmX,closed)
//   dialog(confirmation,"Confirma exclusão?")
//   messagebox("Caption","Text",16)
//   message(error,"Filial deve ser informada.")
//   picklist("Filial|Não há filial cadastrada.",3)   multipick("Lista de Filiais",5)
//   progress(1,"")  progress(hide)  cursor(hourglass)
//   input("Caption","Prompt")  filedialog(save,"Title")
//
// RunModal runs the next queued modal script (the test's "user") with the
// form, or the script registered for the form's name; then, when the form
// is still open, closes it (Close, then AbandonModal if OnClose refuses).
// Scripts use UserInput like a real front end, so nested modal flows work.
//
// With empty queues: a message dialog answers its first button, a message
// box IDOK, pick lists are cancelled.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/FrontEnd.h"

namespace platform::ui {

class ScriptedFrontEnd : public FrontEnd {
 public:
  using ModalScript = std::function<void(Form&)>;

  // Queues.
  void AnswerNext(ModalResult result);  // dialogs and message boxes, in order
  void PickNext(std::optional<std::size_t> row);
  void CancelNextPick() { PickNext(std::nullopt); }
  void MultiPickNext(std::optional<std::vector<std::size_t>> rows);
  void OnModalNext(ModalScript script);
  // Input dialogs and file dialogs, in order (nullopt: cancelled).
  void InputNext(std::optional<std::string> text) { inputs_.push_back(std::move(text)); }
  void FileNext(std::optional<std::string> path) { files_.push_back(std::move(path)); }
  void OnModal(const std::string& formName, ModalScript script);

  // What was shown.
  const std::vector<std::string>& log() const { return log_; }
  // The log lines joined with "\n".
  std::string LogText() const;
  // The log lines that start with prefix ("dialog(", "message(").
  std::vector<std::string> LogLines(const std::string& prefix) const;
  void ClearLog() { log_.clear(); }
  const std::vector<MessageDialogRequest>& Dialogs() const { return dialogs_; }
  const std::vector<PickListRequest>& PickLists() const { return pickLists_; }
  Cursor CurrentCursor() const { return cursor_; }
  bool ProgressVisible() const { return progress_; }
  // Unused answers left in the queues (a test may assert none is left).
  std::size_t PendingAnswers() const {
    return answers_.size() + picks_.size() + multiPicks_.size() + scripts_.size() + inputs_.size() + files_.size();
  }

  // FrontEnd
  void RunModal(Form& form) override;
  void FormShown(Form& form) override;
  void FormClosed(Form& form) override;
  ModalResult MessageDialog(const MessageDialogRequest& request) override;
  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  void ShowMessage(MsgDlgType type, const std::string& text) override;
  std::optional<std::size_t> PickList(const PickListRequest& request) override;
  std::optional<std::vector<std::size_t>> MultiPickList(const PickListRequest& request) override;
  void ShowProgress(int kind, const std::string& text) override;
  void HideProgress() override;
  void SetCursor(Cursor cursor) override;
  std::optional<std::string> InputQuery(const InputRequest& request) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request) override;

 private:
  std::deque<std::optional<std::string>> inputs_;
  std::deque<std::optional<std::string>> files_;
  std::deque<ModalResult> answers_;
  std::deque<std::optional<std::size_t>> picks_;
  std::deque<std::optional<std::vector<std::size_t>>> multiPicks_;
  std::deque<ModalScript> scripts_;
  std::map<std::string, ModalScript> byForm_;
  std::vector<std::string> log_;
  std::vector<MessageDialogRequest> dialogs_;
  std::vector<PickListRequest> pickLists_;
  Cursor cursor_ = Cursor::Default;
  bool progress_ = false;
};

}  // namespace platform::ui
