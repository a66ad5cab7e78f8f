/*
 * Parses address text to binary and prints it back, so that equal addresses become equal strings,
 * which the gateway check then compares.
 */
#include "server/ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace server {

std::string canonicalAddress(const std::string& text) {
  // inet_pton stops at a NUL, so an address followed by one and more text would otherwise pass.
  if (text.empty() || text.size() > INET6_ADDRSTRLEN || text.find('\0') != std::string::npos) return "";
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
    return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) : std::string();
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return "";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], 4);
    return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) : std::string();
  }
  return ::inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::string(out) : std::string();
}

bool isTrustedGateway(const std::vector<std::string>* gateways, const std::string& peer) {
  if (!gateways || gateways->empty()) return false;
  const std::string p = canonicalAddress(peer);
  // A peer that does not parse must not match an empty entry.
  return !p.empty() && std::find(gateways->begin(), gateways->end(), p) != gateways->end();
}

}  // namespace server
