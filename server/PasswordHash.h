#pragma once
// Password hashes (argon2id, libsodium's string form, which carries its own
// salt and cost) and random demo passwords. Nothing here logs or keeps a
// password.

#include <string>

namespace server::password {

// Initialises libsodium once; throws std::runtime_error if it cannot.
void initialise();
// Throws std::runtime_error when the hash cannot be computed (out of memory).
std::string hash(const std::string& password);
// False also for a malformed hash.
bool verify(const std::string& hashText, const std::string& password);
// `length` characters from an unambiguous alphabet of letters and digits.
std::string random(std::size_t length = 20);

}  // namespace server::password
