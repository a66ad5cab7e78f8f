/*
 * Keeps the forms and the stack of shown ones, and puts the front end's dialogs behind a common
 * modal bracket. User actions go through Dispatch, which turns exceptions into a report and a
 * false result and counts nesting, so that released forms are destroyed only when the outermost
 * action ends. Dialog calls go through RunModalInteraction, which calls BeforeModal and AfterModal
 * around the front end's answer to deactivate and reactivate the active form. The last entry of
 * shown_ is the active form; shown_ and released_ hold plain pointers into forms_, so FreeForm
 * clears them before the form dies.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/Abort.h"
#include "platform/ui/UiError.h"

namespace platform::ui {

Application& Application::Instance() {
  static Application instance;
  return instance;
}

FrontEnd& Application::GetFrontEnd() const {
  if (!frontEnd_) throw UiError("No front end is set");
  return *frontEnd_;
}

void Application::AdoptForm(std::unique_ptr<Form> form) {
  Form* f = form.get();
  // Registered before OnCreate runs, so the handler already finds the form in Forms() and as
  // MainForm if it is the first. An exception in OnCreate does not undo this.
  forms_.push_back(std::move(form));
  if (!mainForm_) mainForm_ = f;
  Dispatch([f] {
    if (f->OnCreate) f->OnCreate(*f);
  });
}

std::vector<Form*> Application::Forms() const {
  std::vector<Form*> out;
  for (const auto& f : forms_) out.push_back(f.get());
  return out;
}

Form* Application::FindForm(const std::string& name) const {
  for (const auto& f : forms_)
    if (f->Name() == name) return f.get();
  return nullptr;
}

void Application::FreeForm(Form* form) {
  auto it = std::find_if(forms_.begin(), forms_.end(), [form](const auto& p) { return p.get() == form; });
  // A pointer that is not in forms_ is ignored; it is compared but not dereferenced.
  if (it == forms_.end()) return;
  shown_.erase(std::remove(shown_.begin(), shown_.end(), form), shown_.end());
  released_.erase(std::remove(released_.begin(), released_.end(), form), released_.end());
  if (form->OnDestroy) {
    // A failing OnDestroy is reported, or silent for Abort, and the destruction goes on.
    try {
      form->OnDestroy(*form);
    } catch (const Abort&) {
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }
  if (frontEnd_) frontEnd_->FormDestroyed(*form);
  if (mainForm_ == form) mainForm_ = nullptr;
  // Taken out of the list before it is destroyed, so code run by the form's destructor no longer
  // finds it in forms_.
  std::unique_ptr<Form> owned = std::move(*it);
  forms_.erase(it);
  owned.reset();
}

void Application::ReleaseForm(Form* form) {
  if (!form) return;
  form->released_ = true;
  // Queued once however often it is released. Outside a Dispatch it waits for the next outermost
  // one to end, or for CollectReleased.
  if (std::find(released_.begin(), released_.end(), form) == released_.end()) released_.push_back(form);
}

void Application::CollectReleased() {
  // A copy, because FreeForm erases from released_. A form still showing or with a nonzero
  // showDepth_ stays queued for a later collection.
  auto pending = released_;
  for (Form* f : pending)
    if (!f->Showing() && f->showDepth_ == 0) FreeForm(f);
}

// Destroys the newest form first and, unlike FreeForm, runs no OnDestroy. The front end, the
// timers and the clipboard text stay as they are.
void Application::Reset() {
  shown_.clear();
  released_.clear();
  while (!forms_.empty()) {
    Form* f = forms_.back().get();
    if (frontEnd_) frontEnd_->FormDestroyed(*f);
    forms_.pop_back();
  }
  mainForm_ = nullptr;
  cursor_ = Cursor::Default;
  depth_ = 0;
  progressShown_ = false;
}

Form* Application::ActiveForm() const { return shown_.empty() ? nullptr : shown_.back(); }

void Application::PushShown(Form* form) {
  // A form already in the stack moves to the top: showing A in [A, B, C] deactivates C and gives
  // [B, C, A]. Activating the form is not done here.
  if (Form* top = ActiveForm(); top && top != form) top->Deactivate();
  shown_.erase(std::remove(shown_.begin(), shown_.end(), form), shown_.end());
  shown_.push_back(form);
}

void Application::RemoveShown(Form* form) {
  // Must be read before the erase. Removing A from [A, B] leaves B active and undisturbed;
  // removing B activates A.
  bool wasTop = ActiveForm() == form;
  shown_.erase(std::remove(shown_.begin(), shown_.end(), form), shown_.end());
  if (wasTop)
    if (Form* top = ActiveForm()) top->Activate();
}

void Application::SetCursor(Cursor cursor) {
  cursor_ = cursor;
  if (frontEnd_) frontEnd_->SetCursor(cursor);
}

bool Application::Dispatch(const std::function<void()>& action) {
  ++depth_;
  // Runs after the catch blocks too, so the error report is still shown inside the action and
  // released forms outlive it. A nested Dispatch takes depth_ from 2 to 1 and collects nothing.
  struct Leave {
    Application* app;
    ~Leave() {
      if (--app->depth_ == 0 && !app->released_.empty()) app->CollectReleased();
    }
  } leave{this};
  try {
    action();
    return true;
  } catch (const Abort&) {
    return false;
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  } catch (...) {
    ShowMessage(mtError, "Erro inesperado.");
    return false;
  }
}

void Application::ShowException(const std::exception& e) {
  if (!frontEnd_) {
    std::fprintf(stderr, "%s\n", e.what());
    return;
  }
  ShowMessage(mtError, e.what());
}

Form* Application::BeforeModal(bool messageLike) {
  Form* f = ActiveForm();
  // A form that ignores messages is not deactivated for a message-like interaction; AfterModal
  // applies the same test, which keeps the two calls paired.
  if (f && (!messageLike || f->ActivateAfterMessages())) f->Deactivate();
  return f;
}

void Application::AfterModal(Form* form, bool messageLike) {
  // The pointer is compared before it is used: the form may have been closed or destroyed
  // meanwhile, or another may now be on top.
  if (!form || ActiveForm() != form) return;
  if (messageLike && !form->ActivateAfterMessages()) return;
  // Called from Reactivate's destructor, where an escaping exception would terminate the program.
  try {
    form->Activate();
  } catch (...) {
    // Activation runs in the dispatcher; only a failing error report gets here.
  }
}

ModalResult Application::MessageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons,
                                    int helpContext) {
  return MessageDlg(text, type, buttons, helpContext, buttons.Empty() ? mbOK : buttons.List().front());
}

ModalResult Application::MessageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext,
                                    MsgDlgBtn defaultButton) {
  MessageDialogRequest request;
  request.defaultButton = defaultButton;
  request.type = type;
  request.caption = MsgDlgTypeCaption(type);
  request.text = text;
  request.buttons = buttons.Empty() ? std::vector<MsgDlgBtn>{mbOK} : buttons.List();
  request.helpContext = helpContext;
  // Fetched before the modal bracket, so a missing front end throws before the active form is
  // deactivated.
  FrontEnd& fe = GetFrontEnd();
  return RunModalInteraction<ModalResult>(true, [&] { return fe.MessageDialog(request); });
}

int Application::MessageBox(const std::string& text, const std::string& caption, int flags) {
  FrontEnd& fe = GetFrontEnd();
  return RunModalInteraction<int>(true, [&] { return fe.MessageBox(text, caption, flags); });
}

void Application::ShowMessage(MsgDlgType type, const std::string& text) {
  if (!frontEnd_) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  FrontEnd& fe = *frontEnd_;
  RunModalInteraction<int>(true, [&] {
    fe.ShowMessage(type, text);
    return 0;
  });
}

std::optional<std::string> Application::InputQuery(const std::string& caption, const std::string& prompt,
                                                   const std::string& text) {
  FrontEnd& fe = GetFrontEnd();
  InputRequest request{caption, prompt, text};
  return RunModalInteraction<std::optional<std::string>>(true, [&] { return fe.InputQuery(request); });
}

std::optional<std::string> Application::FileDialog(const FileDialogRequest& request) {
  FrontEnd& fe = GetFrontEnd();
  return RunModalInteraction<std::optional<std::string>>(true, [&] { return fe.FileDialog(request); });
}

std::optional<std::size_t> Application::PickList(const PickListRequest& request) {
  FrontEnd& fe = GetFrontEnd();
  auto r = RunModalInteraction<std::optional<std::size_t>>(true, [&] { return fe.PickList(request); });
  // An index beyond the rows counts as cancelled: with 3 rows, answer 3 gives nullopt.
  if (r && *r >= request.rows.size()) return std::nullopt;
  return r;
}

std::optional<std::vector<std::size_t>> Application::MultiPickList(const PickListRequest& request) {
  FrontEnd& fe = GetFrontEnd();
  PickListRequest req = request;
  req.multi = true;
  auto r = RunModalInteraction<std::optional<std::vector<std::size_t>>>(true, [&] { return fe.MultiPickList(req); });
  if (!r) return r;
  // Drops invalid indexes, sorts and removes repeats: with 4 rows, {3, 1, 3, 9} becomes {1, 3}. If
  // none is left the result is an empty list, while nullopt still means cancelled.
  std::vector<std::size_t> rows;
  for (std::size_t i : *r)
    if (i < request.rows.size()) rows.push_back(i);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void Application::ShowProgress(int kind, const std::string& text) {
  progressShown_ = true;
  if (frontEnd_) frontEnd_->ShowProgress(kind, text);
}

void Application::HideProgress() {
  progressShown_ = false;
  if (frontEnd_) frontEnd_->HideProgress();
}

void Application::CloseAll() {
  // A copy, so forms leaving shown_ while they close do not disturb the loop. A modal form is told
  // to abandon its run; another is hidden here once RunClose returns true.
  auto shown = shown_;
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    Form* f = *it;
    if (f->IsModal()) f->AbandonModal();
    else if (f->RunClose(Form::CloseMode::Force)) f->HideCommon();
  }
}

std::string Application::ClipboardText() const { return frontEnd_ ? frontEnd_->ClipboardText() : clipboard_; }

void Application::SetClipboardText(const std::string& text) {
  // Text kept in clipboard_ is not handed to a front end set later.
  if (frontEnd_) frontEnd_->SetClipboardText(text);
  else clipboard_ = text;
}

}  // namespace platform::ui
