// The real brv-host (driver front end) and the real brv-server, with a line
// proxy between them that loses what a network, a restart or a killed server
// loses: a committed save's reply, every connection after each reply, a
// server killed between its commit and its reply. Every value typed is
// stored, no save is refused as someone else's change, and "Gravar " after
// a reconnect still refuses to put back a value another user saved. On
// SQLite and, when BRV_TEST_PG_URL is set, on PostgreSQL.

#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "EmbeddedScreen.h"
#include "LineProxy.h"

namespace servertest {
namespace {

const char* const kConflict = "foi alterado por outro usuário";
const char* const kLost = "Conexão com o servidor de aplicação perdida";

class LostReplyTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    server::DemoSpec spec = smallSpec();
    spec.products = 90;  // 30 rows an item
    db->seed(spec);
    passwordFile = writePasswordFile(db->dir());
    server = startServer();
    ASSERT_GT(serverPort, 0) << server->log();
    proxy = std::make_unique<LineProxy>(serverPort);
  }

  std::unique_ptr<ServerProcess> startServer() {
    auto s = std::move(startServers(*db, 1).front());
    serverPort = s->port();
    return s;
  }

  // The screen through the proxy.
  std::unique_ptr<EmbeddedScreen> openScreen() {
    return std::make_unique<EmbeddedScreen>(proxy->port(), passwordFile);
  }

  // The typed values that the database does not hold, as "product typed/stored".
  std::string lostValues(const EmbeddedScreen& screen, int rows, const std::function<double(int)>& value) {
    const auto now = storedMonths(*db);
    std::string out;
    for (int i = 0; i < rows; ++i) {
      const std::string& product = screen.products()[static_cast<std::size_t>(i)];
      if (now.at(product) != value(i))
        out += product + " " + std::to_string(value(i)) + "/" + std::to_string(now.at(product)) + " ";
    }
    return out;
  }

  static int count(const std::vector<std::string>& texts, const char* part) {
    return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                          [&](const std::string& t) { return t.find(part) != std::string::npos; }));
  }

  std::unique_ptr<TestDatabase> db;
  std::string passwordFile;
  std::unique_ptr<ServerProcess> server;
  int serverPort = 0;
  std::unique_ptr<LineProxy> proxy;
};

// Replies lost after the commit: saves 3 and 7 once each, and save 9 twice
// in a row (the original and the client's immediate resend), so that it
// stays pending until the next row's save.
TEST_P(LostReplyTest, SavesWhoseRepliesWereLostAreStoredOnceAndBlockNothing) {
  const std::set<int> cut = {3, 7, 9, 10};
  proxy->onSaveReply([&](int n) { return cut.count(n) ? LineProxy::Reply::Cut : LineProxy::Reply::Forward; });
  auto screen = openScreen();
  constexpr int kRows = 20;
  ASSERT_GE(screen->products().size(), std::size_t{kRows});
  auto value = [](int i) { return 1000.5 + 11 * i; };
  const std::vector<std::string> shown = screen->typeRows(kRows, value);
  EXPECT_EQ(count(shown, kConflict), 0) << "refused as someone else's change";
  EXPECT_EQ(lostValues(*screen, kRows, value), "");
  // One message for the save that stayed pending, nothing for the rest.
  EXPECT_EQ(count(shown, kLost), 1);
  EXPECT_EQ(shown.size(), 1u);
  const auto audited = db->sql(
      "SELECT CDPRODUTO, COUNT(*) FROM AUDITORIA WHERE NMMETODO = 'SetProdDesp' GROUP BY CDPRODUTO HAVING "
      "COUNT(*) > 1");
  EXPECT_TRUE(audited.empty()) << "a row written twice";
}

// A server killed with SIGKILL after it committed a save and before its
// reply left; a new server on the same database takes the connections.
TEST_P(LostReplyTest, AServerKilledBetweenCommitAndReplyLosesNoValue) {
  std::unique_ptr<ServerProcess> replacement;
  proxy->onSaveReply([&](int n) {
    if (n != 4) return LineProxy::Reply::Forward;
    server->kill(SIGKILL);
    server->wait();
    replacement = startServer();
    proxy->setUpstream(serverPort);
    return LineProxy::Reply::Cut;
  });
  auto screen = openScreen();
  constexpr int kRows = 10;
  ASSERT_GE(screen->products().size(), std::size_t{kRows});
  auto value = [](int i) { return 77.25 + i; };
  const std::vector<std::string> shown = screen->typeRows(kRows, value);
  ASSERT_NE(replacement, nullptr) << "the kill never came";
  EXPECT_EQ(count(shown, kConflict), 0);
  EXPECT_EQ(lostValues(*screen, kRows, value), "");
}

// Every connection is cut after each reply, so that no server remembers
// what this screen loaded; another user saves a row; "Gravar " must not put
// the old value back.
TEST_P(LostReplyTest, GravarAfterReconnectsKeepsAnotherUsersSave) {
  proxy->closeAfterEachReply(true);
  auto screen = openScreen();
  ASSERT_GE(screen->products().size(), 2u);
  const std::string theirs = screen->products()[1];
  const double before = storedMonths(*db, "VRORCAMENTOFEV").at(theirs);
  {
    LineClient other(serverPort);
    ASSERT_TRUE(other.login());
    const json loaded = other.value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
    std::size_t row = 0;
    while (cell(loaded, row, "CDPRODUTO") != theirs) ++row;
    const json r =
        other.value("SetProdDesp", {" ", {{"ref", updateDelta(loaded, row, {{"VRORCAMENTOFEV", 777}})}}, "N"});
    ASSERT_EQ(r[0], 0) << r.dump();
  }
  drivertest::HostSession& host = screen->host();
  const std::size_t from = host.Lines().size();
  // The click replies once its confirmation is answered and the save done.
  host.Send({{"cmd", "click"}, {"control", "sbtGravar"}, {"id", 50}});
  // Gravar first settles what is pending, then asks: answered once asked.
  host.Until([](const json& line) { return line.value("event", "") == "dialog"; });
  EXPECT_EQ(host.Ask({{"cmd", "answer"}, {"button", "Yes"}, {"id", 51}}).value("ok", false), true);
  host.Ask({{"cmd", "state"}, {"id", 52}});
  const std::vector<std::string> shown = screen->messagesSince(from);
  EXPECT_EQ(storedMonths(*db, "VRORCAMENTOFEV").at(theirs), 777.0) << "went back to " << before;
  ASSERT_EQ(count(shown, kConflict), 1) << host.Lines().back().dump();
  EXPECT_GE(proxy->connections(), 3) << "the save went on a connection that loaded nothing";
}

INSTANTIATE_TEST_SUITE_P(Engines, LostReplyTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest
