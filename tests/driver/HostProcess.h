#pragma once
// Runs brv-host as a child process: the given lines on its standard input
// (then end of input), its output collected. A child still running after
// the time limit is killed and reported as timed out.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace drivertest {

struct HostRun {
  int exitCode = -1;      // -1 when killed by a signal or timed out
  bool timedOut = false;
  std::vector<nlohmann::json> lines;   // stdout, one JSON value per line
  std::vector<std::string> badLines;   // stdout lines that are not JSON
  std::string err;                     // stderr

  // Index of the reply carrying this id; -1 when none.
  int ReplyIndex(int id) const;
  // The reply carrying this id; an empty object (and a test failure) when none.
  const nlohmann::json& Reply(int id) const;
  // Index of the first event `name` at or after `from` whose fields contain
  // every field of `match`; -1 when none.
  int EventIndex(const std::string& name, const nlohmann::json& match = nlohmann::json::object(),
                 int from = 0) const;
  std::vector<nlohmann::json> Events(const std::string& name) const;
  // Everything, for failure messages.
  std::string Dump() const;
};

// Environment additions are NAME=VALUE strings.
HostRun RunHost(const std::vector<std::string>& args, const std::vector<nlohmann::json>& commands,
                const std::vector<std::string>& extraEnv = {},
                std::chrono::seconds limit = std::chrono::seconds(40));
// Raw standard input (for lines that are not JSON).
HostRun RunHostRaw(const std::vector<std::string>& args, const std::string& input,
                   const std::vector<std::string>& extraEnv = {},
                   std::chrono::seconds limit = std::chrono::seconds(40));

}  // namespace drivertest
