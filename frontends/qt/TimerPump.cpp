#include "frontends/qt/TimerPump.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>

#include "frontends/qt/QtFrontEnd.h"
#include "platform/ui/Application.h"

namespace frontends::qt {

namespace {
// How often it looks when nothing is due: a timer started between two
// looks waits at most this long beyond its time.
constexpr int kLookMs = 200;
}  // namespace

TimerPump::TimerPump(QtFrontEnd& frontEnd) : frontEnd_(frontEnd) {
  timer_.setSingleShot(false);
  timer_.setInterval(kLookMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Run(); });
  timer_.start();
}

void TimerPump::Run() {
  auto& timers = platform::ui::app().GetTimers();
  const auto next = timers.NextDue();
  if (!next || *next > timers.Now()) return;
  // A dialog of Qt's own (message box, pick list) runs an action's wait.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->inherits("QDialog")) return;
  timers.RunDue();
  frontEnd_.AfterInput();
}

}  // namespace frontends::qt
