/*
 * Runs the platform's forms and dialogs on Qt. Each form gets one FormWindow, kept in windows_
 * from its first use until the form is destroyed; closing only hides it. User input enters through
 * Deliver, which runs it, deals with exceptions and calls AfterInput to settle focus, dialog
 * placement and the innermost modal loop. RunModal and AfterInput share the stack loops_: one
 * pushes an event loop and waits in it, the other ends it once the form's modal state has ended.
 * Dialogs are opened over the active form's window if that is visible.
 */
#include "frontends/qt/QtFrontEnd.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWindow>
#include <stdexcept>

#include "frontends/qt/DialogPlacement.h"
#include "frontends/qt/DisplayProbe.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/InputDialogs.h"
#include "frontends/qt/MessageBoxes.h"
#include "frontends/qt/Palette.h"
#include "frontends/qt/PickListDialog.h"
#include "frontends/qt/ProgressWindow.h"
#include "frontends/qt/TimerPump.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/UiError.h"

namespace frontends::qt {

using platform::ui::Form;

QtFrontEnd::QtFrontEnd(int& argc, char** argv) {
  // Menus stay in their form's window (FormWindow turns the native bar off);
  // without this each menu bar would first ask the session bus for a global
  // menu service it never uses.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  // An application object that already exists is used but not owned, so it outlives this front
  // end.
  if (!QApplication::instance()) ownedApp_ = std::make_unique<QApplication>(argc, argv);
  // Qt's own texts (a file dialog's buttons, a line edit's context menu)
  // in the screen's language, where the translations are installed.
  static QTranslator qtTexts;
  // The translator is static and filled once, so a second front end in the process does not
  // install it again. If loading fails, Qt keeps its built-in texts.
  if (qtTexts.isEmpty() && qtTexts.load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtTexts);
  // Forms hide and show their windows; hiding the last one must not end the application.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
  timers_ = std::make_unique<TimerPump>(*this);
}

// The windows go here in the body, while an owned QApplication still exists, because members are
// destroyed only afterwards.
QtFrontEnd::~QtFrontEnd() {
  timers_.reset();
  // Unregisters only itself: a front end set in its place stays.
  if (platform::ui::app().HasFrontEnd() && &platform::ui::app().GetFrontEnd() == this)
    platform::ui::app().SetFrontEnd(nullptr);
  for (auto& [form, window] : windows_) {
    if (!window) continue;
    window->Detach();
    delete window;
  }
  windows_.clear();
  delete progress_;
  if (waitCursor_) QApplication::restoreOverrideCursor();
}

FormWindow* QtFrontEnd::WindowOf(const Form& form) const {
  auto it = windows_.find(&form);
  return it == windows_.end() ? nullptr : it->second;
}

FormWindow& QtFrontEnd::EnsureWindow(Form& form) {
  if (FormWindow* w = WindowOf(form)) return *w;
  auto* w = new FormWindow(*this, form);
  windows_[&form] = w;
  return *w;
}

// Gives nullptr when no form is active or its window is hidden; a dialog then opens without a
// parent.
QWidget* QtFrontEnd::DialogParent() const {
  Form* active = platform::ui::app().ActiveForm();
  if (!active) return nullptr;
  FormWindow* w = WindowOf(*active);
  return w && w->isVisible() ? w : nullptr;
}

// A dismissed progress window stays on screen until the event loop runs again, so being visible is
// not enough; it must also be held.
bool QtFrontEnd::ProgressVisible() const { return progress_ && progress_->isVisible() && progress_->Held(); }

// --- Forms -------------------------------------------------------------------

void QtFrontEnd::FormShown(Form& form) {
  FormWindow& window = EnsureWindow(form);
  // Over the form below it: window managers keep it on top and centre it.
  const auto& shown = platform::ui::app().ShownForms();
  // The last shown form is the one on top, so the one before it is below; a single form has none.
  FormWindow* below = shown.size() >= 2 ? WindowOf(*shown[shown.size() - 2]) : nullptr;
  if (below && below != &window && below->isVisible()) {
    // Asking for the id makes Qt create the native window, without which windowHandle() is null
    // and no transient parent can be set.
    window.winId();
    if (window.windowHandle() && below->windowHandle())
      window.windowHandle()->setTransientParent(below->windowHandle());
  }
  window.ShowForm(form.IsModal() ? FormWindow::Modality::Modal : FormWindow::Modality::NonModal);
  KeepDialogClear();
}

void QtFrontEnd::FormClosed(Form& form) {
  if (FormWindow* w = WindowOf(form)) w->HideForm();
}

void QtFrontEnd::FormDestroyed(Form& form) {
  auto it = windows_.find(&form);
  if (it == windows_.end()) return;
  FormWindow* w = it->second;
  // Taken out of the map first, so WindowOf no longer finds the window while it is being detached.
  windows_.erase(it);
  w->Detach();
  w->hide();
  // Deleted later because the form may be destroyed from within an event this window is still
  // handling.
  w->deleteLater();
}

void QtFrontEnd::RunModal(Form& form) {
  FormWindow& window = EnsureWindow(form);
  if (!window.isVisible()) window.ShowForm(FormWindow::Modality::Modal);
  // The form may have ended while it was being shown. A loop started now would have missed its
  // quit and would wait for another input.
  if (form.ModalEnded()) return;
  QEventLoop loop;
  // From here AfterInput can end the loop. A modal form opened from this one pushes its own entry
  // on top and pops it before control returns here.
  loops_.push_back({&form, &loop});
  loop.exec(QEventLoop::DialogExec);
  loops_.pop_back();
  // The loop also ends when the application quits: the form closes then.
  if (!form.ModalEnded()) form.AbandonModal();
}

// Runs one piece of user input and settles the state afterwards, also when the input was refused
// or failed. The bool it returns is not used.
void QtFrontEnd::Deliver(const std::function<bool()>& input) {
  try {
    input();
  } catch (const platform::ui::InputRefused&) {
    QApplication::beep();
  } catch (const std::exception& e) {
    // UserInput runs handlers inside the dispatcher; only a failure of the
    // input layer itself gets here.
    platform::ui::app().ShowException(e);
  }
  AfterInput();
}

void QtFrontEnd::AfterInput() {
  for (auto& [form, window] : windows_)
    if (window->isVisible()) window->SyncFocus();
  KeepDialogClear();
  if (loops_.empty()) return;
  // Only the innermost loop is asked to quit: an outer exec() cannot return before the inner one
  // has.
  ModalLoop top = loops_.back();
  if (top.form->ModalEnded()) top.loop->quit();
}

// A dialog form on top (a find dialog) keeps clear of the row the form
// under it is on: when it opens and after every input (each find moves the
// row).
void QtFrontEnd::KeepDialogClear() {
  const auto& shown = platform::ui::app().ShownForms();
  // Needs a form below and a dialog border on top; with one form there is no row to keep clear of.
  if (shown.size() < 2 || shown.back()->GetBorderStyle() != platform::ui::bsDialog) return;
  FormWindow* top = WindowOf(*shown.back());
  FormWindow* below = WindowOf(*shown[shown.size() - 2]);
  if (top && below && top->isVisible() && below->isVisible()) KeepGridRowInSight(*top, *below);
}

// --- Dialogs -----------------------------------------------------------------

platform::ui::ModalResult QtFrontEnd::MessageDialog(const platform::ui::MessageDialogRequest& request) {
  return RunMessageDialog(DialogParent(), request);
}

int QtFrontEnd::MessageBox(const std::string& text, const std::string& caption, int flags) {
  return RunMessageBox(DialogParent(), text, caption, flags);
}

void QtFrontEnd::ShowMessage(platform::ui::MsgDlgType type, const std::string& text) {
  RunMessage(DialogParent(), type, text);
}

std::optional<std::size_t> QtFrontEnd::PickList(const platform::ui::PickListRequest& request) {
  // With no rows the list is not opened. The caller gets the same nullopt as for a cancel, after a
  // message if the request has a text for it.
  if (request.rows.empty()) {
    if (request.emptyText) RunMessage(DialogParent(), platform::ui::mtInformation, *request.emptyText);
    return std::nullopt;
  }
  PickListDialog dialog(request, DialogParent());
  auto rows = dialog.Run();
  if (!rows || rows->empty()) return std::nullopt;
  return rows->front();
}

std::optional<std::vector<std::size_t>> QtFrontEnd::MultiPickList(const platform::ui::PickListRequest& request) {
  if (request.rows.empty()) {
    if (request.emptyText) RunMessage(DialogParent(), platform::ui::mtInformation, *request.emptyText);
    return std::nullopt;
  }
  // Works on a copy, since the request is const and the dialog must mark rows whatever its multi
  // flag says.
  platform::ui::PickListRequest multi = request;
  multi.multi = true;
  PickListDialog dialog(multi, DialogParent());
  // An empty list means confirmed with nothing marked; nullopt means cancelled.
  return dialog.Run();
}

std::optional<std::string> QtFrontEnd::InputQuery(const platform::ui::InputRequest& request) {
  InputQueryDialog dialog(request, DialogParent());
  return dialog.Run();
}

std::optional<std::string> QtFrontEnd::FileDialog(const platform::ui::FileDialogRequest& request) {
  return RunFileDialog(DialogParent(), request);
}

void QtFrontEnd::ShowProgress(int kind, const std::string& text) {
  // Made at the first call and reused, so that calls in a row can share one appearance.
  if (!progress_) progress_ = new ProgressWindow([this](const QKeyEvent& key) { RedirectKey(key); });
  progress_->Present(DialogParent(), kind, ToQString(text));
}

// The window that takes the keys now: the innermost modal window (a form
// shown modally, a message box), else the active form's.
void QtFrontEnd::RedirectKey(const QKeyEvent& key) {
  QWidget* target = QApplication::activeModalWidget();
  if (!target) target = DialogParent();
  // Without a visible target window the key is dropped.
  QWindow* window = target && target->isVisible() ? target->windowHandle() : nullptr;
  if (!window) return;
  // The copy keeps the native codes and the repeat state. It is sent to the QWindow rather than to
  // a widget, so Qt itself passes it on to the widget with the focus.
  QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
                 key.nativeModifiers(), key.text(), key.isAutoRepeat(), static_cast<quint16>(key.count()));
  QCoreApplication::sendEvent(window, &copy);
}

void QtFrontEnd::HideProgress() {
  if (progress_) progress_->Dismiss();
}

void QtFrontEnd::SetCursor(platform::ui::Cursor cursor) {
  const bool wait = cursor == platform::ui::Cursor::Hourglass;
  // Qt stacks override cursors, so only a change may push or pop one. Two Hourglass calls push
  // once, and the next other cursor takes that one off.
  if (wait == waitCursor_) return;
  waitCursor_ = wait;
  if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

std::string QtFrontEnd::ClipboardText() { return FromQString(QGuiApplication::clipboard()->text()); }

void QtFrontEnd::SetClipboardText(const std::string& text) { QGuiApplication::clipboard()->setText(ToQString(text)); }

std::unique_ptr<platform::ui::FrontEnd> MakeQtFrontEnd(int& argc, char** argv) {
  std::string why;
  // Checked beforehand because QApplication ends the process when it cannot open a display; here
  // the caller gets an exception with the reason. An existing application makes the check
  // needless.
  if (!QApplication::instance() && !DisplayReachable(&why)) throw std::runtime_error("Qt front end: " + why);
  return std::make_unique<QtFrontEnd>(argc, argv);
}

}  // namespace frontends::qt

namespace frontends::qt {

void RunEntry(const std::function<void()>& body) {
  // Events already waiting are handled before the body starts.
  QCoreApplication::processEvents();
  body();
}

}  // namespace frontends::qt

// C linkage keeps the name unmangled, so it can be looked up by that name. The table is static:
// the pointer stays good while this code is loaded and is not the caller's to free.
extern "C" const frontends::qt::EntryPoints* brv_qt_entry_points() {
  static const frontends::qt::EntryPoints points{&frontends::qt::MakeQtFrontEnd, &frontends::qt::RunEntry};
  return &points;
}
