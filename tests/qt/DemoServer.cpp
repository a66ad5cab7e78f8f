/*
 * Runs a server process for a test and gathers what a client needs to reach it. Start and StartOn
 * set the scratch folder and file paths, then pass a command line to Launch, which waits for the
 * listening line and reads the port from it. Env depends on that port, so it is useful only after
 * a successful start.
 */
#include "DemoServer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace qttest {

std::string MakeScratchDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  std::string buf = pattern;
  // mkdtemp replaces the X's in place, so it needs a writable buffer.
  if (!::mkdtemp(buf.data())) return "";
  return buf;
}

void RemoveTree(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  // The error_code overload reports failures without throwing, which matters because the
  // destructor calls this.
  std::filesystem::remove_all(dir, ec);
}

DemoServer::DemoServer(std::string serverExe) : exe_(std::move(serverExe)) {}

DemoServer::~DemoServer() {
  // The process must end first, as its log lies in the folder removed next.
  Stop();
  RemoveTree(dir_);
}

bool DemoServer::Launch(const std::vector<std::string>& args) {
  if (::access(exe_.c_str(), X_OK) != 0) {
    error_ = "no brv-server at " + exe_;
    return false;
  }
  if (!process_.Start(args, {}, dir_ + "/server.log")) {
    error_ = "cannot start brv-server";
    return false;
  }
  if (!process_.WaitForOutput("listening on ", std::chrono::seconds(30))) {
    error_ = "brv-server did not listen: " + process_.Output();
    return false;
  }
  const std::string out = process_.Output();
  const auto at = out.find("listening on ");
  const auto eol = out.find('\n', at);
  const std::string address = out.substr(at, eol - at);
  // Text ending in ":40123" gives 40123; without digits atoi gives 0, which the next check
  // rejects.
  port_ = std::atoi(address.substr(address.rfind(':') + 1).c_str());
  if (port_ <= 0) {
    error_ = "no port in: " + address;
    return false;
  }
  return true;
}

bool DemoServer::Start() {
  dir_ = MakeScratchDir("brv-qt-server");
  dbFile_ = dir_ + "/brv.sqlite";
  passwordFile_ = dir_ + "/operator-password";
  return Launch({exe_, "--db", "sqlite:" + dbFile_, "--listen", "127.0.0.1:0", "--demo", "--demo-password-file",
                 passwordFile_, "--quiet"});
}

bool DemoServer::StartOn(const std::string& dbFile, const std::string& passwordFile) {
  dir_ = MakeScratchDir("brv-qt-server");
  dbFile_ = dbFile;
  passwordFile_ = passwordFile;
  return Launch({exe_, "--db", "sqlite:" + dbFile_, "--listen", "127.0.0.1:0", "--quiet"});
}

void DemoServer::Stop() { process_.Stop(); }

std::map<std::string, std::string> DemoServer::Env() const {
  return {{"BRV_SERVER_HOST", "127.0.0.1"},
          {"BRV_SERVER_PORT", std::to_string(port_)},
          {"BRV_OPERATOR", "0042"},
          {"BRV_PASSWORD_FILE", passwordFile_}};
}

void DemoServer::ExportEnv() const {
  for (const auto& [k, v] : Env()) ::setenv(k.c_str(), v.c_str(), 1);
}

}  // namespace qttest
