// Three brv-server processes on one PostgreSQL database behind HAProxy in
// TCP mode, loopback only. 50 clients save through the proxy while one
// replication runs; one server is killed in the middle. Each client's next
// call reconnects through the proxy, every acknowledged save is in the
// database, the conflict check holds across servers and the replication is
// all-old or all-new. Skipped without PostgreSQL or haproxy.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EmbeddedScreen.h"
#include "LineProxy.h"
#include "platform/net/JsonRpcClient.h"
#include "platform/net/NetError.h"
#include "platform/net/RpcError.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/TestCertificate.h"

extern char** environ;

namespace servertest {
namespace {

using platform::net::JsonRpcClient;

const char* const kHaproxy = "/usr/sbin/haproxy";

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The health check of the README's HAProxy example, checked more often: the
// `health` call, a reply with "ok":true within `timeout check`, two misses
// mark a server down, and its sessions are cut then.
constexpr auto kCheckInter = std::chrono::milliseconds(200), kCheckTimeout = std::chrono::milliseconds(1000);
constexpr int kCheckFall = 2;

// HAProxy in the foreground on `port`, round robin over `servers`, health
// checks every 200 ms (a connect, or with `healthCall` the `health` method),
// a failed connect retried on another server.
class Proxy {
 public:
  // `caFile`: the servers speak TLS, and the checks do too (as the
  // README's configuration), trusting that CA.
  Proxy(const std::string& dir, int port, const std::vector<int>& servers, bool healthCall = false,
        const std::string& caFile = "") {
    const std::string cfg = dir + "/haproxy.cfg";
    std::ofstream f(cfg);
    f << "global\n  maxconn 1000\n"
         "defaults\n  mode tcp\n  timeout connect 1s\n  timeout client 60s\n  timeout server 60s\n"
         "  retries 3\n  option redispatch\n"
         "frontend brv\n  bind 127.0.0.1:"
      << port
      << "\n  default_backend servers\n"
         "backend servers\n  balance roundrobin\n";
    if (healthCall) {
      f << "  option tcp-check\n"
           "  tcp-check send '{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"health\"}'\"\\n\"\n"
           "  tcp-check expect string '\"ok\":true'\n"
           "  timeout check "
        << kCheckTimeout.count()
        << "ms\n"
           "  default-server inter "
        << kCheckInter.count() << "ms fall " << kCheckFall << " rise 1 on-marked-down shutdown-sessions"
        << (caFile.empty() ? std::string() : " check-ssl verify required ca-file " + caFile) << "\n";
      for (std::size_t i = 0; i < servers.size(); ++i)
        f << "  server s" << i << " 127.0.0.1:" << servers[i] << " check\n";
    } else {
      for (std::size_t i = 0; i < servers.size(); ++i)
        f << "  server s" << i << " 127.0.0.1:" << servers[i] << " check inter 200ms fall 1 rise 1\n";
    }
    f.close();
    std::vector<std::string> args = {kHaproxy, "-db", "-f", cfg};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir + "/haproxy.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (posix_spawn(&pid_, kHaproxy, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Proxy() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

json packetOf(const json& value) { return value[2][0]; }

// Ready once a login through the proxy succeeds (for up to 10 s).
bool serves(int proxyPort, const platform::net::ConnectOptions& options = {}) {
  for (int i = 0; i < 100; ++i) {
    try {
      JsonRpcClient probe;
      probe.Connect("127.0.0.1", proxyPort, options);
      probe.Login("brv10000.rdmCalcOrcaOper", kOperator, kPassword);
      return true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  return false;
}

TEST(ProxyTest, ThreeServersBehindAProxyKeepEverySaveWhenOneDies) {
  if (!backendAvailable(Backend::Postgres)) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  if (!std::filesystem::exists(kHaproxy)) GTEST_SKIP() << "haproxy is not installed";
  TestDatabase db(Backend::Postgres);
  server::DemoSpec spec = smallSpec();
  spec.products = 3000;  // 1,000 rows an item: a replication that takes a while
  db.seed(spec);

  std::vector<std::unique_ptr<ServerProcess>> servers = startServers(db, 3);
  std::vector<int> ports;
  for (auto& server : servers) ports.push_back(server->port());
  ASSERT_TRUE(std::all_of(ports.begin(), ports.end(), [](int p) { return p > 0; }));
  const int proxyPort = freePort();
  Proxy proxy(db.dir(), proxyPort, ports);
  ASSERT_TRUE(proxy.started());
  ASSERT_TRUE(serves(proxyPort)) << "the proxy does not serve";

  auto connect = [&](JsonRpcClient& c) {
    c.Connect("127.0.0.1", proxyPort, platform::net::ConnectOptions{});
    c.Login("brv10000.rdmCalcOrcaOper", kOperator, kPassword);
  };

  // The replication's destinations before it: 0002 and 0003, expense 003.
  auto destinations = [&] {
    return db.sql(
        "SELECT CDFILIAL, CDPRODUTO, VRORCAMENTOJAN, VRORCAMENTODEZ FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' "
        "AND CDVERSORCAOP = 1 AND CDDESPPREV = '003' AND CDFILIAL IN ('0002', '0003') ORDER BY CDFILIAL, CDPRODUTO");
  };
  auto snapshot = [&](const server::ResultSet& rs) {
    std::string s;
    for (const auto& r : rs.rows)
      s += r[0].toString() + r[1].toString() + ":" + std::to_string(r[2].toFloat()) + "," +
           std::to_string(r[3].toFloat()) + ";";
    return s;
  };
  const std::string before = snapshot(destinations());

  // 50 savers, each on a row of its own: branches 0001..0003, expenses 001
  // and 002, the client's own product of the item.
  constexpr int kClients = 50, kSaves = 8;
  struct Saver {
    std::string branch, expense;
    int row = 0;
    std::string product;
    double acknowledged = -1;            // the value of the last acknowledged save
    std::vector<double> unacknowledged;  // sent after it without an answer
    int reconnects = 0;
  };
  std::vector<Saver> savers(kClients);
  std::atomic<int> saved{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    savers[i].branch = "000" + std::to_string(1 + i % 3);
    savers[i].expense = "00" + std::to_string(1 + (i / 3) % 2);
    savers[i].row = i / 6;
    threads.emplace_back([&, i] {
      Saver& s = savers[i];
      JsonRpcClient c;
      // A login that the dying server cuts off (a slow machine may still be
      // connecting its clients when the kill comes) is tried again, as any
      // call is.
      for (int attempt = 0;; ++attempt) {
        try {
          connect(c);
          break;
        } catch (const platform::net::NetError& e) {
          if (attempt == 20) {
            ADD_FAILURE() << "client " << i << ": " << e.what();
            return;
          }
          ++s.reconnects;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } catch (const std::exception& e) {
          ADD_FAILURE() << "client " << i << ": " << e.what();
          return;
        }
      }
      bool failed = false;
      for (int k = 0; k < kSaves; ++k) {
        const double value = 1000.0 * (i + 1) + k;
        try {
          // A connection the dying server dropped while the client slept
          // is connected again by the call itself: seen here as not
          // connected, and after a call that failed.
          if (failed || !c.Connected()) ++s.reconnects;
          json loaded =
              packetOf(c.Call("GetProdDesp", prodDespArgs("2026", "1", s.branch, s.expense, "GET_CREATE"))["value"]);
          s.product = cell(loaded, s.row, "CDPRODUTO").get<std::string>();
          failed = false;
          s.unacknowledged.push_back(value);
          json r =
              c.Call("SetProdDesp", {" ", updateDelta(loaded, s.row, {{"VRORCAMENTOJAN", value}}), "N"})["value"];
          if (r[0] == 0) {
            s.acknowledged = value;
            s.unacknowledged.clear();
            ++saved;
          }
        } catch (const platform::net::NetError&) {
          failed = true;  // the next call connects again through the proxy
        } catch (const std::exception& e) {
          ADD_FAILURE() << "client " << i << ": " << e.what();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
    });
  }

  // One replication through the proxy, while a server dies.
  std::string replication;
  std::thread replicator([&] {
    JsonRpcClient c;
    try {
      connect(c);
      json r = c.Call("setReplica", {"0001", "0002,0003", "REPLICAR", "2026", "1", "003", kOperator});
      replication = r["value"].get<std::string>();
    } catch (const std::exception& e) {
      replication = std::string("failed: ") + e.what();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  servers[1]->kill(SIGKILL);
  for (auto& t : threads) t.join();
  replicator.join();

  int reconnected = 0;
  for (int i = 0; i < kClients; ++i) {
    const Saver& s = savers[i];
    reconnected += s.reconnects > 0;
    ASSERT_GE(s.acknowledged, 0) << "client " << i << " never saved";
    auto rs = db.sql(
        "SELECT VRORCAMENTOJAN FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDFILIAL = ? "
        "AND CDDESPPREV = ? AND CDPRODUTO = ?",
        {s.branch, s.expense, s.product});
    const double stored = rs.rows.at(0)[0].toFloat();
    const bool known = stored == s.acknowledged ||
                       std::find(s.unacknowledged.begin(), s.unacknowledged.end(), stored) != s.unacknowledged.end();
    EXPECT_TRUE(known) << "client " << i << ": stored " << stored << ", acknowledged " << s.acknowledged;
  }
  // How many clients the kill reached depends on where the proxy had put
  // them and on timing; what must hold whatever it reached is checked here.
  RecordProperty("reconnected", reconnected);

  // All-old or all-new: the destinations equal the origin's rows, or are as before.
  const std::string after = snapshot(destinations());
  auto origin = db.sql(
      "SELECT CDFILIAL, CDPRODUTO, VRORCAMENTOJAN, VRORCAMENTODEZ FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' "
      "AND CDVERSORCAOP = 1 AND CDDESPPREV = '003' AND CDFILIAL = '0001' ORDER BY CDPRODUTO");
  std::string copied;
  for (const char* b : {"0002", "0003"})
    for (const auto& r : origin.rows)
      copied +=
          b + r[1].toString() + ":" + std::to_string(r[2].toFloat()) + "," + std::to_string(r[3].toFloat()) + ";";
  EXPECT_TRUE(after == before || after == copied) << "replication: " << replication;
  if (replication == "REP_OK") {
    EXPECT_EQ(after, copied);
  }

  // The conflict check across the two servers left: both load one row, both
  // change it from the same old value; one wins.
  LineClient x(ports[0]), y(ports[2]);
  ASSERT_TRUE(x.login());
  ASSERT_TRUE(y.login());
  json px = x.value("GetProdDesp", prodDespArgs("2026", "1", "0001", "003", "GET"))[2][0];
  json py = y.value("GetProdDesp", prodDespArgs("2026", "1", "0001", "003", "GET"))[2][0];
  json rx = x.value("SetProdDesp", {" ", updateDelta(px, 0, {{"VRORCAMENTOFEV", 11.0}}), "N"});
  json ry = y.value("SetProdDesp", {" ", updateDelta(py, 0, {{"VRORCAMENTOFEV", 22.0}}), "N"});
  EXPECT_EQ(rx[0], 0);
  EXPECT_EQ(ry[0], 2) << ry.dump();
}

// A server that freezes (SIGSTOP) still takes connections, so a check that
// only connects keeps sending it clients, which hang. The `health` call it
// cannot answer takes it out: no client waits longer than the checks take
// to mark it down plus one call.
// Plain, and with TLS from the clients through the proxy to the servers
// and in the checks (the README's configuration).
class FrozenServerTest : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(ProxyTest, FrozenServerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST_P(FrozenServerTest, AFrozenServerIsTakenOutByItsHealthCheck) {
  if (!backendAvailable(Backend::Postgres)) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  if (!std::filesystem::exists(kHaproxy)) GTEST_SKIP() << "haproxy is not installed";
  const bool tls = GetParam();
  TestDatabase db(Backend::Postgres);
  db.seed();
  std::vector<std::unique_ptr<ServerProcess>> servers;
  platform::net::ConnectOptions options;
  std::string caFile;
  if (tls) {
    const auto cert = tests::support::TestCertificate::Make(db.dir());
    caFile = cert.certFile;
    options.tls = true;
    options.caFile = caFile;
    for (int i = 0; i < 3; ++i) {
      servers.push_back(std::make_unique<ServerProcess>(
          db.dir(), std::vector<std::string>{"--db", db.url(), "--listen", "127.0.0.1:0", "--quiet", "--tls-cert",
                                             cert.certFile, "--tls-key", cert.keyFile}));
      ASSERT_GT(servers.back()->port(), 0) << servers.back()->log();
    }
  } else {
    servers = startServers(db, 3);
  }
  std::vector<int> ports;
  for (auto& server : servers) ports.push_back(server->port());
  ASSERT_TRUE(std::all_of(ports.begin(), ports.end(), [](int p) { return p > 0; }));
  const int proxyPort = freePort();
  Proxy proxy(db.dir(), proxyPort, ports, true, caFile);
  ASSERT_TRUE(proxy.started());
  ASSERT_TRUE(serves(proxyPort, options)) << "the proxy does not serve: are the health checks answered?";

  // The checks' time to mark a frozen server down, and one call on a busy machine.
  const auto markDown = kCheckFall * (kCheckInter + kCheckTimeout);
  const auto oneCall = std::chrono::seconds(3);
  options.readTimeout = std::chrono::milliseconds(20'000);  // long enough to show a hang

  constexpr int kClients = 6;
  std::atomic<bool> frozen{false}, stop{false};
  std::atomic<int> signedIn{0}, failedLogins{0};
  std::vector<std::chrono::milliseconds> longest(kClients, std::chrono::milliseconds(0));
  std::vector<int> servedAfterFreeze(kClients, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      JsonRpcClient c;
      try {
        c.Connect("127.0.0.1", proxyPort, options);
        c.Login("brv10000.rdmCalcOrcaOper", kOperator, kPassword);
        ++signedIn;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "client " << i << ": " << e.what();
        ++failedLogins;
        return;
      }
      while (!stop) {
        // A call and, when its connection breaks, the next ones until one is
        // answered: what the user waits.
        const bool afterFreeze = frozen;
        const auto t0 = std::chrono::steady_clock::now();
        for (;;) {
          try {
            c.Call("GetMaiorVersao", {"2026"});
            break;
          } catch (const platform::net::NetError&) {
            if (stop) return;
          } catch (const std::exception& e) {
            ADD_FAILURE() << "client " << i << ": " << e.what();
            return;
          }
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        longest[i] = std::max(longest[i], waited);
        if (afterFreeze) ++servedAfterFreeze[i];
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  // Every client signed in (on a busy machine that takes a while) and
  // served a little before the freeze.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       signedIn + failedLogins < kClients && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  servers[1]->kill(SIGSTOP);
  frozen = true;
  // Long enough for every client to meet the frozen server, be cut and served again.
  std::this_thread::sleep_for(markDown + 2 * oneCall);
  stop = true;
  for (auto& t : threads) t.join();
  servers[1]->kill(SIGKILL);
  servers[1]->wait();
  RecordProperty("longest_wait_ms", static_cast<int>(std::max_element(longest.begin(), longest.end())->count()));
  for (int i = 0; i < kClients; ++i) {
    EXPECT_GT(servedAfterFreeze[i], 0) << "client " << i << " was not served after the freeze";
    EXPECT_LE(longest[i], markDown + oneCall) << "client " << i << " waited " << longest[i].count() << " ms";
  }
}

// The real screen behind the proxy: each server behind a line proxy of its
// own, so that the server which committed the screen's fifth save is killed
// before its reply leaves (and stops taking connections). The screen
// connects again through the proxy, to another server, sends the save again
// with its id and goes on; every value typed is stored, none refused.
TEST(ProxyTest, AScreenKeepsEveryValueWhenItsServerIsKilledMidSave) {
  if (!backendAvailable(Backend::Postgres)) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  if (!std::filesystem::exists(kHaproxy)) GTEST_SKIP() << "haproxy is not installed";
  TestDatabase db(Backend::Postgres);
  server::DemoSpec spec = smallSpec();
  spec.products = 60;  // 20 rows an item
  db.seed(spec);
  const std::string passwordFile = writePasswordFile(db.dir());

  std::vector<std::unique_ptr<ServerProcess>> servers = startServers(db, 3);
  std::vector<std::unique_ptr<LineProxy>> lines;
  std::vector<int> ports;
  std::atomic<int> saves{0}, killed{-1};
  for (int i = 0; i < 3; ++i) {
    const int port = servers[i]->port();
    ASSERT_GT(port, 0) << servers[i]->log();
    lines.push_back(std::make_unique<LineProxy>(port));
    lines.back()->onSaveReply([&, i](int) {
      if (++saves != 5) return LineProxy::Reply::Forward;
      servers[i]->kill(SIGKILL);
      servers[i]->wait();
      lines[i]->stopListening();
      killed = i;
      return LineProxy::Reply::Cut;
    });
    ports.push_back(lines.back()->port());
  }
  const int proxyPort = freePort();
  Proxy proxy(db.dir(), proxyPort, ports);
  ASSERT_TRUE(proxy.started());
  ASSERT_TRUE(serves(proxyPort)) << "the proxy does not serve";

  EmbeddedScreen screen(proxyPort, passwordFile);
  constexpr int kRows = 12;
  ASSERT_GE(screen.products().size(), std::size_t{kRows});
  auto value = [](int i) { return 500.75 + i; };
  const std::vector<std::string> shown = screen.typeRows(kRows, value);
  ASSERT_GE(killed.load(), 0) << "no server was killed";
  for (const std::string& text : shown) EXPECT_EQ(text.find("alterado por outro usuário"), std::string::npos) << text;
  const auto stored = storedMonths(db);
  for (int i = 0; i < kRows; ++i) {
    const std::string& code = screen.products()[static_cast<std::size_t>(i)];
    EXPECT_EQ(stored.at(code), value(i)) << "row " << i << " (" << code << ")";
  }
}

}  // namespace
}  // namespace servertest
