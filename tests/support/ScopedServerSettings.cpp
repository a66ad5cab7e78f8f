/*
 * Writes the password to a file and points the process-wide settings at a scripted server, then
 * clears them on destruction. The settings are shared, so two of these objects must not overlap:
 * the second would replace the values of the first, and whichever ends first resets both.
 */
#include "tests/support/ScopedServerSettings.h"

#include "services/Settings.h"

namespace tests::support {

ScopedServerSettings::ScopedServerSettings(const ScriptedServer& server, std::string operatorCode,
                                           std::string password)
    : operator_(std::move(operatorCode)), password_(std::move(password)) {
  // Comes before SetPasswordFile, which needs the path. The line break ends the password's line
  // and is not part of it.
  passwordFile_ = dir_.Write("password", password_ + "\n");
  auto& s = services::Settings::Instance();
  // Drops host values left from before, including ones not set below, such as the memory budget.
  s.Reset();
  s.SetHost(server.Host());
  s.SetPort(server.Port());
  s.SetOperator(operator_);
  s.SetPasswordFile(passwordFile_);
  s.SetTls(server.Tls());
  s.SetTlsCaFile(server.CertFile());
  s.SetConnectTimeout(std::chrono::seconds(5));
  s.SetReadTimeout(std::chrono::seconds(10));
}

ScopedServerSettings::~ScopedServerSettings() { services::Settings::Instance().Reset(); }

std::vector<std::string> ScopedServerSettings::DriverHostArgs(const ScriptedServer& server,
                                                              const std::string& packagePath) const {
  return {"--ui",          "driver",      "--package",       packagePath,
          "--server-host", server.Host(), "--server-port",   std::to_string(server.Port()),
          "--operator",    operator_,     "--password-file", passwordFile_};
}

}  // namespace tests::support
