/*
 * Runs a program with fork and exec, collects its output in a file and polls both the file and the
 * process state. Running() reaps the child and records its exit status; WaitForOutput, Wait and
 * Stop rely on it, and pid_ is above 0 only while a child remains to be reaped. RunAndRead is
 * separate: it goes through the shell and blocks until the program ends.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace qttest {

ChildProcess::~ChildProcess() {
  // Closing the pipe first lets a child that reads its input see the end of it before the signal
  // comes.
  CloseInput();
  Stop();
}

bool ChildProcess::Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                         const std::string& outputFile, bool inputPipe) {
  if (args.empty()) return false;
  int pipeFds[2] = {-1, -1};
  if (inputPipe && ::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  outputFile_ = outputFile;
  // Emptied here, before the child runs, so no old output is read as new.
  int truncated = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (truncated >= 0) ::close(truncated);
  pid_ = ::fork();
  if (pid_ < 0) {
    if (inputPipe) {
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
    }
    return false;
  }
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that crashed
    // Append mode makes each write go to the end of the file; both output streams share this one
    // descriptor.
    int fd = ::open(outputFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    int in = inputPipe ? pipeFds[0] : ::open("/dev/null", O_RDONLY);
    // dup2 clears close-on-exec on the copy, so descriptor 0 survives the exec while the original
    // pipe ends close.
    if (in >= 0) ::dup2(in, 0);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (inputPipe) {
    ::close(pipeFds[0]);
    input_ = pipeFds[1];
  }
  return true;
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

std::string ChildProcess::Output() const {
  std::ifstream in(outputFile_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ChildProcess::Running() {
  // Without this guard waitpid(-1) would reap any child of the test process.
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // Kept because a reaped child cannot be waited for again.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
  }
  return true;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (Output().find(text) != std::string::npos) return true;
    // The program may have written the text between the read above and its end, so the file is
    // read once more.
    if (!Running()) return Output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

void ChildProcess::Stop() {
  // kill with -1 would signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Wait also gives -1 for a child killed by SIGTERM itself; only a pid_ still set means that it
  // timed out.
  if (Wait(std::chrono::milliseconds(3000)) == -1 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

std::string RunAndRead(const std::vector<std::string>& args, int* status) {
  std::string cmd;
  for (const auto& a : args) {
    std::string quoted = "'";
    // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += quoted + "' ";
  }
  cmd += "2>/dev/null";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace qttest
