#pragma once
// TimerPump: runs the platform's timers (platform/ui/Timers.h) from the Qt
// event loop: a Qt timer set to the next one due; each run is followed by
// what an input is followed by (QtFrontEnd::AfterInput). Nothing runs
// while a message box or a pick list of Qt's own waits, so that a timer
// never runs inside another action.

#include <QObject>
#include <QTimer>

namespace frontends::qt {

class QtFrontEnd;

class TimerPump : public QObject {
 public:
  explicit TimerPump(QtFrontEnd& frontEnd);

 private:
  void Run();
  QtFrontEnd& frontEnd_;
  QTimer timer_;
};

}  // namespace frontends::qt
