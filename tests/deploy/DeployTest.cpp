// The installed product: staged with `cmake --install`, a fresh database
// made and filled by the installed brv-admin, the installed server serving
// an operator through the protocol, the installed screen in the installed
// brv-host and through the installed brv-web, none of them told anything of
// the build tree; and two servers on one PostgreSQL database refusing a
// disabled operator alike.

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/admin/AdminSupport.h"
#include "tests/deploy/GatewayClient.h"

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

// The RUNPATH entries of an ELF file, as readelf shows them ("" for none).
std::string runpathOf(const std::string& file, const std::string& log) {
  const std::string out = file + ".dynamic";
  const std::string cmd = "readelf -d " + quoted(file) + " >" + quoted(out) + " 2>>" + quoted(log);
  if (std::system(cmd.c_str()) != 0) return "readelf failed";
  std::istringstream lines(readFile(out));
  std::string found;
  for (std::string line; std::getline(lines, line);)
    if (line.find("(RUNPATH)") != std::string::npos || line.find("(RPATH)") != std::string::npos)
      found += line.substr(line.find('[')) + (line.find("(RPATH)") != std::string::npos ? " (RPATH)" : "");
  return found;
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
  ASSERT_EQ(runProgram({BRV_CMAKE_COMMAND, "--install", BRV_BUILD_DIR, "--prefix", "/usr"}, log,
                       "DESTDIR=" + quoted(stage)),
            0)
      << logText();
  const std::string bin = stage + "/usr/bin/";
  // The unit runs the server hardened, as its own user, with its settings from /etc.
  // The units run the server and the gateway hardened, the server as its
  // own user and started once it says it is ready; settings from /etc.
  const std::string unit = readFile(stage + "/usr/lib/systemd/system/brv-server.service");
  const std::string webUnit = readFile(stage + "/usr/lib/systemd/system/brv-web.service");
  for (const char* line : {"User=brv", "EnvironmentFile=/etc/brv/brv-server.env", "StateDirectory=brv", "Type=notify",
                           "ExecStart=/usr/bin/brv-server"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  for (const char* line : {"DynamicUser=yes", "EnvironmentFile=/etc/brv/brv-web.env", "ExecStart=/usr/bin/brv-web"})
    EXPECT_NE(webUnit.find(line), std::string::npos) << line;
  for (const std::string* u : {&unit, &webUnit})
    for (const char* line : {"NoNewPrivileges=yes", "ProtectSystem=strict", "PrivateTmp=yes", "PrivateUsers=yes",
                             "ProtectProc=invisible", "SystemCallFilter=@system-service", "CapabilityBoundingSet=\n"})
      EXPECT_NE(u->find(line), std::string::npos) << line << " in\n" << *u;
  for (const char* file : {"/etc/brv/brv-server.env", "/etc/brv/brv-web.env", "/usr/lib/brv10395/libPKG_BRV10395.so"})
    EXPECT_TRUE(std::filesystem::exists(stage + file)) << file;
  // Each program names its release and has its man page.
  for (const char* program : {"brv-server", "brv-admin", "brv-host", "brv-web"}) {
    const std::string out = db->dir() + "/version.out";
    EXPECT_EQ(runProgram({bin + program, "--version"}, out), 0) << program;
    EXPECT_EQ(readFile(out), std::string(program) + " " BRV_VERSION "\n");
    std::filesystem::remove(out);
  }
  for (const char* page : {"brv-server", "brv-admin", "brv-host", "brv-web"})
    EXPECT_TRUE(std::filesystem::exists(stage + "/usr/share/man/man1/" + page + ".1.gz")) << page;

  auto admin = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {bin + "brv-admin", "--db", db->url()});
    return runProgram(args, log);
  };
  ASSERT_EQ(admin({"init"}), 0) << logText();
  for (const auto& k : setKinds()) ASSERT_EQ(admin({"import", k, dataFile(k + ".csv")}), 0) << logText();
  ASSERT_EQ(admin({"operator", "add", "0500", "--name", "Maria Souza", "--password-file", db->dir() + "/pw"}), 0);
  ASSERT_EQ(admin({"grant", "0500", "0101", "0102", "0103"}), 0) << logText();

  // Started as its unit starts it, the server says on $NOTIFY_SOCKET that it
  // is ready once it listens.
  const std::string notifyPath = db->dir() + "/notify";
  const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un notifyAddress{};
  notifyAddress.sun_family = AF_UNIX;
  std::snprintf(notifyAddress.sun_path, sizeof notifyAddress.sun_path, "%s", notifyPath.c_str());
  ASSERT_EQ(::bind(notify, reinterpret_cast<sockaddr*>(&notifyAddress), sizeof notifyAddress), 0);
  ::setenv("NOTIFY_SOCKET", notifyPath.c_str(), 1);
  ServerProcess server(db->dir(), {"--db", db->url(), "--listen", "127.0.0.1:0"}, bin + "brv-server");
  ::unsetenv("NOTIFY_SOCKET");
  const int port = server.port();
  ASSERT_GT(port, 0) << server.log();
  {
    pollfd wait{notify, POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 30000), 1) << "no readiness notice";
    char notice[256] = {};
    const ssize_t n = ::recv(notify, notice, sizeof notice - 1, 0);
    EXPECT_EQ(std::string(notice, n > 0 ? static_cast<std::size_t>(n) : 0),
              "READY=1\nSTATUS=listening on 127.0.0.1:" + std::to_string(port));
    ::close(notify);
  }
  LineClient c(port);
  ASSERT_TRUE(loginAs(c, "0500", "senha-instalada").contains("result")) << c.lastReply().dump();
  json v = c.value("GetProdDesp", servertest::prodDespArgs("2026", "1", "0101", "201", "GET"));
  ASSERT_EQ(v[0], 0) << v.dump();
  EXPECT_EQ(servertest::render(v[2][0], {"CDPRODUTO", "VRORCAMENTOJAN", "VRORCAMENTOMAR"}),
            "P100 150 1234.5|P101 99.25 0|P102 10.1 0");
  EXPECT_EQ(servertest::cell(v[2][1], 0, "VRTOTALJAN"), 259.35);

  const std::string out = db->dir() + "/export.csv";
  ASSERT_EQ(admin({"export", "budget", "--year", "2026", "--version", "1", "--output", out}), 0) << logText();
  EXPECT_EQ(readFile(out), readFile(dataFile("rows.csv")));

  // Each program and library finds the others by a path from its own
  // folder, never by one into the build tree.
  for (const char* program : {"brv-server", "brv-admin", "brv-host", "brv-web"})
    EXPECT_EQ(runpathOf(bin + program, log), "[$ORIGIN/../lib/brv10395]") << program;
  for (const auto& lib : std::filesystem::directory_iterator(stage + "/usr/lib/brv10395")) {
    const std::string runpath = runpathOf(lib.path().string(), log);
    EXPECT_TRUE(runpath.empty() || runpath == "[$ORIGIN]") << lib.path() << ": " << runpath;
  }

  // The installed screen in the installed host, with a bare environment and
  // no --package: it loads the package from beside itself.
  const std::string pw = db->dir() + "/pw";
  ::chmod(pw.c_str(), 0600);
  const std::string commands = db->dir() + "/driver.in", replies = db->dir() + "/driver.out";
  writeFile(commands, json{{"cmd", "call"},
                           {"entry", "criaProdDesp"},
                           {"args", {"2026", "1", "0101", "Material de escritório", "1", "201", "D", "BRV10000"}},
                           {"id", 1}}
                              .dump() +
                          "\n" + json{{"cmd", "state"}, {"id", 2}}.dump() + "\n");
  const int hostStatus =
      runProgram({bin + "brv-host", "--ui", "driver", "--server-host", "127.0.0.1", "--server-port",
                  std::to_string(port), "--operator", "0500", "--password-file", pw},
                 log,
                 "env -i PATH=/usr/bin:/bin HOME=" + quoted(db->dir()) + " sh -c 'exec \"$0\" \"$@\" <" +
                     quoted(commands) + " >" + quoted(replies) + "'");
  EXPECT_EQ(hostStatus, 0) << logText();
  json state;
  std::istringstream lines(readFile(replies));
  for (std::string line; std::getline(lines, line);) {
    json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.value("id", 0) == 2) state = j;
  }
  ASSERT_TRUE(state.value("ok", false)) << readFile(replies) << logText();
  const json& products = state["state"]["forms"][0]["datasets"]["cdsProdDesp"];
  const auto column =
      std::find(products["fields"].begin(), products["fields"].end(), "CDPRODUTO") - products["fields"].begin();
  std::string shown;
  for (const auto& r : products["rows"]) shown += r[column].get<std::string>() + " ";
  EXPECT_EQ(shown, "P100 P101 P102 ");

  // The installed gateway, told only where the server is: its page files
  // and the brv-host it runs come from beside it.
  deploytest::Process web({bin + "brv-web", "--listen", "127.0.0.1:0", "--server-port", std::to_string(port),
                           "--expense", "201", "--expense-name", "Material de escritório"},
                          db->dir(), db->dir() + "/web.log");
  const int webPort = web.Port();
  ASSERT_GT(webPort, 0) << web.Log();
  const deploytest::GatewayVisit visit = deploytest::VisitGateway(webPort, "0500", "senha-instalada");
  EXPECT_EQ(visit.pageStatus, 200) << web.Log();
  EXPECT_NE(visit.page.find("<form"), std::string::npos) << visit.page;
  ASSERT_EQ(visit.loginStatus, 200) << visit.loginBody << web.Log();
  EXPECT_EQ(visit.upgradeStatus, 101) << web.Log();
  ASSERT_TRUE(visit.firstState.is_object()) << web.Log();
  EXPECT_EQ(visit.firstState["forms"][0]["name"], "frmProdDesp") << visit.firstState.dump();
  EXPECT_NE(visit.firstState.dump().find("\"P102\""), std::string::npos) << visit.firstState.dump();

  // Each kind of write of the server leaves every item's totals the sums of
  // its rows, as brv-admin check finds them.
  auto load = [&](const char* branch, const char* operation) {
    return c.value("GetProdDesp", servertest::prodDespArgs("2026", "1", branch, "201", operation));
  };
  json loaded = load("0101", "GET");
  ASSERT_EQ(c.value("SetProdDesp",
                    {" ", servertest::updateDelta(loaded[2][0], 0, {{"VRORCAMENTOJAN", 777.5}}), "N"})[0],
            0);
  EXPECT_EQ(totalsFaults(db->url()), "") << "after an automatic save";
  loaded = load("0101", "GET");
  json all = loaded[2][0];
  const auto& fields = all["packet"]["fields"];
  for (std::size_t f = 0; f < fields.size(); ++f)
    if (fields[f]["name"] == "VRORCAMENTOFEV")
      for (auto& row : all["packet"]["rows"]) row[f] = 12.34;
  // The totals sent are the ones loaded, which no longer hold: the server's are the rows' sums.
  ASSERT_EQ(c.value("SetProdDesp", {{{"ref", loaded[2][1]}}, {{"ref", all}}, "S"})[0], 0) << c.lastReply().dump();
  EXPECT_EQ(totalsFaults(db->url()), "") << "after a complete save";
  json replica = c.call("setReplica", {"0101", "0102", "REPLICAR", "2026", "1", "201", "0500"});
  ASSERT_EQ(replica["result"]["value"], "REP_OK") << replica.dump();
  EXPECT_EQ(totalsFaults(db->url()), "") << "after a replica";
  ASSERT_EQ(load("0102", "REDEFINE")[0], 0) << c.lastReply().dump();
  EXPECT_EQ(totalsFaults(db->url()), "") << "after a redefinition";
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

// Root's files in the service's folder: brv-admin as root will not make
// one without --owner, and the server, running as the service's user, will
// not start on one it cannot write (every save would fail) but says who
// owns what. The user `nobody` stands for the service's.
TEST(DeployOwners, RootsDatabaseIsRefusedByBrvAdminAndTheServerSaysWhoOwnsWhat) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as an administrator's sudo";
  TestDatabase scratch(Backend::Sqlite);
  const std::string state = scratch.dir() + "/state", file = state + "/brv.sqlite",
                    log = scratch.dir() + "/owners.log";
  std::filesystem::create_directory(state);
  ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
  const passwd* nobody = ::getpwuid(65534);
  ASSERT_NE(nobody, nullptr);
  const std::string user = nobody->pw_name;
  auto admin = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {BRV_ADMIN_PATH, "--db", "sqlite:" + file});
    return runProgram(args, log);
  };
  auto serve = [&] {
    return std::make_unique<ServerProcess>(
        scratch.dir(),
        std::vector<std::string>{"--reuid=" + user, "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                                 BRV_SERVER_PATH, "--db", "sqlite:" + file, "--listen", "127.0.0.1:0", "--quiet"},
        "/usr/bin/setpriv");
  };

  EXPECT_EQ(admin({"init"}), 1);
  EXPECT_NE(readFile(log).find("brv-admin runs as root and would create " + file +
                               " owned by root, which a server "
                               "running as " +
                               user + " (the owner of " + state +
                               ") could not write: run it as that "
                               "user (sudo -u " +
                               user + " brv-admin ...) or give --owner " + user),
            std::string::npos)
      << readFile(log);
  EXPECT_FALSE(std::filesystem::exists(file));

  // The file as root made it before: the server will not start on it.
  ASSERT_EQ(admin({"--owner", "root", "init"}), 0) << readFile(log);
  {
    auto server = serve();
    EXPECT_EQ(server->port(), 0);
    EXPECT_EQ(server->wait(), 1);
    EXPECT_NE(server->log().find("cannot write the database " + file +
                                 ": it belongs to root:root 0600 and this "
                                 "server runs as " +
                                 user + " (uid 65534); give it to that user (chown " + user + ": " + file + ")"),
              std::string::npos)
        << server->log();
  }

  // Made for the service's user, it serves.
  std::filesystem::remove(file);
  ASSERT_EQ(admin({"--owner", user, "init"}), 0) << readFile(log);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(admin({"import", "branches", dataFile("branches.csv")}), 0) << readFile(log);
  auto server = serve();
  EXPECT_GT(server->port(), 0) << server->log();
}

// Each test runs once per engine, with the engine's name as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, DeployTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return servertest::backendName(info.param); });

}  // namespace
}  // namespace admintest
