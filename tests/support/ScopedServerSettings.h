#pragma once
// ScopedServerSettings: points services::Settings at a ScriptedServer for
// the life of the object — host, port, operator, a password file in a
// private temporary directory, TLS and its CA file as the server has them,
// and short time-outs so that a broken test fails fast. Restores the
// settings (back to the environment and defaults) on destruction.

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace tests::support {

class ScopedServerSettings {
 public:
  explicit ScopedServerSettings(const ScriptedServer& server, std::string operatorCode = "0042",
                                std::string password = "senha-de-teste");
  ~ScopedServerSettings();
  ScopedServerSettings(const ScopedServerSettings&) = delete;
  ScopedServerSettings& operator=(const ScopedServerSettings&) = delete;

  const std::string& OperatorCode() const { return operator_; }
  const std::string& Password() const { return password_; }
  const std::string& PasswordFile() const { return passwordFile_; }
  // brv-host's arguments for a driver session with `server` as this
  // operator, loading the package at `packagePath`.
  std::vector<std::string> DriverHostArgs(const ScriptedServer& server, const std::string& packagePath) const;

 private:
  TempDir dir_;
  std::string operator_, password_, passwordFile_;
};

}  // namespace tests::support
