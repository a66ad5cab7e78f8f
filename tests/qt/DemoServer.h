#pragma once
// DemoServer: the real brv-server with its demo data on a fresh SQLite file
// in a scratch folder, listening on a free loopback port (port 0; the port
// is read from its "listening on" line). Env() gives the settings a client
// (brv-host or the package in-process) needs to sign in as the demo
// operator.

#include <chrono>
#include <map>
#include <string>

#include "ChildProcess.h"

namespace qttest {

class DemoServer {
 public:
  // serverExe: the brv-server executable. Extra arguments: e.g. none, or a
  // database already filled (then no --demo is needed).
  explicit DemoServer(std::string serverExe);
  ~DemoServer();

  // Starts with --demo on <dir>/brv.sqlite. false (Error()) when it fails.
  bool Start();
  // Starts on an existing database whose demo operator password is in
  // passwordFile.
  bool StartOn(const std::string& dbFile, const std::string& passwordFile);
  void Stop();

  int Port() const { return port_; }
  const std::string& DbFile() const { return dbFile_; }
  const std::string& PasswordFile() const { return passwordFile_; }
  const std::string& Dir() const { return dir_; }
  const std::string& Error() const { return error_; }
  // BRV_SERVER_HOST, BRV_SERVER_PORT, BRV_OPERATOR, BRV_PASSWORD_FILE.
  std::map<std::string, std::string> Env() const;
  // Puts Env() into this process's environment.
  void ExportEnv() const;

 private:
  bool Launch(const std::vector<std::string>& args);
  std::string exe_;
  std::string dir_;
  std::string dbFile_;
  std::string passwordFile_;
  std::string error_;
  int port_ = 0;
  ChildProcess process_;
};

// A fresh scratch folder under TMPDIR (or /tmp); removed by the caller.
std::string MakeScratchDir(const std::string& prefix);
void RemoveTree(const std::string& dir);

}  // namespace qttest
