#pragma once
// HostOptions: brv-host's command line.
//
//   brv-host [options] [ENTRY [ARG...]]
//
// Options may stand before the entry or among its arguments; after "--"
// everything is an argument (the first one the entry, when none was named
// yet). An argument that only looks like an option ("--x") is the entry's
// once the entry is named. Options take their value as the next argument or
// after "=": --server-port 7410, --server-port=7410.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// A command line brv-host cannot run; the text says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostOptions {
  enum class Ui { Auto, Driver, Qt };

  Ui ui = Ui::Auto;
  std::string packagePath;  // "" : the package built beside brv-host
  bool traceCalls = false;
  bool help = false;
  bool version = false;

  // Settings given on the command line (they win over the environment).
  std::optional<std::string> serverHost;
  std::optional<int> serverPort;
  std::optional<std::string> operatorCode;
  std::optional<std::string> passwordFile;
  std::optional<std::string> tlsCaFile;
  std::optional<bool> tls;

  std::string entry;  // "" : none named
  std::vector<std::string> args;

  // args: the command line without the program name. Throws UsageError.
  static HostOptions Parse(const std::vector<std::string>& args);
  // The --help text.
  static std::string Usage();
};

}  // namespace host
