// The real brv-host (driver front end) and the real brv-server on a real
// database: "Redefinir" taken back with one Ctrl+Z, every value stored
// again, also when the redefinition changed the product list; and the
// replication dialog showing the branches picked for it. On SQLite and,
// when BRV_TEST_PG_URL is set, on PostgreSQL.

#include <gtest/gtest.h>

#include <map>

#include "EmbeddedScreen.h"

namespace servertest {
namespace {

constexpr const char* kItem =
    "NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001' AND CDDESPPREV = '001'";

class RedefineAndReplicaTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    server::DemoSpec spec = smallSpec();
    spec.branches = 20;  // the demo operator sees 12 of them
    db->seed(spec);
    passwordFile = writePasswordFile(db->dir());
    servers = startServers(*db, 1);
    port = servers.front()->port();
    ASSERT_GT(port, 0);
  }

  // product -> its twelve stored months, as "JAN FEV ... DEZ".
  std::map<std::string, std::string> stored() {
    std::string months;
    for (const char* m : {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN", "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"})
      months += std::string(months.empty() ? "" : ", ") + "VRORCAMENTO" + m;
    std::map<std::string, std::string> out;
    for (const auto& r : db->sql("SELECT CDPRODUTO, " + months + " FROM PRODITEMORCAOP WHERE " + kItem).rows) {
      std::string values;
      for (std::size_t m = 1; m < r.size(); ++m) values += (m > 1 ? " " : "") + std::to_string(r[m].toFloat());
      out[r[0].toString()] = values;
    }
    return out;
  }

  std::unique_ptr<TestDatabase> db;
  std::string passwordFile;
  std::vector<std::unique_ptr<ServerProcess>> servers;
  int port = 0;
};

json Cmd(int id, const std::string& name, json fields = json::object()) {
  fields["cmd"] = name;
  fields["id"] = id;
  return fields;
}

bool IsEvent(const json& line, const std::string& event) { return line.value("event", "") == event; }

TEST_P(RedefineAndReplicaTest, OneCtrlZTakesRedefinirBackAndStoresEveryValueAgain) {
  EmbeddedScreen screen(port, passwordFile);
  drivertest::HostSession& host = screen.host();
  ASSERT_GE(screen.products().size(), 6u);
  EXPECT_EQ(screen.typeRows(6, [](int i) { return 100.25 + i; }), std::vector<std::string>{});
  EXPECT_EQ(screen.typeRows(
                4, [](int i) { return 7.5 * (i + 1); }, "VRORCAMENTODEZ"),
            std::vector<std::string>{});
  // Between the typing and the redefinition, one product leaves the expense
  // type and another joins it: the list the server rebuilds differs.
  const std::string gone = screen.products()[2];
  db->sql("DELETE FROM PRODDESPPREV WHERE CDDESPPREV = '001' AND CDPRODUTO = ?", {gone});
  const auto joining = db->sql(
      "SELECT CDPRODUTO FROM PRODUTO WHERE CDPRODUTO NOT IN (SELECT CDPRODUTO FROM PRODDESPPREV WHERE "
      "CDDESPPREV = '001') ORDER BY CDPRODUTO");
  ASSERT_FALSE(joining.rows.empty());
  const std::string joined = joining.rows[0][0].toString();
  db->sql("INSERT INTO PRODDESPPREV (CDDESPPREV, CDPRODUTO) VALUES ('001', ?)", {joined});
  auto typed = stored();
  ASSERT_NE(typed.at(screen.products()[0]), typed.at(screen.products()[7])) << "row 0 typed, row 7 not";

  const std::size_t from = host.Lines().size();
  host.Send(Cmd(10, "click", {{"control", "btnRedefinir"}}));
  const json asked = host.Until([](const json& line) { return IsEvent(line, "dialog"); });
  EXPECT_EQ(asked.value("default", ""), "No");
  EXPECT_EQ(host.Ask(Cmd(11, "answer", {{"button", "Yes"}})).value("ok", false), true);
  const json redefined = host.Ask(Cmd(12, "state"));
  const json popup = redefined["state"]["forms"][0]["controls"]["dbgPadrao"]["popup"];
  std::string undoHint;
  for (const json& item : popup)
    if (item.value("caption", "") == "Desfazer") undoHint = item.value("hint", "");
  EXPECT_EQ(undoHint, "Desfazer Redefinir");
  const auto zeroed = stored();
  EXPECT_EQ(zeroed.count(gone), 0u);
  ASSERT_EQ(zeroed.count(joined), 1u);
  const std::string zero = zeroed.at(joined);
  for (const auto& [product, months] : zeroed) EXPECT_EQ(months, zero) << product << " not reset";

  // One Ctrl+Z: the months of every product still listed come back, saved.
  EXPECT_EQ(host.Ask(Cmd(13, "key", {{"control", "dbgPadrao"}, {"key", "Ctrl+Z"}})).value("ok", false), true);
  typed.erase(gone);
  typed[joined] = zero;
  EXPECT_EQ(stored(), typed);
  const json restored = host.Ask(Cmd(14, "state"));
  const json& ds = restored["state"]["forms"][0]["datasets"]["cdsProdDesp"];
  EXPECT_EQ(ds["changeCount"], 0) << "a restored row not saved";
  // A second Ctrl+Z finds nothing more to take back.
  EXPECT_EQ(host.Ask(Cmd(15, "key", {{"control", "dbgPadrao"}, {"key", "Ctrl+Z"}})).value("ok", false), true);
  EXPECT_EQ(stored(), typed);
  EXPECT_EQ(screen.messagesSince(from), std::vector<std::string>{}) << "nothing said of the product gone";
}

// The label beside the destination choice names the picked branches, ten
// at most and then how many more; the pick list shows no mark column.
TEST_P(RedefineAndReplicaTest, TheDialogShowsThePickedBranchesBesideTheDestination) {
  drivertest::HostSession host({"--ui", "driver", "--package", BRV_PACKAGE_PATH, "--server-host", "127.0.0.1",
                                "--server-port", std::to_string(port), "--operator", kOperator, "--password-file",
                                passwordFile},
                               std::chrono::seconds(240));
  host.Send(Cmd(1, "call",
                {{"entry", "criaProdDesp"},
                 {"args", {"2026", "1", "0001", "Material de Escritório", "1", "001", "D", ""}}}));
  ASSERT_EQ(host.Ask(Cmd(2, "state")).value("ok", false), true);
  int id = 3;
  auto openDialog = [&] {
    host.Send(Cmd(id++, "click", {{"control", "btnReplicar"}}));
    host.Until([](const json& line) { return IsEvent(line, "modal") && line.value("shown", false); });
  };
  auto label = [&] {
    const json state = host.Ask(Cmd(id++, "state"));
    for (const json& form : state["state"]["forms"])
      if (form["name"] == "frmReplicaProdDesp") return form["controls"]["lblFiliaisSelecionadas"];
    return json();
  };
  openDialog();
  ASSERT_EQ(host.Ask(Cmd(id++, "click", {{"control", "rbtLista"}})).value("ok", false), true);

  struct Case {
    int picks;
    const char* more;  // what follows the names shown
  };
  for (const Case c : {Case{1, ""}, Case{10, ""}, Case{11, " e mais 1"}}) {
    SCOPED_TRACE(c.picks);
    host.Send(Cmd(id++, "click", {{"control", "btnFilialDestino"}}));
    const json list = host.Until([](const json& line) { return IsEvent(line, "picklist"); });
    EXPECT_EQ(list["columns"], json::parse(R"(["Código","Filial"])"));
    ASSERT_GE(list["rows"].size(), static_cast<std::size_t>(c.picks));
    json rows = json::array();
    std::string names, lines;
    for (int r = 0; r < c.picks; ++r) {
      rows.push_back(r);
      if (r >= 10) continue;
      const std::string branch = list["rows"][r][0].get<std::string>() + " " + list["rows"][r][1].get<std::string>();
      names += (r ? ", " : "") + branch;
      lines += (r ? "\n" : "") + branch;
    }
    ASSERT_EQ(host.Ask(Cmd(id++, "pick", {{"rows", rows}})).value("ok", false), true);
    const json shown = label();
    EXPECT_EQ(shown["caption"], names + c.more);
    EXPECT_EQ(shown["hint"], lines + (*c.more ? "\ne mais 1" : ""));
    EXPECT_EQ(shown["parent"], "grbFilialDestino");
  }
  // The list stays over a switch of the action; "Todas" clears it.
  const std::string eleven = label()["caption"];
  ASSERT_EQ(host.Ask(Cmd(id++, "click", {{"control", "rbtApagar"}})).value("ok", false), true);
  EXPECT_EQ(label()["caption"], eleven);
  ASSERT_EQ(host.Ask(Cmd(id++, "click", {{"control", "rbtTodas"}})).value("ok", false), true);
  EXPECT_EQ(label()["caption"], "");
  ASSERT_EQ(host.Ask(Cmd(id++, "click", {{"control", "rbtLista"}})).value("ok", false), true);
  EXPECT_EQ(label()["caption"], "");

  // A list picked, then Cancel: the dialog opens anew without it.
  host.Send(Cmd(id++, "click", {{"control", "btnFilialDestino"}}));
  host.Until([](const json& line) { return IsEvent(line, "picklist"); });
  ASSERT_EQ(host.Ask(Cmd(id++, "pick", {{"rows", {0}}})).value("ok", false), true);
  EXPECT_NE(label()["caption"], "");
  ASSERT_EQ(host.Ask(Cmd(id++, "click", {{"control", "sbtCancel"}})).value("ok", false), true);
  openDialog();
  EXPECT_EQ(label()["caption"], "");
}

INSTANTIATE_TEST_SUITE_P(Engines, RedefineAndReplicaTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest
