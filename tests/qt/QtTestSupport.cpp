/*
 * Drives Qt windows on a private X display, even while a modal loop blocks the test's own call.
 * The environment starts the display, then the front end; if the display fails, the reason is kept
 * and the fixture skips its tests. Steps given to WhenReady sit in one shared list and are
 * repeated by single-shot timers, so they run inside whichever event loop is active. Clearing that
 * list at the end of a test stops them.
 */
#include "QtTestSupport.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "XvfbDisplay.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/ui/Application.h"

namespace qttest {

namespace {

struct Globals {
  XvfbDisplay display;
  std::unique_ptr<frontends::qt::QtFrontEnd> frontEnd;
  std::string skipReason;
  // Qt needs argc and argv to stay valid as long as the application object lives, so they are kept
  // here and not on a stack.
  int argc = 1;
  char arg0[16] = "test_qt";
  char* argv[2] = {arg0, nullptr};
};

Globals& G() {
  static Globals g;
  return g;
}

// A step that WhenReady repeats. The waiters are owned here and dropped when
// a test ends, so steps of an earlier test (which may refer to its locals)
// stop; the timers hold only weak references, so a timer still pending when
// the application ends leaves nothing behind.
struct Waiter {
  std::string what;
  std::function<bool()> step;
  int timeoutMs = 0;
  QElapsedTimer timer;
};

std::vector<std::shared_ptr<Waiter>>& Waiters() {
  static std::vector<std::shared_ptr<Waiter>> waiters;
  return waiters;
}

void Forget(const std::shared_ptr<Waiter>& w) { std::erase(Waiters(), w); }

void Tick(const std::weak_ptr<Waiter>& weak);

void Schedule(const std::weak_ptr<Waiter>& weak, int delayMs) {
  // With the application as context object, Qt drops the pending call when the application is
  // destroyed.
  QTimer::singleShot(delayMs, QCoreApplication::instance(), [weak] { Tick(weak); });
}

void Tick(const std::weak_ptr<Waiter>& weak) {
  // This strong copy keeps the waiter alive through its own step, which may call WhenReady and
  // grow the list.
  std::shared_ptr<Waiter> w = weak.lock();
  if (!w) return;
  // Never act while the progress window waits for its paint: the model
  // is inside an action then.
  if (FrontEnd() && FrontEnd()->ProgressVisible()) {
    Schedule(weak, 20);
    return;
  }
  // The step is tried before the clock is read, so a condition met late still passes. Time spent
  // behind the progress window counts towards the timeout.
  if (w->step()) {
    Forget(w);
    return;
  }
  if (w->timer.elapsed() > w->timeoutMs) {
    ADD_FAILURE() << "timed out waiting for: " << w->what;
    Forget(w);
    return;
  }
  Schedule(weak, 20);
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Globals& g = G();
    if (!g.display.Start()) {
      g.skipReason = g.display.Error();
      return;
    }
    ::setenv("DISPLAY", g.display.Name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SESSION_MANAGER");
    // Qt reads the platform and display settings while the application object is built, so the
    // environment has to be set before this.
    g.frontEnd = std::make_unique<frontends::qt::QtFrontEnd>(g.argc, g.argv);
  }
  // Undoes SetUp from the user inwards: the steps first, then the application's hold on the front
  // end, then the front end, and last the display it is a client of.
  void TearDown() override {
    Globals& g = G();
    Waiters().clear();
    platform::ui::app().Reset();
    platform::ui::app().SetFrontEnd(nullptr);
    g.frontEnd.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g.display.Stop();
  }
};

}  // namespace

frontends::qt::QtFrontEnd* FrontEnd() { return G().frontEnd.get(); }
const std::string& DisplayName() { return G().display.Name(); }
const std::string& SkipReason() { return G().skipReason; }

// GoogleTest takes ownership of the environment and deletes it.
void RegisterEnvironment() { ::testing::AddGlobalTestEnvironment(new QtEnvironment); }

void QtFixture::SetUp() {
  if (!FrontEnd()) GTEST_SKIP() << "no X display for the Qt tests: " << SkipReason();
  platform::ui::app().Reset();
  platform::ui::app().SetFrontEnd(FrontEnd());
}

void QtFixture::TearDown() {
  Waiters().clear();
  if (!FrontEnd()) return;
  platform::ui::app().CloseAll();
  platform::ui::app().Reset();
  Pump(10);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents leaves objects released with deleteLater pending, so their deletion is sent
    // here. The loop makes at least one pass, even for 0 ms.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  } while (t.elapsed() < ms);
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void Later(const std::function<void()>& action, int delayMs) {
  QTimer::singleShot(delayMs, QCoreApplication::instance(), action);
}

void WhenReady(const std::string& what, const std::function<bool()>& step, int timeoutMs) {
  auto w = std::make_shared<Waiter>();
  w->what = what;
  w->step = step;
  w->timeoutMs = timeoutMs;
  w->timer.start();
  Waiters().push_back(w);
  Schedule(w, 0);
}

QWidget* ActiveMessageBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

std::string MessageBoxText(QWidget* box) {
  auto* m = qobject_cast<QMessageBox*>(box);
  return m ? m->text().toStdString() : std::string();
}

std::string MessageBoxButtons(QWidget* box) {
  auto* m = qobject_cast<QMessageBox*>(box);
  if (!m) return "";
  std::string out;
  for (QAbstractButton* b : m->buttons()) {
    if (!out.empty()) out += '|';
    out += b->text().toStdString();
  }
  return out;
}

bool ClickMessageBoxButton(QWidget* box, const QString& caption) {
  auto* m = qobject_cast<QMessageBox*>(box);
  if (!m) return false;
  for (QAbstractButton* b : m->buttons()) {
    if (b->text() == caption) {
      // The click runs its handlers at once and may end the box's modal loop, so the buttons are
      // not touched again after it.
      b->click();
      return true;
    }
  }
  return false;
}

void AnswerMessageBox(const QString& caption, std::string* text, std::string* buttons) {
  // The step runs after this function has returned, so text and buttons must stay valid until the
  // box is answered or the test ends. A box without the caption is read again on each tick until
  // the timeout reports it.
  WhenReady("a message box to answer " + caption.toStdString(), [caption, text, buttons] {
    QWidget* box = ActiveMessageBox();
    if (!box || !box->isVisible()) return false;
    if (text) *text = MessageBoxText(box);
    if (buttons) *buttons = MessageBoxButtons(box);
    return ClickMessageBoxButton(box, caption);
  });
}

std::string ScreenshotDir() {
  std::string dir = BRV_QT_SCREENSHOT_DIR;
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

std::string SaveScreenshot(QWidget& window, const std::string& name) {
  const std::string path = ScreenshotDir() + "/" + name + ".png";
  QPixmap shot = window.grab();
  return shot.save(QString::fromStdString(path), "PNG") ? path : std::string();
}

}  // namespace qttest
