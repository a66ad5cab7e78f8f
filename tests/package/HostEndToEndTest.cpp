// One session of the real brv-host with the automation driver, as a child
// process against the scripted server of this test: open the embedded
// screen, edit a month, save with "Gravar ", close.

#include <string>

#include "ScreenFixture.h"
#include "tests/driver/HostProcess.h"

namespace screentest {
namespace {

using nlohmann::json;

using HostEndToEndTest = ScreenFixture;

// The host runs in its own process, so the test sees the screen only through the driver's replies
// and events, and through the calls its scripted server records.
TEST_F(HostEndToEndTest, AnEmbeddedSessionThroughTheDriver) {
  const std::vector<std::string> args = settings.DriverHostArgs(server, BRV_PACKAGE_PATH);
  // The order matters: the branch name is set first because the entry has no argument for it, and
  // moving to row 1 posts the edit of row 0 before the second state is read.
  const std::vector<json> commands = {
      {{"cmd", "set"}, {"var", "stNMFILIAL"}, {"value", "Matriz"}, {"id", 1}},
      {{"cmd", "call"},
       {"entry", "criaProdDesp"},
       {"args", {"2009", "3", "0001", "Material de limpeza", "12", "001", "D", "BRV10000"}},
       {"id", 2}},
      {{"cmd", "state"}, {"id", 3}},
      {{"cmd", "cell"}, {"grid", "dbgPadrao"}, {"row", 0}, {"field", "VRORCAMENTOJAN"}, {"text", "100"}, {"id", 4}},
      {{"cmd", "row"}, {"grid", "dbgPadrao"}, {"row", 1}, {"id", 5}},
      {{"cmd", "state"}, {"id", 6}},
      {{"cmd", "click"}, {"control", "sbtGravar"}, {"id", 7}},
      {{"cmd", "answer"}, {"button", "Yes"}, {"id", 8}},
      {{"cmd", "get"}, {"var", "boIdCriado"}, {"id", 9}},
      {{"cmd", "close"}, {"form", "frmProdDesp"}, {"id", 10}},
      {{"cmd", "get"}, {"var", "boIdCriado"}, {"id", 11}},
      {{"cmd", "get"}, {"var", "Cli_Brv10396.boIdCriado"}, {"id", 12}},
  };
  const drivertest::HostRun run = drivertest::RunHost(args, commands);
  ASSERT_EQ(run.exitCode, 0) << run.Dump();
  // A reply without "ok" counts as false, so a command that failed to report success is caught
  // too.
  for (int id = 1; id <= 12; ++id) EXPECT_EQ(run.Reply(id).value("ok", false), true) << id << run.Dump();

  const json& form = run.Reply(3)["state"]["forms"][0];
  EXPECT_EQ(form["class"], "TfrmProdDesp");
  EXPECT_EQ(form["caption"], "Produtos por Tipo de Despesa");
  EXPECT_EQ(form["width"], 940);
  EXPECT_EQ(form["borderStyle"], "sizeable");
  EXPECT_EQ(form["controls"]["speAno"]["text"], "2009");
  EXPECT_EQ(form["controls"]["speAno"]["enabled"], false);
  EXPECT_EQ(form["controls"]["speAno"]["color"], "clInactiveBorder");
  EXPECT_EQ(form["controls"]["sbtGravar"]["caption"], "Gravar ");
  EXPECT_EQ(form["controls"]["sbtGravar"]["enabled"], true);
  EXPECT_EQ(form["controls"]["btnReplicar"]["enabled"], false);
  EXPECT_EQ(form["grids"]["dbgPadrao"]["columns"][0]["title"], "Código");
  EXPECT_EQ(form["grids"]["dbgPadrao"]["columns"][2]["title"], "JAN");

  const json& after = run.Reply(6)["state"]["forms"][0]["datasets"];
  // January of the edited product went from 0 to 100, which raises the month's total from 1.000,00
  // to 1.100,00.
  EXPECT_EQ(after["cdsTotalMes"]["display"][0][0], "1.100,00") << after["cdsTotalMes"].dump();
  // The automatic save has already gone through, so the product list has no pending changes before
  // "Gravar " is clicked.
  EXPECT_EQ(after["cdsProdDesp"]["changeCount"], 0);

  EXPECT_GE(run.EventIndex("dialog", {{"type", "confirmation"},
                                      {"text", "Confirma a atualização dos valores mensais para esta despesa ?"}}),
            0)
      << run.Dump();
  // The flag is true while the screen is open and false once it is closed; the last command reads
  // it under its qualified name.
  EXPECT_EQ(run.Reply(9)["value"], true);
  EXPECT_EQ(run.Reply(11)["value"], false);
  EXPECT_EQ(run.Reply(12)["value"], false);

  // The first two calls open the screen, the next is the automatic save of the row, and the last
  // three come from "Gravar " and its reload.
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao SetProdDesp SetProdDesp GetProdDesp GetMaiorVersao");
  // The automatic save sends only the changed row with "N"; "Gravar " sends the complete totals
  // and products with "S".
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->100)],\"N\") "
            "SetProdDesp(&packet(1 rows),&packet(3 rows),\"S\")");
}

}  // namespace
}  // namespace screentest
