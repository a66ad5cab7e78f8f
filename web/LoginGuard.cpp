/*
 * Counts failed logins in two separate maps, by address and by operator, and both must be open for
 * an attempt to pass. The caller supplies the time and reports each outcome through Failed or
 * Succeeded.
 */
#include "web/LoginGuard.h"

#include <algorithm>

namespace web {

bool LoginGuard::Open(const std::map<std::string, Count>& counts, const std::string& key,
                      Clock::time_point now) const {
  auto it = counts.find(key);
  // An expired window leaves the count standing, so the next failure brings a longer one.
  return it == counts.end() || it->second.failures < settings_.freeFailures || now >= it->second.until;
}

bool LoginGuard::Allowed(const std::string& address, const std::string& operatorCode, Clock::time_point now) const {
  return Open(byAddress_, address, now) && Open(byOperator_, operatorCode, now);
}

void LoginGuard::Add(std::map<std::string, Count>& counts, const std::string& key, Clock::time_point now) {
  Count& c = counts[key];
  ++c.failures;
  if (c.failures < settings_.freeFailures) return;
  // With the defaults, failure 5 waits 1 s, failure 6 waits 2 s, and failure 14 (512 s) is cut to
  // 300 s. The limit of 20 keeps the shift in range.
  const int doublings = std::min(c.failures - settings_.freeFailures, 20);
  auto window = settings_.firstWindow * (1LL << doublings);
  c.until = now + std::min<std::chrono::milliseconds>(window, settings_.longestWindow);
}

void LoginGuard::Failed(const std::string& address, const std::string& operatorCode, Clock::time_point now) {
  Add(byAddress_, address, now);
  Add(byOperator_, operatorCode, now);
}

void LoginGuard::Succeeded(const std::string& operatorCode) { byOperator_.erase(operatorCode); }

}  // namespace web
