#pragma once
// Timers: actions that run once after a delay, on the user-interface
// thread. The platform has no loop of its own: each front end calls
// RunDue() from its loop (the Qt one from a timer of its own, the driver
// before each command it reads), so that a timer never runs inside
// another action. Each action runs through the dispatcher. The clock can
// be replaced, so that a test moves time instead of waiting for it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace platform::ui {

class Timers {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;

  // Runs `action` once `delay` has passed; returns its id (never 0).
  Id Start(std::chrono::milliseconds delay, std::function<void()> action);
  // Forgets a timer that has not run yet (an unknown id: nothing).
  void Stop(Id id);
  // Runs every action due now, earliest first, each through
  // Application::Dispatch; actions started by them wait for the next call.
  void RunDue();
  // When the next one is due (nullopt: none waits).
  std::optional<Clock::time_point> NextDue() const;
  bool Pending(Id id) const;

  Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }
  // Tests: the clock to read instead of the steady clock (empty: that one).
  void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  struct Entry {
    Id id;
    std::function<void()> action;
  };
  std::multimap<Clock::time_point, Entry> due_;
  Id next_ = 1;
  std::function<Clock::time_point()> now_;
};

}  // namespace platform::ui
