/*
 * Tells whether the X server named by DISPLAY answers, by opening a plain socket to it and closing
 * it at once. The environment is read in order: a non-X platform plugin settles the matter, then
 * DISPLAY is split into host and number, and the host picks a local socket or TCP. No X protocol
 * is spoken, so a server that accepts the connection but would then refuse the client still counts
 * as reachable.
 */
#include "frontends/qt/DisplayProbe.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace frontends::qt {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool ConnectUnix(const std::string& path, bool abstract) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte; the zeroed addr already holds it, so the path is
  // copied one byte further on.
  std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof addr.sun_path) {
    ::close(fd);
    return false;
  }
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  // Each byte counted is part of an abstract name, so nothing is added after it, while a file path
  // counts its final zero. For "/tmp/.X11-unix/X0" (17 characters) both forms add 18 to the
  // offset.
  const auto len =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

bool DisplayReachable(std::string* why) {
  const std::string platform = Env("QT_QPA_PLATFORM");
  // The match is at the start only, so "xcb" with options after it still goes through the DISPLAY
  // check.
  if (!platform.empty() && platform.rfind("xcb", 0) != 0) return true;
  const std::string display = Env("DISPLAY");
  if (display.empty()) {
    if (platform.empty() && !Env("WAYLAND_DISPLAY").empty()) return true;
    if (why) *why = "no display (DISPLAY is not set)";
    return false;
  }
  // The last colon splits the name, so "::1:0" gives host "::1" and number "0".
  const auto colon = display.rfind(':');
  if (colon == std::string::npos) {
    if (why) *why = "DISPLAY \"" + display + "\" is not an X display name";
    return false;
  }
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  if (auto dot = number.find('.'); dot != std::string::npos) number.resize(dot);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    if (why) *why = "DISPLAY \"" + display + "\" is not an X display name";
    return false;
  }
  bool ok;
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + number;
    ok = ConnectUnix(socket, true) || ConnectUnix(socket, false);
  } else {
    ok = ConnectTcp(host, 6000 + std::atoi(number.c_str()));
  }
  if (!ok && why) *why = "cannot connect to the X display \"" + display + "\"";
  return ok;
}

}  // namespace frontends::qt
