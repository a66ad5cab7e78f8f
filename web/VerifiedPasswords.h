#pragma once
// VerifiedPasswords: the passwords the application server accepted through
// this gateway, as a keyed digest (HMAC-SHA-256 of operator and password
// under a random key of this process) per operator, in memory only. An
// attempt whose digest matches one is the right password: the gateway's
// back-off does not hold it (guessers cannot lock the operator out), and
// the server still decides. Bounded: the operator verified longest ago
// goes first.

#include <array>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace web {

class VerifiedPasswords {
 public:
  using Digest = std::array<unsigned char, 32>;

  // Throws std::runtime_error when no random key can be had.
  explicit VerifiedPasswords(std::size_t maxOperators = 10000);
  ~VerifiedPasswords();
  VerifiedPasswords(const VerifiedPasswords&) = delete;
  VerifiedPasswords& operator=(const VerifiedPasswords&) = delete;

  Digest Of(const std::string& operatorCode, const std::string& password) const;
  // True when `digest` is the one last accepted for the operator.
  bool Known(const std::string& operatorCode, const Digest& digest) const;
  void Accepted(const std::string& operatorCode, const Digest& digest);
  // The server refused the operator's password: what was kept of it goes.
  void Refused(const std::string& operatorCode);
  std::size_t Size() const { return digests_.size(); }

 private:
  struct Entry {
    Digest digest;
    std::list<std::string>::iterator age;
  };
  std::array<unsigned char, 32> key_{};
  std::size_t max_;
  std::unordered_map<std::string, Entry> digests_;
  std::list<std::string> ages_;  // oldest first
};

}  // namespace web
