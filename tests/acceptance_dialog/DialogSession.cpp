/*
 * Builds driver commands, finds a form in a state reply and runs the host against a scripted
 * server. A session scripts its server on construction, so each Run starts from those answers; Run
 * gets the command line from Args, which puts the caller's extra options after the settings
 * options.
 */
#include "tests/acceptance_dialog/DialogSession.h"

#include <utility>

namespace acceptance {

json Cmd(int id, const std::string& cmd, json fields) {
  json c = std::move(fields);
  // Written after the fields are taken over, so a "cmd" or "id" among them is overwritten.
  c["cmd"] = cmd;
  c["id"] = id;
  return c;
}

std::vector<json> OpenEmbeddedThenDialog(int id) {
  return {Cmd(id, "call",
              {{"entry", "criaProdDesp"},
               {"args", {"2009", "3", "0001", "Material de escritório", "7", "101", "", "BRV10000"}}}),
          Cmd(id + 1, "call", {{"entry", "criaReplicaOrca"}})};
}

json FormOf(const json& stateReply, const std::string& name) {
  // Checked first because operator[] on a const json must not be given a missing key.
  if (stateReply.contains("state"))
    for (const json& f : stateReply["state"]["forms"])
      if (f.value("name", "") == name) return f;
  return json::object();
}

DialogSession::DialogSession() { tests::support::ResponderMetodosDoDialogo(server); }

std::vector<std::string> DialogSession::Args(const std::vector<std::string>& extra) const {
  std::vector<std::string> args = settings.DriverHostArgs(server, BRV_PACKAGE_PATH);
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

drivertest::HostRun DialogSession::Run(const std::vector<json>& commands,
                                       const std::vector<std::string>& extra) const {
  return drivertest::RunHost(Args(extra), commands);
}

}  // namespace acceptance
