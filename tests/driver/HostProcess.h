#pragma once
// Runs brv-host as a child process: the given lines on its standard input
// (then end of input), its output collected. A child still running after
// the time limit is killed and reported as timed out.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace drivertest {

struct HostRun {
  int exitCode = -1;  // -1 when killed by a signal or timed out
  bool timedOut = false;
  std::vector<nlohmann::json> lines;  // stdout, one JSON value per line
  std::vector<std::string> badLines;  // stdout lines that are not JSON
  std::string err;                    // stderr

  // Index of the reply carrying this id; -1 when none.
  int ReplyIndex(int id) const;
  // The reply carrying this id; an empty object (and a test failure) when none.
  const nlohmann::json& Reply(int id) const;
  // Index of the first event `name` at or after `from` whose fields contain
  // every field of `match`; -1 when none.
  int EventIndex(const std::string& name, const nlohmann::json& match = nlohmann::json::object(), int from = 0) const;
  std::vector<nlohmann::json> Events(const std::string& name) const;
  // Everything, for failure messages.
  std::string Dump() const;
};

// Environment additions are NAME=VALUE strings.
HostRun RunHost(const std::vector<std::string>& args, const std::vector<nlohmann::json>& commands,
                const std::vector<std::string>& extraEnv = {}, std::chrono::seconds limit = std::chrono::seconds(40));
// Raw standard input (for lines that are not JSON).
HostRun RunHostRaw(const std::vector<std::string>& args, const std::string& input,
                   const std::vector<std::string>& extraEnv = {},
                   std::chrono::seconds limit = std::chrono::seconds(40));

// brv-host spoken to one command at a time, for a script whose next command
// depends on a reply (a stamp). The input ends when it is destroyed, which
// waits for the host to exit (killing it after the time limit).
class HostSession {
 public:
  // Environment additions are NAME=VALUE strings, as for RunHost.
  explicit HostSession(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(40),
                       const std::vector<std::string>& extraEnv = {});
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Writes the command (which carries an integer id) and returns its reply;
  // the lines before it are in lines(). An empty object (and a test
  // failure) when the host ended or the time ran out first.
  nlohmann::json Ask(const nlohmann::json& command);
  // Writes the command without waiting (an entry replies when its screen closes).
  void Send(const nlohmann::json& command);
  // Reads lines until one satisfies `want` (an event the script must wait
  // for before it answers) and returns it; an empty object (and a test
  // failure) when the host ended or the time ran out first.
  nlohmann::json Until(const std::function<bool(const nlohmann::json&)>& want);
  const std::vector<nlohmann::json>& Lines() const { return lines_; }
  int ExitCode();  // ends the input and waits; -1 when killed
  pid_t Pid() const { return pid_; }

 private:
  bool ReadLine(std::string& line);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
  std::vector<nlohmann::json> lines_;
  std::chrono::steady_clock::time_point deadline_;
  int exitCode_ = -2;
};

}  // namespace drivertest
