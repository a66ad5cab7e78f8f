// One session of the real brv-host with the automation driver, as a child
// process against the scripted server: the embedded screen open, the
// dialog opened through its entry, a list picked, a replication confirmed,
// the dialog cancelled.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/driver/HostProcess.h"
#include "tests/support/DialogServerScript.h"
#include "tests/support/ScopedServerSettings.h"
#include "tests/support/ScriptedServer.h"

namespace {

using nlohmann::json;

// The whole command list is handed over at once and checked only after the process has ended, so
// values that change on the way, such as the flag or the origin text, must be captured by a
// command at the right place in the list.
TEST(ReplicaHostTest, AReplicationThroughTheDriver) {
  tests::support::ScriptedServer server;
  tests::support::ScopedServerSettings settings(server);
  tests::support::ResponderMetodosDoDialogo(server);

  const std::vector<std::string> args = settings.DriverHostArgs(server, BRV_PACKAGE_PATH);
  // The order is binding: "pick" (7) answers the list opened by 6, "Yes" (9) the question raised
  // by 8, and "OK" (10) the result box that follows. The two "get" commands stand on either side
  // of Cancel to catch the flag before and after it.
  const std::vector<json> commands = {
      {{"cmd", "call"},
       {"entry", "criaProdDesp"},
       {"args", {"2009", "3", "0001", "Material de escritório", "7", "101", "", "BRV10000"}},
       {"id", 1}},
      {{"cmd", "call"}, {"entry", "criaReplicaOrca"}, {"args", json::array()}, {"id", 2}},
      {{"cmd", "state"}, {"id", 3}},
      {{"cmd", "settext"}, {"control", "medCdFilial"}, {"text", "12"}, {"id", 4}},
      {{"cmd", "click"}, {"control", "rbtLista"}, {"id", 5}},
      {{"cmd", "click"}, {"control", "btnFilialDestino"}, {"id", 6}},
      {{"cmd", "pick"}, {"rows", {0, 2}}, {"id", 7}},
      {{"cmd", "click"}, {"control", "sbtConfirma"}, {"id", 8}},
      {{"cmd", "answer"}, {"button", "Yes"}, {"id", 9}},
      {{"cmd", "answer"}, {"button", "OK"}, {"id", 10}},
      {{"cmd", "get"}, {"var", "Cli_Brv10396.boIdCriado"}, {"id", 11}},
      {{"cmd", "click"}, {"control", "sbtCancel"}, {"id", 12}},
      {{"cmd", "get"}, {"var", "Cli_Brv10396.boIdCriado"}, {"id", 13}},
      {{"cmd", "close"}, {"form", "frmProdDesp"}, {"id", 14}},
  };
  const drivertest::HostRun run = drivertest::RunHost(args, commands);
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  // A reply without an "ok" field counts as failed. The bound must follow the highest id in the
  // command list.
  for (int id = 1; id <= 14; ++id) EXPECT_EQ(run.Reply(id).value("ok", false), true) << id << run.Dump();

  // Stays null when no form has the name, so the is_object check stops the test before the fields
  // are read.
  json dialog;
  for (const json& f : run.Reply(3)["state"]["forms"])
    if (f["name"] == "frmReplicaProdDesp") dialog = f;
  ASSERT_TRUE(dialog.is_object()) << run.Reply(3).dump();
  EXPECT_EQ(dialog["class"], "TfrmReplicaProdDesp");
  EXPECT_EQ(dialog["caption"], "Replica");
  EXPECT_EQ(dialog["active"], true);
  const json& c = dialog["controls"];
  // Still the default, as the state was taken by command 3 and the text "12" is set by command 4.
  EXPECT_EQ(c["medCdFilial"]["text"], "0001");
  EXPECT_EQ(c["edtNmFilial"]["text"], "Matriz");
  EXPECT_EQ(c["grbFilialDestino"]["caption"], "Filial de Destino  ");
  EXPECT_EQ(c["rbtReplicar"]["checked"], true);
  EXPECT_EQ(c["btnFilialDestino"]["enabled"], false);
  EXPECT_EQ(c["sbtHelp"]["visible"], false);
  EXPECT_EQ(c["lblCodTela"]["caption"], "Brv10396");

  // An index of 0 or more means that the event was found. The "12" in the question shows that the
  // text set through the driver reached the dialog.
  EXPECT_GE(run.EventIndex("dialog", {{"type", "confirmation"},
                                      {"text",
                                       "Deseja replicar os dados da Filial 12 referente ao ano 2009, "
                                       "versão 3 para as Filiais selecionadas?"}}),
            0)
      << run.Dump();
  EXPECT_GE(run.EventIndex("messagebox", {{"caption", "Sucesso"},
                                          {"text", "Replica de dados realizada com sucesso"},
                                          {"flags", 64}}),
            0)
      << run.Dump();
  EXPECT_EQ(run.Reply(11)["value"], true);
  EXPECT_EQ(run.Reply(13)["value"], false);

  auto replica = server.Calls("setReplica");
  ASSERT_EQ(replica.size(), 1u);
  EXPECT_EQ(replica[0].args, (std::vector<tests::support::Variant>{"12", "0001,0003", "REPLICAR", "2009", "3", "101",
                                                                   settings.OperatorCode()}));
  // Cancel reloaded the screen with "GET".
  auto loads = server.Calls("GetProdDesp");
  // The first load belongs to opening the screen and the second to Cancel, so index 1 is the
  // reload.
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1].args.at(6), tests::support::Variant("GET"));
}

}  // namespace
