#pragma once
// HostChild: one brv-host --ui driver process, its standard input and output
// as pipes. The password reaches it through a file only its owner may read,
// in a folder only its owner may enter, which the gateway removes as soon
// as the host has logged in (RemovePasswordFile); it is never on the
// command line or in the environment.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace web {

struct HostLaunch {
  std::string program;            // brv-host
  std::vector<std::string> args;  // after the program name; --password-file is added
  std::string_view password;      // the caller's, read while the process starts
  std::string folder;             // the session's private folder (0700), holds the password file
};

class HostChild {
 public:
  // Starts the process. Throws std::runtime_error.
  explicit HostChild(const HostLaunch& launch);
  ~HostChild();
  HostChild(const HostChild&) = delete;
  HostChild& operator=(const HostChild&) = delete;

  pid_t Pid() const { return pid_; }
  // The write end of the host's standard input and the read end of its
  // output; the caller takes them over (and closes them).
  int TakeInput();
  int TakeOutput();
  void RemovePasswordFile();
  // Ends the process: SIGTERM, then SIGKILL if it is still there after the
  // grace time, and reaps it. Idempotent.
  void Stop(int graceMs = 2000);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string passwordFile_;
};

}  // namespace web
