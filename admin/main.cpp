// brv-admin: administration of the budget server's database. See Admin.h.

#include <fcntl.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "admin/Admin.h"

namespace {

// Reads one line from the terminal with its echo off; nullopt without a
// terminal.
std::optional<std::string> readSecret(const std::string& prompt) {
  // Opens the controlling terminal itself, so the prompt still works when stdin or stdout is
  // redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios old{};
  if (::tcgetattr(fd, &old) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // With ECHO off, ECHONL still shows the newline, so later output starts on a fresh line.
  quiet.c_lflag |= ECHONL;
  ::tcsetattr(fd, TCSAFLUSH, &quiet);
  if (::write(fd, prompt.data(), prompt.size()) < 0) {
  }
  std::string line;
  char c = 0;
  bool ok = false;
  // Only a newline completes the input: if reading ends before one arrives, ok stays false and the
  // partial line is dropped for nullopt.
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') {
      ok = true;
      break;
    }
    line += c;
  }
  ::tcsetattr(fd, TCSAFLUSH, &old);
  ::close(fd);
  if (!ok) return std::nullopt;
  return line;
}

std::string accountName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw && pw->pw_name ? pw->pw_name : std::to_string(uid);
}

// The administrator behind this run, for the audit: the user who called
// sudo (SUDO_USER), else the login user (getlogin: the session's login
// uid, then the terminal's record), else the account it runs as; with that
// account when it differs ("admin:maria (as brv)"), never just the
// service's account.
std::string administrator() {
  const std::string effective = accountName(::geteuid());
  std::string person;
  if (const char* sudo = std::getenv("SUDO_USER"); sudo && *sudo) person = sudo;
  else if (const char* login = ::getlogin(); login && *login) person = login;
  else person = effective;
  return "admin:" + person + (person == effective ? "" : " (as " + effective + ")");
}

}  // namespace

int main(int argc, char** argv) {
  admin::Io io{std::cout,
               std::cerr,
               readSecret,
               [](const char* name) -> std::optional<std::string> {
                 const char* v = std::getenv(name);
                 if (!v || !*v) return std::nullopt;
                 return std::string(v);
               },
               ::isatty(STDERR_FILENO) == 1,
               administrator(),
               {},
               &std::cin};
  const int status = admin::run(std::vector<std::string>(argv + 1, argv + argc), io);
  std::cout.flush();
  return status;
}
