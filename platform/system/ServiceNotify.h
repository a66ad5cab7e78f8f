#pragma once
// ServiceNotify: the readiness protocol of systemd's Type=notify units,
// spoken directly: one datagram of "NAME=value" lines to the socket named
// by $NOTIFY_SOCKET (a path, or an abstract name after '@'). Without that
// variable (not started by a service manager) nothing is sent. No library
// of the service manager is needed; header-only, so that any program
// includes it without a link dependency.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::system {

// Sends `state` ("READY=1\nSTATUS=...", "STOPPING=1"); false when there is
// no socket to send to or the send failed. Never throws.
inline bool NotifyServiceManager(const std::string& state) {
  const char* where = std::getenv("NOTIFY_SOCKET");
  if (!where || (where[0] != '/' && where[0] != '@')) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(where);
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, where, length);
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const bool sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), size) == static_cast<ssize_t>(state.size());
  ::close(fd);
  return sent;
}

}  // namespace platform::system
