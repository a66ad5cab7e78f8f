// The installed product: staged with `cmake --install`, a fresh database
// made and filled by the installed brv-admin, the installed server serving
// an operator through the protocol; and two servers on one PostgreSQL
// database refusing a disabled operator alike.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/admin/AdminSupport.h"

namespace admintest {
namespace {

using servertest::Backend;
using servertest::json;
using servertest::LineClient;
using servertest::ServerProcess;
using servertest::TestDatabase;

// Makes one shell word of any text. A single quote can't appear inside single quotes, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a program with its arguments; its output goes to `log`.
int runProgram(const std::vector<std::string>& argv, const std::string& log, const std::string& env = "") {
  // The environment assignment goes in front and unquoted as a whole, or the shell would take it
  // for the program's name. Callers quote its value themselves.
  std::string cmd = env;
  for (const auto& a : argv) cmd += " " + quoted(a);
  // Output is appended, so the log keeps the commands before a failing one.
  cmd += " >>" + quoted(log) + " 2>&1";
  const int rc = std::system(cmd.c_str());
  // A program ended by a signal has no exit code and gives -1, which no check for 0 accepts.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

json loginAs(LineClient& c, const std::string& op, const std::string& password) {
  return c.call("login", {{"server", "brv10000.rdmCalcOrcaOper"}, {"operator", op}, {"password", password}});
}

class DeployTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the body can rely on db being set.
    if (!servertest::backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    log = db->dir() + "/commands.log";
    // The file ends in a newline, yet the logins use the password without it: brv-admin must drop
    // the line end.
    writeFile(db->dir() + "/pw", "senha-instalada\n");
  }
  std::string logText() { return readFile(log); }
  std::unique_ptr<TestDatabase> db;
  std::string log;
};

TEST_P(DeployTest, TheInstalledProgramsServeAnImportedBudgetToAnOperator) {
  const std::string stage = db->dir() + "/stage";
  // DESTDIR goes before the prefix, so programs land in stage/usr while the settings file lands in
  // stage/etc. The build directory must already be built, as this step only copies.
  ASSERT_EQ(runProgram({BRV_CMAKE_COMMAND, "--install", BRV_BUILD_DIR, "--prefix", "/usr"}, log,
                       "DESTDIR=" + quoted(stage)),
            0)
      << logText();
  const std::string bin = stage + "/usr/bin/";
  // The unit runs the server hardened, as its own user, with its settings from /etc.
  const std::string unit = readFile(stage + "/usr/lib/systemd/system/brv-server.service");
  for (const char* line : {"User=brv", "EnvironmentFile=/etc/brv/brv-server.env", "StateDirectory=brv",
                           "NoNewPrivileges=yes", "ProtectSystem=strict", "PrivateTmp=yes"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  EXPECT_TRUE(std::filesystem::exists(stage + "/etc/brv/brv-server.env"));
  EXPECT_TRUE(std::filesystem::exists(stage + "/usr/lib/brv10395/libPKG_BRV10395.so"));

  // Runs the staged brv-admin, with the database option put before the arguments of each call.
  auto admin = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {bin + "brv-admin", "--db", db->url()});
    return runProgram(args, log);
  };
  // The schema must exist before the imports, and the operator before the grant. ASSERT stops at
  // the first failure, as the later steps would only fail for the same cause.
  ASSERT_EQ(admin({"init"}), 0) << logText();
  for (const auto& k : setKinds()) ASSERT_EQ(admin({"import", k, dataFile(k + ".csv")}), 0) << logText();
  ASSERT_EQ(admin({"operator", "add", "0500", "--name", "Maria Souza", "--password-file", db->dir() + "/pw"}), 0);
  ASSERT_EQ(admin({"grant", "0500", "0101", "0102", "0103"}), 0) << logText();

  // Port 0 lets the system choose a free port, which port() then reports. The last argument
  // selects the staged server to run.
  ServerProcess server(db->dir(), {"--db", db->url(), "--listen", "127.0.0.1:0"}, bin + "brv-server");
  const int port = server.port();
  ASSERT_GT(port, 0) << server.log();
  LineClient c(port);
  ASSERT_TRUE(loginAs(c, "0500", "senha-instalada").contains("result")) << c.lastReply().dump();
  json v = c.value("GetProdDesp", servertest::prodDespArgs("2026", "1", "0101", "201", "GET"));
  ASSERT_EQ(v[0], 0) << v.dump();
  EXPECT_EQ(servertest::render(v[2][0], {"CDPRODUTO", "VRORCAMENTOJAN", "VRORCAMENTOMAR"}),
            "P100 150 1234.5|P101 99.25 0|P102 10.1 0");
  // The January total is the sum of the three products above: 150 + 99.25 + 10.1 = 259.35.
  EXPECT_EQ(servertest::cell(v[2][1], 0, "VRTOTALJAN"), 259.35);

  const std::string out = db->dir() + "/export.csv";
  ASSERT_EQ(admin({"export", "budget", "--year", "2026", "--version", "1", "--output", out}), 0) << logText();
  // The export must reproduce the file compared here byte for byte, so order and number format
  // count as well as the values.
  EXPECT_EQ(readFile(out), readFile(dataFile("rows.csv")));
}

TEST_P(DeployTest, TwoServersOnOneDatabaseRefuseADisabledOperator) {
  if (GetParam() != Backend::Postgres) GTEST_SKIP() << "servers share a PostgreSQL database";
  ASSERT_EQ(runAdmin(db->url(), {"init"}).status, 0);
  for (const auto& k : setKinds()) ASSERT_EQ(runAdmin(db->url(), {"import", k, dataFile(k + ".csv")}).status, 0);
  ASSERT_EQ(runAdmin(db->url(), {"operator", "add", "0500", "--name", "Maria", "--password-file", db->dir() + "/pw"})
                .status,
            0);
  ASSERT_EQ(runAdmin(db->url(), {"grant", "0500", "0101"}).status, 0);
  // Both servers get the same database address but their own port, so what they agree on has to
  // come through the database.
  ServerProcess a(db->dir(), {"--db", db->url(), "--listen", "127.0.0.1:0"});
  ServerProcess b(db->dir(), {"--db", db->url(), "--listen", "127.0.0.1:0"});
  const int ports[] = {a.port(), b.port()};
  ASSERT_GT(ports[0], 0) << a.log();
  ASSERT_GT(ports[1], 0) << b.log();
  // The connections stay open past the loop, because the test needs sessions that logged in before
  // the operator was disabled.
  std::vector<std::unique_ptr<LineClient>> open;
  for (int port : ports) {
    open.push_back(std::make_unique<LineClient>(port));
    ASSERT_TRUE(loginAs(*open.back(), "0500", "senha-instalada").contains("result"));
    EXPECT_EQ(open.back()->value("getPesqFilial", {"T", "T"})[0], 0);
  }
  // Done by a separate program straight on the database; the test sends neither server any notice.
  ASSERT_EQ(runAdmin(db->url(), {"operator", "disable", "0500"}).status, 0);
  for (std::size_t i = 0; i < 2; ++i) {
    json r = open[i]->call("getPesqFilial", {"T", "T"});
    // A session already open gets -32002 on its next call and is then closed by the server, while
    // a new login with the right password gets -32001.
    EXPECT_EQ(r["error"]["code"], -32002) << "server " << i << ": " << r.dump();
    EXPECT_TRUE(open[i]->closedByPeer()) << "server " << i;
    LineClient fresh(ports[i]);
    EXPECT_EQ(loginAs(fresh, "0500", "senha-instalada")["error"]["code"], -32001) << "server " << i;
  }
}

// Each test runs once per engine, with the engine's name as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, DeployTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return servertest::backendName(info.param); });

}  // namespace
}  // namespace admintest
