#pragma once
// DelayQueue: runs jobs on one thread of its own once their time has come.
// The login check uses it to answer refused attempts late (a tarpit): a
// guesser who reconnects at once would otherwise cost the server a
// connection, a decode and a reply every few microseconds.
//
// Thread-safe. A job must not throw. Jobs still waiting when the queue is
// destroyed are dropped without running.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace server {

class DelayQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Job = std::function<void()>;

  DelayQueue();
  ~DelayQueue();
  DelayQueue(const DelayQueue&) = delete;
  DelayQueue& operator=(const DelayQueue&) = delete;

  // Runs `job` after `delay`. False (the job is not taken) once stopped.
  bool post(Clock::duration delay, Job job);
  // Drops the waiting jobs and ends the thread; later posts are refused.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, Job> jobs_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace server
