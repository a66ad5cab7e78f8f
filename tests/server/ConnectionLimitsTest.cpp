// The connection layer's limits against a real brv-server process: the line
// limit before a login, the caps on connections, the deadlines of a login,
// of a line and of an idle connection, the work of a client that has gone,
// and the writers' threads (PostgreSQL).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;

std::string request(int id, const std::string& method, const json& params) {
  return json({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}).dump() + "\n";
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class ConnectionLimitsTest : public ServerProcessTest {};

// --- the line limit before a login -------------------------------------------

TEST_F(ConnectionLimitsTest, BeforeALoginALongLineIsRefusedWithoutWaitingForTheRest) {
  auto server = start();
  const std::string head = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetMaiorVersao\",\"params\":[\"";
  struct Case {
    const char* name;
    bool loggedIn;
    std::string bytes;
    bool refused;  // "Linha longa demais." and closed; else answered and kept
  };
  const std::vector<Case> cases = {
      // Far below the 64 MiB limit of a logged-in client, and unfinished:
      // the server must not wait for more.
      {"unfinished 8 KiB", false, head + std::string(8 << 10, 'x'), true},
      {"complete 6 KiB", false, head + std::string(6 << 10, 'x') + "\"]}\n", true},
      {"complete 3 KiB", false, head + std::string(3 << 10, 'x') + "\"]}\n", false},
      {"complete 64 KiB after a login", true, head + std::string(64 << 10, 'x') + "\"]}\n", false},
  };
  auto check = [&](const Case& k) {
    SCOPED_TRACE(k.name);
    LineClient c(server->port(), 10);
    if (k.loggedIn) {
      ASSERT_TRUE(c.login());
    }
    ASSERT_TRUE(c.send(k.bytes));
    json error = errorOf(c.readLine());
    if (k.refused) {
      EXPECT_EQ(error["code"], -32600) << error.dump();
      EXPECT_EQ(error["message"], "Linha longa demais.");
      EXPECT_TRUE(c.closedByPeer());
    } else {
      EXPECT_NE(error["message"], "Linha longa demais.") << error.dump();
      if (!k.loggedIn) {
        ASSERT_TRUE(c.login());
      }
      expectServes(c);
    }
  };
  for (const auto& k : cases) check(k);
}

// --- caps on connections -------------------------------------------------------

TEST_F(ConnectionLimitsTest, ConnectionsOverACapAreClosedAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
    bool otherAddressAdmitted;
  };
  const std::vector<Case> cases = {
      {"in all",
       {"--max-connections", "3", "--max-connections-per-address", "100"},
       "Servidor sem vagas para novas conexões.",
       false},
      {"per address",
       {"--max-connections", "100", "--max-connections-per-address", "3"},
       "Conexões demais deste endereço.",
       true},
  };
  auto check = [&](const Case& k) {
    SCOPED_TRACE(k.name);
    auto server = start(k.args);
    const int port = server->port();
    std::vector<std::unique_ptr<LineClient>> held;
    for (int i = 0; i < 3; ++i) {
      held.push_back(std::make_unique<LineClient>(port, 10, "127.0.0.1"));
      ASSERT_TRUE(held.back()->login()) << server->log();
    }
    LineClient over(port, 10, "127.0.0.1");
    json error = errorOf(over.readLine());
    EXPECT_EQ(error["message"], k.message) << error.dump();
    EXPECT_TRUE(over.closedByPeer());

    LineClient other(port, 10, "127.0.0.2");
    if (k.otherAddressAdmitted) {
      EXPECT_TRUE(other.login());
    } else {
      EXPECT_EQ(errorOf(other.readLine())["message"], k.message);
      EXPECT_TRUE(other.closedByPeer());
    }

    // A place that frees is taken again.
    held.front()->reset();
    held.erase(held.begin());
    bool admitted = false;
    for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
      LineClient again(port, 10, "127.0.0.1");
      admitted = again.login();
      if (!admitted) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(admitted) << server->log();
  };
  for (const auto& k : cases) check(k);
}

// --- deadlines -------------------------------------------------------------------

TEST_F(ConnectionLimitsTest, SlowClientsAreClosedByTheirDeadlines) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool login;    // logs in first
    bool trickle;  // then sends one byte every 250 ms of a line it never ends
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no login", {"--login-timeout", "1"}, false, false, -32002, "Tempo para o login esgotado."},
      {"no login, trickling", {"--login-timeout", "1"}, false, true, -32002, "Tempo para o login esgotado."},
      {"line deadline",
       {"--line-timeout", "2", "--idle-timeout", "600"},
       true,
       true,
       -32600,
       "Requisição não recebida por inteiro a tempo."},
      // Bytes of an unfinished line are no activity.
      {"idle", {"--idle-timeout", "2"}, true, true, -32600, "Conexão encerrada por inatividade."},
  };
  auto check = [&](const Case& k) {
    SCOPED_TRACE(k.name);
    auto server = start(k.args);
    LineClient c(server->port(), 30);
    if (k.login) {
      ASSERT_TRUE(c.login());
    }
    std::atomic<bool> stop{false};
    std::thread trickler;
    if (k.trickle) {
      trickler = std::thread([&] {
        const std::string text = request(2, "GetMaiorVersao", {std::string(400, '9')});
        for (std::size_t i = 0; i < text.size() - 1 && !stop; ++i) {
          if (!c.send(text.substr(i, 1))) break;
          std::this_thread::sleep_for(250ms);
        }
      });
    }
    json error = errorOf(c.readLine());
    stop = true;
    if (trickler.joinable()) trickler.join();
    EXPECT_EQ(error["code"], k.code) << error.dump();
    EXPECT_EQ(error["message"], k.message) << error.dump();
    EXPECT_TRUE(c.closedByPeer());
  };
  for (const auto& k : cases) check(k);
}

TEST_F(ConnectionLimitsTest, ALoginInTimeKeepsTheConnectionPastTheLoginDeadline) {
  auto server = start({"--login-timeout", "1"});
  LineClient c(server->port());
  ASSERT_TRUE(c.login());
  std::this_thread::sleep_for(1500ms);
  expectServes(c);
}

// --- the work of a client that has gone ------------------------------------------

TEST_F(ConnectionLimitsTest, PipelinedCallsOfAClientThatResetIsDropped) {
  auto server = start();
  const int port = server->port();
  const std::string marker = "call method=GetProdDesp ";
  const int sent = 1000;
  std::size_t taken = 0, lineBytes = 1;
  {
    LineClient c(port, 30, "127.0.0.1");
    ASSERT_TRUE(c.login());
    std::string lines;
    for (int i = 0; i < sent; ++i)
      lines += request(10 + i, "GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"));
    lineBytes = lines.size();
    taken = c.sendWithoutWaiting(lines);
    ASSERT_GT(taken, lines.size() / 10) << "the socket took too little to show anything";
    // One reply, then the client is gone.
    ASSERT_TRUE(c.readLine().has_value());
    c.reset();
  }
  // Waits until the server has run all it is going to run.
  std::size_t ran = 0;
  for (int stable = 0, i = 0; stable < 10 && i < 300; ++i) {
    std::this_thread::sleep_for(100ms);
    const std::size_t now = countOf(server->log(), marker);
    stable = now == ran ? stable + 1 : 0;
    ran = now;
  }
  EXPECT_GE(ran, 1u);
  // What may run: the calls before the reset came in, and the one running
  // then; never the queue behind it. How many came before the reset
  // depends on how soon the client's thread runs again after its first
  // reply (on a loaded machine, tens of milliseconds), so the bound is a
  // quarter of the calls the socket took (at least 64): far above that
  // delay, far below all of them.
  const std::size_t takenCalls = taken * static_cast<std::size_t>(sent) / lineBytes;
  EXPECT_LT(ran, std::max<std::size_t>(64, takenCalls / 4))
      << ran << " of " << takenCalls << " calls taken ran (" << taken << " bytes sent)";
  LineClient other(port);
  ASSERT_TRUE(other.login());
  expectServes(other);
}

// --- the writers' threads (PostgreSQL) -------------------------------------------

// A save held up by a row lock takes one writer's thread until it ends: with
// two saves waiting, a save of another item goes through at once with
// --writers 3, and only after them with --writers 2.
TEST(Writers, EachWriterThreadRunsOneSaveAtATime) {
  if (!backendAvailable(Backend::Postgres)) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  for (const int writers : {2, 3}) {
    SCOPED_TRACE(writers);
    TestDatabase db(Backend::Postgres);
    db.seed();
    ServerProcess server(db.dir(), {"--db", db.url(), "--listen", "127.0.0.1:0", "--quiet", "--writers",
                                    std::to_string(writers)});
    ASSERT_GT(server.port(), 0) << server.log();
    auto saveLine = [](LineClient& c, const std::string& branch, std::size_t row) {
      json p = c.value("GetProdDesp", prodDespArgs("2026", "1", branch, "001", "GET"))[2][0];
      return request(1, "SetProdDesp", {" ", updateDelta(p, row, {{"VRORCAMENTOJAN", 77}}), "N"});
    };
    auto accepted = [](const std::optional<std::string>& line) {
      return line && json::parse(*line)["result"]["value"][0] == 0;
    };
    // Another transaction holds the item of branch 0001.
    auto holder = db.factory()();
    holder->begin();
    const auto holderPid = holder->query("SELECT pg_backend_pid()").rows.at(0).at(0);
    holder->query(
        "SELECT 1 FROM ITEMORCAMENTO WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND "
        "CDFILIAL = '0001' AND CDDESPPREV = '001' FOR UPDATE");
    auto waiting = [&] {
      return db
          .sql("SELECT COUNT(*) FROM pg_stat_activity WHERE CAST(? AS INTEGER) = ANY(pg_blocking_pids(pid))",
               {holderPid})
          .rows.at(0)
          .at(0)
          .toInt();
    };
    std::vector<std::unique_ptr<LineClient>> held;
    for (std::size_t k = 0; k < 2; ++k) {
      held.push_back(std::make_unique<LineClient>(server.port()));
      ASSERT_TRUE(held.back()->login());
      ASSERT_TRUE(held.back()->send(saveLine(*held.back(), "0001", k)));
    }
    for (int i = 0; i < 1000 && waiting() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(waiting(), 2) << "both saves wait for the item";

    LineClient other(server.port(), 1);
    ASSERT_TRUE(other.login());
    ASSERT_TRUE(other.send(saveLine(other, "0002", 0)));
    auto reply = other.readLine();
    if (writers == 3) {
      EXPECT_TRUE(accepted(reply)) << reply.value_or("no reply");
      EXPECT_EQ(waiting(), 2) << "the two still wait";
    } else {
      EXPECT_FALSE(reply) << "no writer's thread is free while the item is held";
    }
    holder->rollback();
    for (auto& c : held) EXPECT_TRUE(accepted(c->readLine()));
    if (writers == 2) {
      for (int i = 0; !reply && i < 30; ++i) reply = other.readLine();
      EXPECT_TRUE(accepted(reply)) << reply.value_or("no reply");
    }
  }
}

}  // namespace
}  // namespace servertest
