#pragma once
// DatabaseError: a failed statement, connection or transaction of the storage
// layer. `retryable` marks failures that a fresh attempt of the whole
// transaction may cure (a busy SQLite file, a PostgreSQL deadlock or
// serialization failure); the caller decides whether to retry.

#include <stdexcept>
#include <string>

namespace server {

class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& what, bool retryable = false)
      : std::runtime_error(what), retryable_(retryable) {}
  bool retryable() const { return retryable_; }

 private:
  bool retryable_;
};

}  // namespace server
