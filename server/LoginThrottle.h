#pragma once
// LoginThrottle: slows down password guessing across connections. Failed
// logins are counted per client address and per operator code; after
// `freeFailures` of them, further attempts of that address or for that
// operator are refused without a password check until a window has passed
// since the last failure: `firstWindow`, doubled by every further failure,
// at most `maxWindow`. A successful login clears the operator's count; a
// count is forgotten `forgetAfter` its last failure. Reconnecting changes
// nothing, since nothing here belongs to a connection.
//
// Thread-safe. Operator codes and addresses come from clients: they are cut
// short, and the table is kept to a bounded size.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Policy {
    int freeFailures = 5;
    std::chrono::milliseconds firstWindow{1000};
    std::chrono::milliseconds maxWindow{5 * 60 * 1000};
    std::chrono::milliseconds forgetAfter{15 * 60 * 1000};
    std::size_t maxEntries = 100000;
    // The time source; tests give their own.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  LoginThrottle() : LoginThrottle(Policy{}) {}
  explicit LoginThrottle(Policy policy) : policy_(std::move(policy)) {}

  // True when an attempt of `address` ("" for none) for `operatorCode` may
  // have its password checked now.
  bool allows(const std::string& address, const std::string& operatorCode);
  void failed(const std::string& address, const std::string& operatorCode);
  void succeeded(const std::string& operatorCode);

 private:
  struct Count {
    int failures = 0;
    Clock::time_point last;
  };
  using Table = std::unordered_map<std::string, Count>;
  bool blocked(const Table& table, const std::string& key, Clock::time_point now) const;
  void add(Table& table, const std::string& key, Clock::time_point now);
  void prune(Table& table, Clock::time_point now);

  Policy policy_;
  std::mutex mutex_;
  Table byAddress_, byOperator_;
};

}  // namespace server
