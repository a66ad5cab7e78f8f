#include "server/WorkerPool.h"

namespace server {

WorkerPool::WorkerPool(std::size_t threads, std::size_t maxQueued)
    : threadCount_(threads == 0 ? 1 : threads), maxQueued_(maxQueued) {
  threads_.reserve(threadCount_);
  for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::post(Job job) { return enqueue(std::move(job), false); }

bool WorkerPool::postBulk(Job job) { return enqueue(std::move(job), true); }

bool WorkerPool::enqueue(Job job, bool bulk) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || (maxQueued_ != 0 && queue_.size() + bulk_.size() >= maxQueued_)) return false;
    (bulk ? bulk_ : queue_).push_back(std::move(job));
  }
  // Every thread may be asleep with a bulk job queued that the one woken may
  // not take (the reserved thread): all look.
  if (bulk) wake_.notify_all();
  else wake_.notify_one();
  return true;
}

bool WorkerPool::runIfIdle(const Job& job) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || running_ != 0 || !queue_.empty() || !bulk_.empty()) return false;
    ++running_;
  }
  try {
    job();
  } catch (...) {
  }
  bool waiting = false;
  {
    std::lock_guard lock(mutex_);
    --running_;
    waiting = !queue_.empty() || !bulk_.empty();
  }
  // A job queued meanwhile may have found every thread's place taken.
  if (waiting) wake_.notify_all();
  return true;
}

void WorkerPool::stop() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ && threads_.empty()) return;
    stopped_ = true;
    dropped.swap(queue_);
    for (auto& j : bulk_) dropped.push_back(std::move(j));
    bulk_.clear();
  }
  wake_.notify_all();
  dropped.clear();
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) t.detach();  // stopped from one of its own jobs
    else t.join();
  }
  std::lock_guard lock(mutex_);
  threads_.clear();
}

void WorkerPool::run() {
  // With one thread, bulk jobs take it too (after the others).
  const std::size_t bulkThreads = threadCount_ > 1 ? threadCount_ - 1 : 1;
  for (;;) {
    Job job;
    bool bulk = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] {
        return stopped_ ||
               (running_ < threadCount_ && (!queue_.empty() || (!bulk_.empty() && bulkRunning_ < bulkThreads)));
      });
      if (stopped_) return;
      if (!queue_.empty()) {
        job = std::move(queue_.front());
        queue_.pop_front();
      } else {
        job = std::move(bulk_.front());
        bulk_.pop_front();
        bulk = true;
        ++bulkRunning_;
      }
      ++running_;
    }
    try {
      job();
    } catch (...) {
    }
    job = nullptr;  // what it holds goes before the next job
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (bulk) --bulkRunning_;
    }
    // A bulk thread freed: a bulk job waiting for one may go. (This thread
    // takes the next job itself.)
    if (bulk) wake_.notify_all();
  }
}

}  // namespace server
