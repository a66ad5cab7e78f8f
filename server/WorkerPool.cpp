/*
 * Passes jobs from post to the threads looping in run through one queue guarded by mutex_; stop
 * sets the flag that ends both posting and taking.
 */
#include "server/WorkerPool.h"

namespace server {

WorkerPool::WorkerPool(std::size_t threads, std::size_t maxQueued)
    : threadCount_(threads == 0 ? 1 : threads), maxQueued_(maxQueued) {
  threads_.reserve(threadCount_);
  for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || (maxQueued_ != 0 && queue_.size() >= maxQueued_)) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::stop() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ && threads_.empty()) return;
    stopped_ = true;
    // Swapped out so that the jobs are destroyed after mutex_ is released: a job's destructor that
    // calls post would otherwise lock it twice.
    dropped.swap(queue_);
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
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      // Checked before the queue, so stopping wins over waiting jobs.
      if (stopped_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // An exception leaving a thread's function would terminate the whole process.
    try {
      job();
    } catch (...) {
    }
  }
}

}  // namespace server
