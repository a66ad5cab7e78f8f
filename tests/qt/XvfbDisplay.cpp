#include "XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qttest {

namespace {

// True when the X server on that socket completes the connection set-up
// (a listening socket alone may still belong to a server on its way out).
bool Handshakes(const std::string& path) {
  for (bool abstract : {true, false}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + offset, path.data(), path.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      // Little-endian set-up request, protocol 11.0, no authorisation.
      const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      unsigned char reply = 0;
      pollfd p{fd, POLLIN, 0};
      ok = ::write(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request) && ::poll(&p, 1, 2000) > 0 &&
           ::read(fd, &reply, 1) == 1 && reply == 1;
    }
    ::close(fd);
    if (ok) return true;
  }
  return false;
}

}  // namespace

XvfbDisplay::~XvfbDisplay() { Stop(); }

std::string XvfbDisplay::FindXvfb() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool XvfbDisplay::Start() {
  const std::string exe = FindXvfb();
  if (exe.empty()) {
    error_ = "Xvfb is not installed";
    return false;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (StartOnce(exe)) return true;
  }
  return false;
}

// The server picks the number itself (-displayfd): it skips every number
// whose lock file or socket is taken, the abstract socket included. That
// socket is shared by everything on the machine's network namespace, and the
// X library tries it first, so a number merely free in /tmp could connect
// the tests to somebody else's server.
bool XvfbDisplay::StartOnce(const std::string& exe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    error_ = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that crashed
    // Quiet, and not holding the test's output open.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // The write end is the only descriptor the server inherits.
    const int out = ::dup(fds[1]);
    const std::string fd = std::to_string(out);
    // -noreset: a server that resets when its last client leaves writes its
    // number again, and it would also drop what the tests left on screen.
    ::execl(exe.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-ac",
            "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The server writes "N\n" once it is ready for clients; end of file means
  // it ended first.
  std::string number;
  bool complete = false;
  for (int waited = 0; waited < 200 && !complete; ++waited) {
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0) break;
    if (ready == 0) continue;
    char c = 0;
    if (::read(fds[0], &c, 1) != 1) break;
    if (c == '\n') complete = !number.empty();
    else if (c >= '0' && c <= '9') number += c;
  }
  // Kept open while the server runs: a write to a closed pipe would end it.
  numberFd_ = fds[0];
  if (!complete) {
    error_ = "Xvfb did not report a display number";
    Stop();
    return false;
  }
  if (!Handshakes("/tmp/.X11-unix/X" + number)) {
    error_ = "Xvfb does not accept connections on :" + number;
    Stop();
    return false;
  }
  name_ = ":" + number;
  return true;
}

void XvfbDisplay::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) ::usleep(20000);
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (numberFd_ >= 0) {
    ::close(numberFd_);
    numberFd_ = -1;
  }
}

}  // namespace qttest
