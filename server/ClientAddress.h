#pragma once
// Client addresses as the login back-off counts them: IP addresses in one
// text form (IPv4 dotted, IPv6 as inet_ntop writes it, an IPv4-mapped IPv6
// address as its IPv4 one), so that one address is one key whichever way it
// was written. Also the check of the trusted gateways: the peers that may
// say which address their user logs in from (login's `client_address`).

#include <string>
#include <vector>

namespace server {

// The login member by which a trusted gateway names its user's address.
inline constexpr const char* kClientAddressMember = "client_address";

// `text` in the one form; "" when it is no IPv4 or IPv6 address.
std::string canonicalAddress(const std::string& text);

// True when `peer` is one of `gateways` (canonical forms; null: none).
bool isTrustedGateway(const std::vector<std::string>* gateways, const std::string& peer);

}  // namespace server
