#pragma once
// DatabaseError: a failed statement, connection or transaction of the storage
// layer. `retryable` marks failures that a fresh attempt of the whole
// transaction may cure (a busy SQLite file, a PostgreSQL deadlock or
// serialization failure); the caller decides whether to retry. `busy` marks
// a lock that another writer held for longer than this one may wait: no
// retry, the call is refused and the user tries again later. `diskFull`
// marks a write that found no room on the database's disk (SQLite's
// SQLITE_FULL, PostgreSQL's 53100): refused as the method refuses, so that
// the user hears what is wrong, and logged for the administrator.

#include <stdexcept>
#include <string>

namespace server {

class DatabaseError : public std::runtime_error {
 public:
  enum class Kind { Failure, Retryable, Busy, DiskFull };

  explicit DatabaseError(const std::string& what, bool retryable = false)
      : std::runtime_error(what), kind_(retryable ? Kind::Retryable : Kind::Failure) {}
  DatabaseError(const std::string& what, Kind kind) : std::runtime_error(what), kind_(kind) {}

  bool retryable() const { return kind_ == Kind::Retryable; }
  bool busy() const { return kind_ == Kind::Busy; }
  bool diskFull() const { return kind_ == Kind::DiskFull; }
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace server
