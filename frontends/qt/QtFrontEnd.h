#pragma once
// QtFrontEnd: the platform's FrontEnd shown in real Qt Widgets windows.
//
//   auto fe = frontends::qt::MakeQtFrontEnd(argc, argv);   // creates the QApplication
//   platform::ui::app().SetFrontEnd(fe.get());
//   ... call a package entry; Form::ShowModal runs a nested Qt event loop ...
//
// Qt does not own the program's flow: every modal form runs its own nested
// event loop inside RunModal, so the host calls entries as it does with the
// driver. Each user input is delivered through platform::ui::UserInput (the
// one dispatcher), then the windows are settled: Qt's focus follows the
// model and the modal loop ends when Form::ModalEnded() says so.
//
// Message dialogs and boxes show Portuguese buttons ("Sim", "Não", "OK",
// "Cancelar"); pick lists have a filter box; the input dialog asks for one
// line ("OK" / "Cancelar"); file dialogs are Qt's own, not the desktop's;
// the progress window is a busy window painted before the server call
// starts (calls are synchronous on this thread); it never takes the
// keyboard focus, so keys typed during a call wait in the queue and reach
// the window that had the focus, in order, when the call returns.
//
// This header includes no Qt header, so brv-host builds against it without
// Qt's include paths.
//
// Diagnostics: with the environment variable BRV_QT_PAINT_LOG set (to any
// value), the front end writes "painted <form name>" on stderr the first time
// each form window is painted after being shown (start-up measurements).

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/ui/FrontEnd.h"

class QApplication;
class QEventLoop;
class QKeyEvent;
class QWidget;

namespace frontends::qt {

class FormWindow;
class ProgressWindow;
class TimerPump;

class QtFrontEnd : public platform::ui::FrontEnd {
 public:
  // Creates the QApplication when there is none yet (argc/argv must outlive
  // the front end, as Qt requires), else uses the existing one.
  QtFrontEnd(int& argc, char** argv);
  ~QtFrontEnd() override;

  // FrontEnd
  void RunModal(platform::ui::Form& form) override;
  void FormShown(platform::ui::Form& form) override;
  void FormClosed(platform::ui::Form& form) override;
  void FormDestroyed(platform::ui::Form& form) override;
  platform::ui::ModalResult MessageDialog(const platform::ui::MessageDialogRequest& request) override;
  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  void ShowMessage(platform::ui::MsgDlgType type, const std::string& text) override;
  std::optional<std::size_t> PickList(const platform::ui::PickListRequest& request) override;
  std::optional<std::vector<std::size_t>> MultiPickList(const platform::ui::PickListRequest& request) override;
  std::optional<std::string> InputQuery(const platform::ui::InputRequest& request) override;
  std::optional<std::string> FileDialog(const platform::ui::FileDialogRequest& request) override;
  void ShowProgress(int kind, const std::string& text) override;
  void HideProgress() override;
  void SetCursor(platform::ui::Cursor cursor) override;
  // The system clipboard (X: the CLIPBOARD selection), as plain text.
  std::string ClipboardText() override;
  void SetClipboardText(const std::string& text) override;

  // Runs one user input: a call of UserInput that returns whether the
  // action completed. An input the platform refuses (InputRefused: a
  // disabled control, a form that is not active) beeps and changes
  // nothing. Afterwards Qt's focus follows the model and the innermost
  // modal loop ends when its form's modal result is settled.
  void Deliver(const std::function<bool()>& input);
  // What Deliver does after an input; also after anything else that may
  // have moved the model (a tab click).
  void AfterInput();

  // The window of a form, or nullptr when it has none (yet).
  FormWindow* WindowOf(const platform::ui::Form& form) const;
  // The window dialogs are shown over: the active form's, else none.
  QWidget* DialogParent() const;
  // The progress window shows for a call still running (once the call is
  // over it may stay on screen until the event loop runs again).
  bool ProgressVisible() const;
  // Number of modal loops running (nested forms).
  int ModalDepth() const { return static_cast<int>(loops_.size()); }

 private:
  FormWindow& EnsureWindow(platform::ui::Form& form);
  void KeepDialogClear();
  // A key that reached the progress window goes where it would have gone
  // without it.
  void RedirectKey(const QKeyEvent& key);

  struct ModalLoop {
    platform::ui::Form* form;
    QEventLoop* loop;
  };
  std::unique_ptr<QApplication> ownedApp_;
  std::unordered_map<const platform::ui::Form*, FormWindow*> windows_;  // owned
  std::vector<ModalLoop> loops_;
  ProgressWindow* progress_ = nullptr;
  bool waitCursor_ = false;
  std::unique_ptr<TimerPump> timers_;
};

// The seam brv-host uses (host/README.md): a Qt front end for the program's
// arguments, and the call of an entry once Qt is ready. Modal forms run
// nested event loops, so RunEntry only lets Qt settle and calls body;
// body's exceptions pass through. MakeQtFrontEnd throws std::runtime_error
// when no display can be reached (Qt itself would end the process).
std::unique_ptr<platform::ui::FrontEnd> MakeQtFrontEnd(int& argc, char** argv);
void RunEntry(const std::function<void()>& body);

// The same two, found by name in the loaded library: brv-host loads this
// library (and Qt with it) only when it shows windows, so a host serving
// the driver does not map or relocate the toolkit at all.
struct EntryPoints {
  std::unique_ptr<platform::ui::FrontEnd> (*makeFrontEnd)(int& argc, char** argv);
  void (*runEntry)(const std::function<void()>& body);
};

}  // namespace frontends::qt

// The library's one lookup symbol (dlsym "brv_qt_entry_points").
extern "C" const frontends::qt::EntryPoints* brv_qt_entry_points();
