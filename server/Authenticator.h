#pragma once
// Authenticator: checks an operator's password against the stored argon2id
// hash. Hash checks are costly in memory (64 MiB each), so at most two run at
// once; a password that was verified recently is recognised again from a
// keyed digest held in memory (never stored or logged), as long as the stored
// hash is unchanged.

#include <array>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>

#include "server/ConnectionPool.h"

namespace server {

class Authenticator {
 public:
  explicit Authenticator(ConnectionPool& pool);

  // True when the operator exists and the password is its own. The same
  // answer, false, for an unknown operator and a wrong password.
  // Throws DatabaseError when the storage fails.
  bool check(const std::string& operatorCode, const std::string& password);

 private:
  using Digest = std::array<unsigned char, 32>;
  Digest digest(const std::string& operatorCode, const std::string& password) const;

  ConnectionPool& pool_;
  std::array<unsigned char, 32> key_{};
  struct Verified {
    std::string hash;
    Digest digest;
  };
  std::mutex mutex_;
  std::map<std::string, Verified> verified_;
  std::counting_semaphore<2> slots_{2};
};

}  // namespace server
