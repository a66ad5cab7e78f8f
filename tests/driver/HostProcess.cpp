#include "tests/driver/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/TempDir.h"

extern char** environ;

namespace drivertest {

using nlohmann::json;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Subset test: {"a":1} matches {"a":1,"b":2}, since extra fields of the line are ignored. An empty
// match accepts every line.
bool Contains(const json& line, const json& match) {
  for (auto& [key, value] : match.items()) {
    auto it = line.find(key);
    if (it == line.end() || *it != value) return false;
  }
  return true;
}

}  // namespace

// The "ok" test keeps an event that happens to carry the same id from being taken for the reply.
// The first match wins.
int HostRun::ReplyIndex(int id) const {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].contains("ok") && lines[i].value("id", -1) == id) return static_cast<int>(i);
  return -1;
}

const json& HostRun::Reply(int id) const {
  // Static because the function returns a reference, which must stay valid after a failed lookup.
  static const json none = json::object();
  int i = ReplyIndex(id);
  if (i < 0) {
    ADD_FAILURE() << "no reply to id " << id << "\n" << Dump();
    return none;
  }
  return lines[static_cast<std::size_t>(i)];
}

int HostRun::EventIndex(const std::string& name, const json& match, int from) const {
  // A negative start is raised to 0 before the cast, which would otherwise turn -1 into a huge
  // index. To find the next event, pass the previous index plus one.
  for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < lines.size(); ++i)
    if (lines[i].value("event", "") == name && Contains(lines[i], match)) return static_cast<int>(i);
  return -1;
}

std::vector<json> HostRun::Events(const std::string& name) const {
  std::vector<json> out;
  for (const json& l : lines)
    if (l.value("event", "") == name) out.push_back(l);
  return out;
}

std::string HostRun::Dump() const {
  std::string out = "exit " + std::to_string(exitCode) + (timedOut ? " (timed out)" : "") + "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) out += std::to_string(i) + ": " + lines[i].dump() + "\n";
  for (const std::string& b : badLines) out += "not JSON: " + b + "\n";
  return out + "stderr: " + err;
}

HostRun RunHost(const std::vector<std::string>& args, const std::vector<json>& commands,
                const std::vector<std::string>& extraEnv, std::chrono::seconds limit) {
  std::string input;
  // dump() escapes newlines inside strings, so a command takes exactly one line of input.
  for (const json& c : commands) input += c.dump() + "\n";
  return RunHostRaw(args, input, extraEnv, limit);
}

HostRun RunHostRaw(const std::vector<std::string>& args, const std::string& input,
                   const std::vector<std::string>& extraEnv, std::chrono::seconds limit) {
  tests::support::TempDir dir;
  const std::string in = dir.Write("stdin", input);
  const std::string out = dir.File("stdout");
  const std::string err = dir.File("stderr");

  std::vector<std::string> argStrings{BRV_HOST_PATH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  HostRun run;
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return run;
  }
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0) _exit(127);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);

  std::istringstream lines(ReadFile(out));
  for (std::string line; std::getline(lines, line);) {
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) run.badLines.push_back(line);
    else run.lines.push_back(std::move(j));
  }
  run.err = ReadFile(err);
  return run;
}

HostSession::HostSession(const std::vector<std::string>& args, std::chrono::seconds limit,
                         const std::vector<std::string>& extraEnv)
    : deadline_(std::chrono::steady_clock::now() + limit) {
  // A host that died fails the test through its missing replies, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> argStrings{BRV_HOST_PATH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The additions go first: a name is found at its first entry.
  std::vector<std::string> envStrings(extraEnv.begin(), extraEnv.end());
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  int toHost[2], fromHost[2];
  if (pipe2(toHost, O_CLOEXEC) != 0 || pipe2(fromHost, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toHost[0], 0);
    dup2(fromHost[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(toHost[0]);
  close(fromHost[1]);
  in_ = toHost[1];
  out_ = fromHost[0];
  if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

HostSession::~HostSession() { ExitCode(); }

bool HostSession::ReadLine(std::string& line) {
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

void HostSession::Send(const json& command) {
  const std::string text = command.dump() + "\n";
  if (in_ < 0 || write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    ADD_FAILURE() << "cannot write to the host: " << text;
}

// The command must have an "id", because at() throws without one. Lines that are not JSON are
// skipped, and the reply itself also ends up in Lines().
json HostSession::Ask(const json& command) {
  static const json none = json::object();
  const std::string text = command.dump() + "\n";
  Send(command);
  for (std::string line; ReadLine(line);) {
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    lines_.push_back(j);
    if (j.contains("ok") && j.contains("id") && j["id"] == command.at("id")) return j;
  }
  ADD_FAILURE() << "no reply to " << text;
  return none;
}

json HostSession::Until(const std::function<bool(const json&)>& want) {
  static const json none = json::object();
  for (std::string line; ReadLine(line);) {
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    lines_.push_back(j);
    if (want(j)) return j;
  }
  ADD_FAILURE() << "the host ended or the time ran out before the line waited for";
  return none;
}

// Safe to repeat: -2 means not ended yet, and later calls, including the destructor's, return the
// stored result.
int HostSession::ExitCode() {
  if (exitCode_ != -2) return exitCode_;
  if (in_ >= 0) close(in_);
  in_ = -1;
  exitCode_ = -1;
  if (pid_ > 0) {
    std::string line;
    // Drains the output so a host blocked on a full pipe can finish. These lines are not added to
    // Lines().
    while (ReadLine(line)) {
    }
    int status = 0;
    for (;;) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
  return exitCode_;
}

}  // namespace drivertest
