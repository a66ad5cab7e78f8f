#pragma once
// LoginGuard: the back-off of failed logins, per client address and per
// operator, as the application server keeps it: after five failures further
// attempts are refused without asking the server for a window of one second
// that doubles with each failure (at most five minutes); a success clears
// the operator's count.

#include <chrono>
#include <map>
#include <string>

namespace web {

class LoginGuard {
 public:
  using Clock = std::chrono::steady_clock;
  struct Settings {
    int freeFailures = 5;
    std::chrono::milliseconds firstWindow{1000};
    std::chrono::milliseconds longestWindow{5 * 60 * 1000};
  };
  explicit LoginGuard(Settings settings) : settings_(settings) {}

  bool Allowed(const std::string& address, const std::string& operatorCode, Clock::time_point now) const;
  void Failed(const std::string& address, const std::string& operatorCode, Clock::time_point now);
  void Succeeded(const std::string& operatorCode);

 private:
  struct Count {
    int failures = 0;
    Clock::time_point until{};
  };
  bool Open(const std::map<std::string, Count>& counts, const std::string& key, Clock::time_point now) const;
  void Add(std::map<std::string, Count>& counts, const std::string& key, Clock::time_point now);

  Settings settings_;
  std::map<std::string, Count> byAddress_, byOperator_;
};

}  // namespace web
