/*
 * Keeps two tables of failure counts, by address and by operator, under one mutex. allows() only
 * reads them; the counts change through failed() and succeeded(), which decide what the next
 * allows() answers. The time is read once per call, so both tables are judged at the same instant.
 */
#include "server/LoginThrottle.h"

#include <algorithm>

namespace server {

namespace {

// Longer operator codes or addresses than any real one are cut here, so that
// a client cannot fill the table with long keys.
std::string keyOf(const std::string& text) { return text.substr(0, 64); }

}  // namespace

bool LoginThrottle::blocked(const Table& table, const std::string& key, Clock::time_point now) const {
  auto it = table.find(key);
  if (it == table.end() || it->second.failures < policy_.freeFailures) return false;
  // With the default policy, 5 failures give 1 s, 8 give 8 s, and 14 would give 512 s but are cut
  // to 300 s.
  const int doublings = std::min(it->second.failures - policy_.freeFailures, 30);
  auto window = policy_.firstWindow;
  for (int i = 0; i < doublings && window < policy_.maxWindow; ++i) window *= 2;
  window = std::min(window, policy_.maxWindow);
  return now < it->second.last + window;
}

bool LoginThrottle::allows(const std::string& address, const std::string& operatorCode) {
  std::lock_guard lock(mutex_);
  const auto now = policy_.now();
  // Without the test for empty, clients with no address would share one count under the empty key.
  if (!address.empty() && blocked(byAddress_, keyOf(address), now)) return false;
  return !blocked(byOperator_, keyOf(operatorCode), now);
}

void LoginThrottle::add(Table& table, const std::string& key, Clock::time_point now) {
  auto it = table.find(key);
  if (it == table.end()) {
    if (table.size() >= policy_.maxEntries) prune(table, now);
    it = table.emplace(key, Count{}).first;
  } else if (now - it->second.last > policy_.forgetAfter) {
    // The stale entry is reused, and the failure being added becomes its first.
    it->second.failures = 0;
  }
  ++it->second.failures;
  it->second.last = now;
}

void LoginThrottle::prune(Table& table, Clock::time_point now) {
  for (auto it = table.begin(); it != table.end();) {
    if (now - it->second.last > policy_.forgetAfter) it = table.erase(it);
    else ++it;
  }
  // Still full: the counts that least hold anyone back go first.
  while (table.size() >= policy_.maxEntries) {
    auto weakest = std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
      return a.second.failures != b.second.failures ? a.second.failures < b.second.failures
                                                    : a.second.last < b.second.last;
    });
    table.erase(weakest);
  }
}

void LoginThrottle::failed(const std::string& address, const std::string& operatorCode) {
  std::lock_guard lock(mutex_);
  const auto now = policy_.now();
  if (!address.empty()) add(byAddress_, keyOf(address), now);
  add(byOperator_, keyOf(operatorCode), now);
}

// The address keeps its count, so one good login does not free an address that also guesses at
// other operators.
void LoginThrottle::succeeded(const std::string& operatorCode) {
  std::lock_guard lock(mutex_);
  byOperator_.erase(keyOf(operatorCode));
}

}  // namespace server
