#pragma once
// XvfbDisplay: a private X server for the Qt tests. Start() runs Debian's
// Xvfb with one 1280x1024x24 screen on a display number that the server
// picks as free, and counts it as started once it reports that number and
// completes an X connection set-up; the destructor stops it.

#include <sys/types.h>

#include <string>

namespace qttest {

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // The Xvfb executable on PATH, or "" when it is not installed.
  static std::string FindXvfb();
  // Starts the server; false (with a reason in Error()) when it cannot.
  bool Start();
  void Stop();
  // ":N" once started.
  const std::string& Name() const { return name_; }
  const std::string& Error() const { return error_; }

 private:
  bool StartOnce(const std::string& exe);

  pid_t pid_ = -1;
  int numberFd_ = -1;  // read end of the pipe the server reports its number on
  std::string name_;
  std::string error_;
};

}  // namespace qttest
