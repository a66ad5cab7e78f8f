#pragma once
// ConnectOptions: how a transport reaches the application server.

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/protocol/Protocol.h"

namespace platform::net {

struct ConnectOptions {
  // TLS 1.2 or later, the server certificate verified against caFile (PEM)
  // or, when caFile is empty, the system's trusted certificates; the
  // certificate must name the host (DNS name or IP address).
  bool tls = false;
  std::string caFile;
  // Resolving, connecting and the TLS handshake together.
  std::chrono::milliseconds connectTimeout{10'000};
  // Waiting for each reply line (and for each send to complete).
  std::chrono::milliseconds readTimeout{120'000};
  // A reply line longer than this (without its '\n') breaks the connection;
  // the message names `maxLineSetting`, where the user changes it (none
  // when empty).
  std::size_t maxLineBytes = protocol::kDefaultMaxLineBytes;
  std::string maxLineSetting;
};

}  // namespace platform::net
