#pragma once
// WorkerPool: a few threads that run queued jobs in order of arrival, so that
// slow work (a password check, a wait for the database) never runs on the
// threads that serve the sockets. The queue may be bounded: a full queue
// refuses a job at once instead of letting it wait without end.
//
// Bulk jobs (the requests of a batch, which a client may send by the hundred)
// run only when no other job waits, and on all threads but one: a small call
// of another connection never queues behind them, and finds a thread free
// while they run.
//
// Thread-safe. A job must not throw (what escapes is dropped); the pool only
// runs it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class WorkerPool {
 public:
  using Job = std::function<void()>;

  // `threads` (at least 1) threads; at most `maxQueued` jobs waiting for a
  // thread (0: no bound).
  explicit WorkerPool(std::size_t threads, std::size_t maxQueued = 0);
  // stop().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; false (the job is not taken) when the queue is full or
  // the pool is stopped.
  bool post(Job job);
  // The same for a bulk job (see above); the bound counts both kinds.
  bool postBulk(Job job);
  // Runs the job on the calling thread, now, when no job of the pool runs
  // or waits (true, once it is done); else false, the job not taken. While
  // it runs it counts as one of the pool's threads: the pool runs no more
  // jobs at once than it has threads.
  bool runIfIdle(const Job& job);

  // Drops the jobs not begun (destroying them), waits for the running ones
  // and ends the threads. Later posts are refused.
  void stop();

  std::size_t threads() const { return threadCount_; }

 private:
  void run();
  bool enqueue(Job job, bool bulk);

  const std::size_t threadCount_;
  const std::size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::deque<Job> bulk_;
  std::size_t bulkRunning_ = 0;
  std::size_t running_ = 0;  // jobs running, on the pool's threads or a caller's
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace server
