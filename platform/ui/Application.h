#pragma once
// Application: the one application object. It owns the forms, keeps the
// main and the active form, the screen cursor and the front end, shows
// message dialogs, and runs every user action through one dispatcher.
//
// Dispatch(action) runs a user action (a key, a click, a focus move, a grid
// edit, a driver command, a form's create or activate handler). It
// swallows Abort (the silent abort) and sends any other exception to
// ShowException, the standard error report; it returns whether the action
// completed without an exception. Released forms (caFree) are destroyed
// when the outermost Dispatch returns.
//
// Single-threaded: everything runs on the user-interface thread.
//
// Forms whose classes live in a loaded package must be destroyed (Reset or
// FreeForm) before that package is unloaded: their code goes with it.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Form.h"
#include "platform/ui/FrontEnd.h"
#include "platform/ui/Timers.h"
#include "platform/ui/UiTypes.h"

namespace platform::ui {

class Application {
 public:
  static Application& Instance();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Not owned. Replacing a front end is allowed (tests); nullptr clears.
  void SetFrontEnd(FrontEnd* frontEnd) { frontEnd_ = frontEnd; }
  // Throws UiError when none is set.
  FrontEnd& GetFrontEnd() const;
  bool HasFrontEnd() const { return frontEnd_ != nullptr; }

  // Constructs T(args...), takes ownership, runs its OnCreate through the
  // dispatcher (a failing set-up is reported and the creation completes)
  // and returns it. The first form created becomes MainForm.
  template <class T, class... Args>
  T* CreateForm(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    AdoptForm(std::move(owned));
    return raw;
  }
  // Forms in creation order.
  std::vector<Form*> Forms() const;
  Form* FindForm(const std::string& name) const;
  // Destroys a form now. REQUIRES: not shown, none of its handlers running.
  void FreeForm(Form* form);
  // Destroys the form once no dispatched action is running.
  void ReleaseForm(Form* form);
  // Destroys every released form now (the dispatcher does it by itself).
  void CollectReleased();
  // Destroys every form, resets main/active form and cursor (tests).
  void Reset();

  Form* MainForm() const { return mainForm_; }
  void SetMainForm(Form* form) { mainForm_ = form; }
  // The topmost shown form; nullptr when none is shown.
  Form* ActiveForm() const;
  // Shown forms, bottom to top.
  const std::vector<Form*>& ShownForms() const { return shown_; }

  Cursor GetCursor() const { return cursor_; }
  void SetCursor(Cursor cursor);

  // The timers that the front ends run (Timers.h).
  Timers& GetTimers() { return timers_; }

  // The dispatcher (see the header comment).
  bool Dispatch(const std::function<void()>& action);
  int DispatchDepth() const { return depth_; }

  // The standard error report: an error message with the exception's text.
  void ShowException(const std::exception& e);

  // Message dialog with the caption of its type and the given buttons;
  // returns the result of the button pressed.
  ModalResult MessageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext = 0);
  // The same with the button that Enter presses (the first one when
  // `defaultButton` is not among the buttons): a question whose yes
  // destroys data answers no to a hasty Enter.
  ModalResult MessageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext,
                         MsgDlgBtn defaultButton);
  // Message box; returns IDOK, IDCANCEL, IDYES or IDNO.
  int MessageBox(const std::string& text, const std::string& caption, int flags);
  // A message with only OK, acknowledged at once.
  void ShowMessage(MsgDlgType type, const std::string& text);
  std::optional<std::size_t> PickList(const PickListRequest& request);
  std::optional<std::vector<std::size_t>> MultiPickList(const PickListRequest& request);
  // A one-line input dialog; nullopt when cancelled.
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& text = "");
  // A file dialog; nullopt when cancelled.
  std::optional<std::string> FileDialog(const FileDialogRequest& request);
  void ShowProgress(int kind, const std::string& text);
  void HideProgress();
  bool ProgressShown() const { return progressShown_; }
  // The front end's clipboard (plain text); without a front end, one of
  // the application's own.
  std::string ClipboardText() const;
  void SetClipboardText(const std::string& text);

  // Runs a modal interaction with the front end: the active form hears
  // OnDeactivate before and, when it is still shown, OnActivate after
  // (through the dispatcher). messageLike: a dialog or pick list (the
  // form's ActivateAfterMessages decides), not another form.
  template <class R>
  R RunModalInteraction(bool messageLike, const std::function<R()>& interaction);

  // Closes every shown form, topmost first, whatever their OnClose says
  // (end of the driver's input).
  void CloseAll();

 private:
  friend class Form;
  Application() = default;
  void AdoptForm(std::unique_ptr<Form> form);
  void PushShown(Form* form);
  void RemoveShown(Form* form);
  Form* BeforeModal(bool messageLike);
  void AfterModal(Form* form, bool messageLike);

  FrontEnd* frontEnd_ = nullptr;
  // Before the forms: a status line destroyed with them stops its timer.
  Timers timers_;
  std::vector<std::unique_ptr<Form>> forms_;
  std::vector<Form*> shown_;
  std::vector<Form*> released_;
  Form* mainForm_ = nullptr;
  Cursor cursor_ = Cursor::Default;
  int depth_ = 0;
  bool progressShown_ = false;
  std::string clipboard_;
};

// Shorthand for Application::Instance().
inline Application& app() { return Application::Instance(); }

template <class R>
R Application::RunModalInteraction(bool messageLike, const std::function<R()>& interaction) {
  Form* form = BeforeModal(messageLike);
  struct Reactivate {
    Application* self;
    Form* form;
    bool messageLike;
    ~Reactivate() { self->AfterModal(form, messageLike); }
  } reactivate{this, form, messageLike};
  return interaction();
}

}  // namespace platform::ui
