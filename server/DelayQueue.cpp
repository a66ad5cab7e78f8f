#include "server/DelayQueue.h"

namespace server {

DelayQueue::DelayQueue() : thread_([this] { run(); }) {}

DelayQueue::~DelayQueue() { stop(); }

bool DelayQueue::post(Clock::duration delay, Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    jobs_.emplace(Clock::now() + delay, std::move(job));
  }
  wake_.notify_one();
  return true;
}

void DelayQueue::stop() {
  std::multimap<Clock::time_point, Job> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ && !thread_.joinable()) return;
    stopped_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_one();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void DelayQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (jobs_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = jobs_.begin();
    if (first->first > Clock::now()) {
      wake_.wait_until(lock, first->first);
      continue;
    }
    Job job = std::move(first->second);
    jobs_.erase(first);
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace server
