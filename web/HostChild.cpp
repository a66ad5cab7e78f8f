/*
 * Launches a child process with its standard input and output on pipes, and ends it again. The
 * constructor writes the password file, prepares arguments and environment, then forks and execs.
 * The caller may take the parent's pipe ends; the destructor closes those not taken, after Stop
 * has ended the process.
 */
#include "web/HostChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace web {

namespace {

// write() may accept only part of the text, so `done` carries the offset into the next round; an
// interrupted call is simply repeated.
void WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write the password file");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

HostChild::HostChild(const HostLaunch& launch) {
  passwordFile_ = launch.folder + "/password";
  {
    // O_EXCL makes an existing file at this path an error, so a folder serves a second child only
    // once the first one's password file is removed.
    int fd = ::open(passwordFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the password file: " + std::string(std::strerror(errno)));
    try {
      WriteAll(fd, launch.password);
      WriteAll(fd, "\n");
    } catch (...) {
      ::close(fd);
      ::unlink(passwordFile_.c_str());
      throw;
    }
    ::close(fd);
  }

  std::vector<std::string> argStrings{launch.program};
  argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
  // Options go before the entry: the password file's path is inserted first.
  argStrings.insert(argStrings.begin() + 1, {"--password-file", passwordFile_});
  // These pointers reach into argStrings, so they are taken after its last insertion. Both arrays
  // are built before the fork, leaving the child nothing to allocate.
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment less any password setting of the gateway's own.
  std::vector<char*> envp;
  // 18 is the length of the name with its '=', so a variable whose name merely begins the same way
  // is kept.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "BRV_PASSWORD_FILE=", 18) != 0) envp.push_back(*e);
  envp.push_back(nullptr);

  // The exec closes all four original ends; the child keeps only the dup2 copies, which do not
  // inherit the flag. Otherwise it would hold its own input's write end and never see end of file.
  int inPipe[2], outPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) ::close(fd);
    ::unlink(passwordFile_.c_str());
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // The host does not outlive the gateway.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; a changed parent here means it
    // died before.
    if (::getppid() != parent) _exit(127);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    if (null >= 0) ::dup2(null, 2);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
}

HostChild::~HostChild() {
  Stop();
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

// Ownership passes to the caller: the -1 left behind keeps the destructor from closing the
// descriptor too.
int HostChild::TakeInput() {
  int fd = in_;
  in_ = -1;
  return fd;
}

int HostChild::TakeOutput() {
  int fd = out_;
  out_ = -1;
  return fd;
}

void HostChild::RemovePasswordFile() {
  if (passwordFile_.empty()) return;
  ::unlink(passwordFile_.c_str());
  passwordFile_.clear();
}

void HostChild::Stop(int graceMs) {
  RemovePasswordFile();
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once reaped, the number may be reused by another process, so a later Stop must not signal it.
  pid_ = -1;
}

}  // namespace web
