#pragma once
// LoadPlans: what a large load on SQLite learned of an item and of the
// products (how many rows the item holds, how many products there are,
// where its parts begin in tree order), kept a short while so that the
// next loads of the item do not count them again (at a million products
// the counts cost a tenth of the load). Only a plan: one gone stale reads
// the same rows, in a slower way or in less even parts, never other rows.
//
// Thread-safe; one table for the process, keyed by database file and item.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace server {

class LoadPlans {
 public:
  struct Plan {
    std::int64_t rows = 0;            // the item's
    std::int64_t products = 0;        // PRODUTO's (0 for a small item)
    std::vector<std::string> bounds;  // where each part after the first begins
  };
  static constexpr std::chrono::seconds kKeep{30};
  static constexpr std::size_t kMostPlans = 1024;

  static LoadPlans& process();

  std::optional<Plan> find(const std::string& key);
  void keep(const std::string& key, Plan plan);
  void forget(const std::string& key);

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex mutex_;
  std::map<std::string, std::pair<Clock::time_point, Plan>> plans_;
};

}  // namespace server
