/*
 * Remembers one keyed digest per operator. A caller gets a digest from Of, asks Known about it,
 * and reports the server's answer through Accepted or Refused. The map digests_ and the list ages_
 * hold the same operators, each entry pointing at its place in the list, so both must change
 * together.
 */
#include "web/VerifiedPasswords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace web {

// At least one place is kept: with a limit of 0, the loop in Accepted would ask an empty list for
// its front.
VerifiedPasswords::VerifiedPasswords(std::size_t maxOperators) : max_(maxOperators == 0 ? 1 : maxOperators) {
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) throw std::runtime_error("no random key");
}

VerifiedPasswords::~VerifiedPasswords() {
  OPENSSL_cleanse(key_.data(), key_.size());
  for (auto& [op, e] : digests_) OPENSSL_cleanse(e.digest.data(), e.digest.size());
}

VerifiedPasswords::Digest VerifiedPasswords::Of(const std::string& operatorCode, const std::string& password) const {
  // The operator's length first, so that no other split of the same bytes
  // gives the same message.
  std::string message = std::to_string(operatorCode.size()) + ":" + operatorCode + password;
  // Operator "ab" with password "c" gives the message "2:abc", while "a" with "bc" gives "1:abc".
  Digest out{};
  unsigned int length = 0;
  const bool ok =
      HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &length) != nullptr;
  // The message holds the password in the clear, so it is overwritten before the check below can
  // throw.
  OPENSSL_cleanse(message.data(), message.size());
  if (!ok || length != out.size()) throw std::runtime_error("HMAC failed");
  return out;
}

bool VerifiedPasswords::Known(const std::string& operatorCode, const Digest& digest) const {
  auto it = digests_.find(operatorCode);
  // CRYPTO_memcmp takes the same time wherever the digests differ, so timing does not tell how
  // much matched.
  return it != digests_.end() && CRYPTO_memcmp(it->second.digest.data(), digest.data(), digest.size()) == 0;
}

void VerifiedPasswords::Accepted(const std::string& operatorCode, const Digest& digest) {
  auto it = digests_.find(operatorCode);
  if (it != digests_.end()) {
    it->second.digest = digest;
    // splice moves the node without copying it, so the iterator kept in the entry stays valid.
    ages_.splice(ages_.end(), ages_, it->second.age);
    return;
  }
  while (digests_.size() >= max_) {
    auto oldest = digests_.find(ages_.front());
    OPENSSL_cleanse(oldest->second.digest.data(), oldest->second.digest.size());
    digests_.erase(oldest);
    ages_.pop_front();
  }
  ages_.push_back(operatorCode);
  digests_.emplace(operatorCode, Entry{digest, std::prev(ages_.end())});
}

void VerifiedPasswords::Refused(const std::string& operatorCode) {
  auto it = digests_.find(operatorCode);
  if (it == digests_.end()) return;
  OPENSSL_cleanse(it->second.digest.data(), it->second.digest.size());
  // The list node goes first, as its iterator is stored in the map entry erased next.
  ages_.erase(it->second.age);
  digests_.erase(it);
}

}  // namespace web
