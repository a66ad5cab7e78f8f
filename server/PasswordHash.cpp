/*
 * Wraps libsodium's password hashing and random numbers; each operation runs the library's set-up
 * itself, so callers need no particular order.
 */
#include "server/PasswordHash.h"

#include <sodium.h>

#include <stdexcept>

namespace server::password {

void initialise() {
  // sodium_init returns 1 when it has already run, so repeated calls pass.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::string hash(const std::string& password) {
  initialise();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("password hash failed (out of memory)");
  return out;
}

bool verify(const std::string& hashText, const std::string& password) {
  initialise();
  // A well-formed hash and its terminator fit in crypto_pwhash_STRBYTES; longer text cannot be
  // one.
  if (hashText.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hashText.c_str(), password.data(), password.size()) == 0;
}

std::string random(std::size_t length) {
  initialise();
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  // Leaves out the terminating zero: 57 characters to draw from.
  const std::uint32_t n = sizeof alphabet - 1;
  std::string s;
  s.reserve(length);
  for (std::size_t i = 0; i < length; ++i) s += alphabet[randombytes_uniform(n)];
  return s;
}

}  // namespace server::password
