/*
 * Plays the user's part for a form under test. Each question to the user is logged first and then
 * answered from the front of its queue, or with a fixed default once that queue is empty. Message
 * dialogs and message boxes draw on the same queue, so answers must be queued in the order the two
 * kinds come up. A modal script runs inside RunModal, so what it triggers uses the same queues and
 * is logged between the form's shown and closed lines.
 */
#include "platform/ui/ScriptedFrontEnd.h"

#include "platform/ui/Form.h"
#include "platform/ui/UserInput.h"

namespace platform::ui {

void ScriptedFrontEnd::AnswerNext(ModalResult result) { answers_.push_back(result); }
void ScriptedFrontEnd::PickNext(std::optional<std::size_t> row) { picks_.push_back(row); }
void ScriptedFrontEnd::MultiPickNext(std::optional<std::vector<std::size_t>> rows) {
  multiPicks_.push_back(std::move(rows));
}
void ScriptedFrontEnd::OnModalNext(ModalScript script) { scripts_.push_back(std::move(script)); }
void ScriptedFrontEnd::OnModal(const std::string& formName, ModalScript script) {
  // Registering a form name again replaces its script. Unlike a queued script, this one serves
  // every later showing that finds the queue empty.
  byForm_[formName] = std::move(script);
}

std::string ScriptedFrontEnd::LogText() const {
  std::string out;
  for (const std::string& l : log_) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

std::vector<std::string> ScriptedFrontEnd::LogLines(const std::string& prefix) const {
  std::vector<std::string> out;
  // A line shorter than the prefix compares unequal and is skipped; an empty prefix matches every
  // line.
  for (const std::string& l : log_)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

void ScriptedFrontEnd::RunModal(Form& form) {
  log_.push_back("modal(" + form.Name() + ",shown)");
  ModalScript script;
  if (!scripts_.empty()) {
    // Taken off the queue before it runs, so a form opened from within the script gets the next
    // queued script and not this one again.
    script = std::move(scripts_.front());
    scripts_.pop_front();
  } else if (auto it = byForm_.find(form.Name()); it != byForm_.end()) {
    // Copied, not moved: the entry stays usable for the next showing, and the script may
    // re-register its own form while it runs.
    script = it->second;
  }
  // With neither a queued nor a registered script the form is simply closed below.
  if (script) script(form);
  if (!form.ModalEnded()) {
    form.Close();
    if (!form.ModalEnded()) form.AbandonModal();
  }
  log_.push_back("modal(" + form.Name() + ",closed)");
}

void ScriptedFrontEnd::FormShown(Form&) {}
void ScriptedFrontEnd::FormClosed(Form&) {}

ModalResult ScriptedFrontEnd::MessageDialog(const MessageDialogRequest& request) {
  dialogs_.push_back(request);
  log_.push_back(std::string("dialog(") + MsgDlgTypeName(request.type) + ",\"" + request.text + "\")");
  if (!answers_.empty()) {
    ModalResult r = answers_.front();
    answers_.pop_front();
    return r;
  }
  return request.buttons.empty() ? mrOk : MsgDlgBtnResult(request.buttons.front());
}

int ScriptedFrontEnd::MessageBox(const std::string& text, const std::string& caption, int flags) {
  log_.push_back("messagebox(\"" + caption + "\",\"" + text + "\"," + std::to_string(flags) + ")");
  if (!answers_.empty()) {
    ModalResult r = answers_.front();
    answers_.pop_front();
    // Tests queue a ModalResult for both kinds of dialog; here it is turned into the ID that
    // message box callers expect.
    return MessageBoxId(r);
  }
  // Flags whose buttons include OK give IDOK, other flags IDYES.
  return MessageBoxButtons(flags).Has(mbOK) ? IDOK : IDYES;
}

void ScriptedFrontEnd::ShowMessage(MsgDlgType type, const std::string& text) {
  log_.push_back(std::string("message(") + MsgDlgTypeName(type) + ",\"" + text + "\")");
}

std::optional<std::size_t> ScriptedFrontEnd::PickList(const PickListRequest& request) {
  pickLists_.push_back(request);
  log_.push_back("picklist(\"" + request.title + "\"," + std::to_string(request.rows.size()) + ")");
  // An empty queue cancels, and so does a queued nullopt, but the latter is used up. A queued row
  // is returned as it is, not compared with request.rows.size().
  if (picks_.empty()) return std::nullopt;
  auto r = picks_.front();
  picks_.pop_front();
  return r;
}

std::optional<std::vector<std::size_t>> ScriptedFrontEnd::MultiPickList(const PickListRequest& request) {
  pickLists_.push_back(request);
  log_.push_back("multipick(\"" + request.title + "\"," + std::to_string(request.rows.size()) + ")");
  if (multiPicks_.empty()) return std::nullopt;
  auto r = multiPicks_.front();
  multiPicks_.pop_front();
  return r;
}

void ScriptedFrontEnd::ShowProgress(int kind, const std::string& text) {
  progress_ = true;
  log_.push_back("progress(" + std::to_string(kind) + ",\"" + text + "\")");
}

void ScriptedFrontEnd::HideProgress() {
  progress_ = false;
  log_.push_back("progress(hide)");
}

void ScriptedFrontEnd::SetCursor(Cursor cursor) {
  cursor_ = cursor;
  log_.push_back(std::string("cursor(") + CursorName(cursor) + ")");
}

std::optional<std::string> ScriptedFrontEnd::InputQuery(const InputRequest& request) {
  log_.push_back("input(\"" + request.caption + "\",\"" + request.prompt + "\")");
  if (inputs_.empty()) return std::nullopt;
  auto next = std::move(inputs_.front());
  inputs_.pop_front();
  return next;
}

std::optional<std::string> ScriptedFrontEnd::FileDialog(const FileDialogRequest& request) {
  log_.push_back(std::string("filedialog(") + (request.mode == FileDialogRequest::Mode::Save ? "save" : "open") +
                 ",\"" + request.title + "\")");
  if (files_.empty()) return std::nullopt;
  auto next = std::move(files_.front());
  files_.pop_front();
  return next;
}

}  // namespace platform::ui
