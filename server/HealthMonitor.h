#pragma once
// HealthMonitor: whether this server can serve, for the `health` method that
// a load balancer calls without a login. A thread of its own checks the
// database on a connection of its own every `period` (a one-row read of a
// small table); a health call only reads the outcome, so it costs no
// database work however often it comes and never waits.
//
// Unhealthy: the last check failed, or the running one has not answered for
// `patience`, or no check has finished for three periods.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/ConnectionPool.h"

namespace server {

class CallLog;

class HealthMonitor {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs the first check before it returns. `log` (may be null) gets a line
  // when the database stops or starts answering.
  HealthMonitor(ConnectionFactory factory, CallLog* log,
                std::chrono::milliseconds period = std::chrono::milliseconds(500),
                std::chrono::milliseconds patience = std::chrono::milliseconds(1000));
  ~HealthMonitor();
  HealthMonitor(const HealthMonitor&) = delete;
  HealthMonitor& operator=(const HealthMonitor&) = delete;

  // Empty when healthy, else what failed (Portuguese, for the caller).
  std::optional<std::string> problem() const;

 private:
  void check();
  void run();

  ConnectionFactory factory_;
  CallLog* log_;
  const std::chrono::milliseconds period_, patience_;
  std::unique_ptr<Database> db_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool checking_ = false;
  Clock::time_point checkStarted_, lastFinished_;
  bool lastOk_ = true;  // until a check says otherwise (logged as a change)
  std::thread thread_;
};

}  // namespace server
