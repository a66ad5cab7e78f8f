#pragma once
// What the dialog's black-box tests share: a scripted application server
// with the screen's loads and the branch look-ups, the brv-host command
// line pointed at it, and helpers to build driver commands and read their
// transcript.
//
// The server: the screen's load answers products none, one totals row, the
// branch budget data of branch 0001 "Matriz"; the latest version is 3;
// registered branches 0001 "Matriz", 0012 "Filial Doze", 00AB "Filial AB";
// the origin list holds 0001 and 0012; the destination list 0001, 0002,
// 0003; setReplica answers "REP_OK" unless a test says otherwise.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/driver/HostProcess.h"
#include "tests/support/DialogServerScript.h"
#include "tests/support/ScopedServerSettings.h"
#include "tests/support/ScriptedServer.h"

namespace acceptance {

using nlohmann::json;

// {"cmd":cmd,"id":id, fields...}
json Cmd(int id, const std::string& cmd, json fields = json::object());

// The screen embedded for year 2009, version 3, branch 0001, expense 101
// (call id `id`), then the dialog through its entry (call id `id + 1`).
std::vector<json> OpenEmbeddedThenDialog(int id);

// The form `name` of a state reply; an empty object when it is not open.
json FormOf(const json& stateReply, const std::string& name);

class DialogSession {
 public:
  DialogSession();
  // brv-host --ui driver with the package and the server settings, plus
  // `extra` options.
  std::vector<std::string> Args(const std::vector<std::string>& extra = {}) const;
  drivertest::HostRun Run(const std::vector<json>& commands, const std::vector<std::string>& extra = {}) const;

  tests::support::ScriptedServer server;
  tests::support::ScopedServerSettings settings{server};
};

}  // namespace acceptance
