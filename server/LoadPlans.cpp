/*
 * Stores each plan with the time keep() put it in; find() hands out a copy or drops an entry older
 * than kKeep, and one mutex covers every access to the table.
 */
#include "server/LoadPlans.h"

namespace server {

LoadPlans& LoadPlans::process() {
  static LoadPlans plans;
  return plans;
}

std::optional<LoadPlans::Plan> LoadPlans::find(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = plans_.find(key);
  if (it == plans_.end()) return std::nullopt;
  // Age counts from keep(), since a find() does not renew the time: a plan read every second still
  // goes after 30 seconds.
  if (Clock::now() - it->second.first > kKeep) {
    plans_.erase(it);
    return std::nullopt;
  }
  return it->second.second;
}

void LoadPlans::keep(const std::string& key, Plan plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (plans_.size() >= kMostPlans && !plans_.count(key)) {
    // The table stays small: the stale plans go, or all of them.
    const auto now = Clock::now();
    for (auto it = plans_.begin(); it != plans_.end();)
      it = now - it->second.first > kKeep ? plans_.erase(it) : std::next(it);
    if (plans_.size() >= kMostPlans) plans_.clear();
  }
  plans_[key] = {Clock::now(), std::move(plan)};
}

void LoadPlans::forget(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_.erase(key);
}

}  // namespace server
