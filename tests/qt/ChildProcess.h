#pragma once
// ChildProcess: a program run by a test (brv-server, brv-host, xdotool)
// with extra environment variables, its output going to files that the test
// reads; stopped with SIGTERM (then SIGKILL) by Stop() or the destructor.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace qttest {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // args[0] is the program's path. Output goes to outputFile (stdout and
  // stderr together). false when it cannot start.
  // With inputPipe, standard input is a pipe that stays open until
  // CloseInput() (else /dev/null).
  bool Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& outputFile, bool inputPipe = false);
  void CloseInput();
  // Waits until the output holds text; false on time-out or when the
  // program ended first.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  std::string Output() const;
  bool Running();
  // Waits for the end; the exit status (-1: killed by a signal, or time-out).
  int Wait(std::chrono::milliseconds timeout);
  void Stop();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // write end of the input pipe
  std::string outputFile_;
  int status_ = -1;
};

// Runs a program to its end and gives its output (stdout); the exit status
// into *status when given.
std::string RunAndRead(const std::vector<std::string>& args, int* status = nullptr);

}  // namespace qttest
