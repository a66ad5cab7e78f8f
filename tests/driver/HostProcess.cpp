#include "tests/driver/HostProcess.h"

#include <fcntl.h>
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

bool Contains(const json& line, const json& match) {
  for (auto& [key, value] : match.items()) {
    auto it = line.find(key);
    if (it == line.end() || *it != value) return false;
  }
  return true;
}

}  // namespace

int HostRun::ReplyIndex(int id) const {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].contains("ok") && lines[i].value("id", -1) == id) return static_cast<int>(i);
  return -1;
}

const json& HostRun::Reply(int id) const {
  static const json none = json::object();
  int i = ReplyIndex(id);
  if (i < 0) {
    ADD_FAILURE() << "no reply to id " << id << "\n" << Dump();
    return none;
  }
  return lines[static_cast<std::size_t>(i)];
}

int HostRun::EventIndex(const std::string& name, const json& match, int from) const {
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
    if (j.is_discarded())
      run.badLines.push_back(line);
    else
      run.lines.push_back(std::move(j));
  }
  run.err = ReadFile(err);
  return run;
}

}  // namespace drivertest
