// The session in-process, as the transport drives it: batches, the memory
// budget of decoded requests, the back-off of failed logins across
// connections and the bounded queue of password checks, and readers that
// never wait for a writer held up by the write lock (SQLite) or a row lock
// (PostgreSQL, whose sessions carry their own time limits).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ServerTestSupport.h"
#include "server/DatabaseError.h"
#include "server/PasswordHash.h"
#include "server/PostgresDatabase.h"
#include "server/Request.h"
#include "server/SqliteDatabase.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;

std::string call(int id, const std::string& method, const json& params) {
  return json({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}).dump();
}
std::string notification(const std::string& method, const json& params) {
  return json({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}).dump();
}
std::string loginCall(int id, const std::string& password = kPassword, const std::string& op = kOperator) {
  return call(id, "login", json::parse(Client::loginParams(password, op)));
}

// "id:result" or "id:error-CODE" for each reply of a batch, in order.
std::string summary(const json& replies) {
  std::string out;
  for (const auto& r : replies) {
    if (!out.empty()) out += ' ';
    out += r["id"].dump() + ":" + (r.contains("result") ? "ok" : "error" + r["error"]["code"].dump());
  }
  return out;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<TestDatabase>(Backend::Sqlite);
    db->seed();
  }
  std::unique_ptr<TestDatabase> db;
};

TEST_F(SessionTest, BatchesAreAnsweredAsOneArrayOfTheirReplies) {
  Harness harness(db->factory());
  auto c = harness.client(false);
  // Before the login a call is refused; the login counts for what follows.
  json r = c->line("[" + call(1, "GetMaiorVersao", {"2025"}) + "," + loginCall(2) + "," +
                   notification("GetMaiorVersao", {"2025"}) + "," + call(3, "GetMaiorVersao", {"2025"}) + ",7," +
                   call(4, "NoSuchMethod", json::array()) + "]");
  ASSERT_TRUE(r.is_array()) << r.dump();
  EXPECT_EQ(summary(r), "1:error-32002 2:ok 3:ok null:error-32600 4:error-32601");
  EXPECT_EQ(render(r[2]["result"]["value"][2], {"CDVERSAOORCA"}), "2");
  EXPECT_TRUE(c->session().loggedIn());

  // Only notifications: no reply at all.
  EXPECT_TRUE(c->line("[" + notification("GetMaiorVersao", {"2025"}) + "," +
                      notification("GetVersao", {"2025", "1", "T"}) + "]")
                  .is_null());

  // Whole-line refusals are one error object, not an array.
  std::string tooMany = "[";
  for (int i = 0; i < 101; ++i) tooMany += (i ? "," : "") + call(i, "GetMaiorVersao", {"2025"});
  tooMany += "]";
  struct Case {
    std::string line;
    int code;
  };
  const std::vector<Case> cases = {
      {"[]", -32600},
      {tooMany, -32600},
      {"[" + call(1, "GetMaiorVersao", {"2025"}) + ",", -32700},
      {call(1, "GetMaiorVersao", {"2025"}) + std::string(1, '\0'), -32700},
      {call(1, "GetMaiorVersao", {"2025"}) + std::string(1, '\0') + "{\"x\":1}", -32700},
      {"[" + call(1, "GetMaiorVersao", {"2025"}) + "]" + std::string(1, '\0'), -32700},
      {call(1, "GetMaiorVersao", {"2025"}) + " x", -32700},
      {call(1, "GetMaiorVersao", {"2025"}) + call(2, "GetMaiorVersao", {"2025"}), -32700},
  };
  for (const auto& k : cases) {
    json e = c->line(k.line);
    ASSERT_TRUE(e.is_object()) << k.line.substr(0, 80) << " -> " << e.dump();
    EXPECT_EQ(e["error"]["code"], k.code) << k.line.substr(0, 80);
    EXPECT_TRUE(e["id"].is_null());
  }
  EXPECT_FALSE(c->closeRequested());
  // Blanks after the request are no garbage.
  EXPECT_TRUE(c->line(call(9, "GetMaiorVersao", {"2025"}) + " \t ").contains("result"));
}

TEST_F(SessionTest, ABatchCannotOutrunTheFailedLoginLimit) {
  Harness harness(db->factory());
  auto c = harness.client(false);
  std::string line = "[";
  for (int i = 0; i < 8; ++i) line += (i ? "," : "") + loginCall(i, "errada");
  line += "," + loginCall(99) + "]";
  json r = c->line(line);
  ASSERT_TRUE(r.is_array()) << r.dump();
  EXPECT_EQ(r.size(), static_cast<std::size_t>(server::RpcSession::kMaxFailedLogins));
  for (const auto& e : r) EXPECT_EQ(e["error"]["code"], -32001);
  EXPECT_TRUE(c->closeRequested());
  EXPECT_FALSE(c->session().loggedIn());
}

// The rows a session remembers of the items it loaded (what its saves are
// checked against) are charged while it lasts, once per item however often
// it is loaded, and given back with the session.
TEST_F(SessionTest, TheRowsASessionRemembersAreChargedWhileItLasts) {
  HarnessOptions o;
  o.memoryLimit = 64 << 20;
  Harness harness(db->factory(), o);
  auto c = harness.client();
  EXPECT_EQ(harness.memory()->used(), 0u);
  c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"));
  const std::size_t once = harness.memory()->used();
  EXPECT_GT(once, 0u);
  c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"));
  EXPECT_EQ(harness.memory()->used(), once);
  c.reset();
  EXPECT_EQ(harness.memory()->used(), 0u);
}

TEST_F(SessionTest, ARequestOverTheMemoryBudgetIsRefusedAndTheConnectionStays) {
  HarnessOptions o;
  o.memoryLimit = 1 << 20;
  Harness harness(db->factory(), o);
  auto c = harness.client();
  // 60,000 small numbers: 120 KB of text, several MiB decoded.
  json big = json::array();
  for (int i = 0; i < 60000; ++i) big.push_back(0);
  json e = c->error("GetMaiorVersao", {"2025", big});
  EXPECT_EQ(e["code"], -32600);
  EXPECT_EQ(e["message"], server::kOutOfMemoryMessage);
  EXPECT_FALSE(c->closeRequested());
  EXPECT_EQ(harness.memory()->used(), 0u) << "the reservation ends with the request";
  // The same request in a smaller form fits, and its memory goes back after.
  big.erase(big.begin() + 1000, big.end());
  EXPECT_EQ(c->error("GetMaiorVersao", {"2025", big})["code"], -32602) << "decoded, then refused for its count";
  EXPECT_EQ(harness.memory()->used(), 0u);
  json v = c->value("GetMaiorVersao", {"2025"});
  EXPECT_EQ(render(v[2], {"CDVERSAOORCA"}), "2");
}

// A clock the test moves.
struct TestClock {
  std::shared_ptr<std::atomic<long long>> ms = std::make_shared<std::atomic<long long>>(0);
  server::LoginThrottle::Clock::time_point base = server::LoginThrottle::Clock::now();
  std::function<server::LoginThrottle::Clock::time_point()> fn() const {
    return [ms = ms, base = base] { return base + std::chrono::milliseconds(ms->load()); };
  }
  void advance(std::chrono::milliseconds d) { *ms += d.count(); }
};

class LoginBackoffTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    HarnessOptions o;
    o.auth.throttle.now = clock.fn();
    o.auth.refusalDelay = refusalDelay();
    harness = std::make_unique<Harness>(db->factory(), o);
  }
  // One login on a new connection, through the transport's form.
  Client::Pending attempt(const std::string& peer, const std::string& op, const std::string& password) {
    clients.push_back(std::make_unique<Client>(harness->context(), peer));
    return clients.back()->send(loginCall(1, password, op));
  }
  static std::string outcome(const Client::Pending& p) {
    json r = p.get();
    return r.contains("result") ? "ok" : r.contains("error") ? "error" + r["error"]["code"].dump() : r.dump();
  }
  // Zero: a refusal without a check comes at once, which shows that no check ran.
  virtual std::chrono::milliseconds refusalDelay() const { return 0ms; }
  TestClock clock;
  std::unique_ptr<Harness> harness;
  std::vector<std::unique_ptr<Client>> clients;
};

class LoginTarpitTest : public LoginBackoffTest {
 protected:
  std::chrono::milliseconds refusalDelay() const override { return 300ms; }
};

TEST_F(LoginTarpitTest, AHeldBackAttemptIsAnsweredLate) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(outcome(attempt("10.0.0.5", "9010", "errada")), "error-32001");
  const auto start = std::chrono::steady_clock::now();
  auto held = attempt("10.0.0.5", "9010", "errada");
  EXPECT_FALSE(held.answeredAtOnce);
  EXPECT_EQ(outcome(held), "error-32001");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "a guesser waits for every refused guess";
}

TEST_F(LoginBackoffTest, FailuresFromOneAddressHoldItBackAcrossConnections) {
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(outcome(attempt("10.0.0.5", "90" + std::to_string(10 + i), "errada")), "error-32001");
  // The right password from that address is not even checked now.
  auto held = attempt("10.0.0.5", kOperator, kPassword);
  EXPECT_TRUE(held.answeredAtOnce);
  json e = held.get();
  EXPECT_EQ(e["error"]["code"], -32001);
  EXPECT_EQ(e["error"]["message"], "Operador ou senha inválidos.") << "the same answer as a wrong password";
  EXPECT_EQ(outcome(attempt("10.0.0.6", kOperator, kPassword)), "ok") << "other addresses are not held back";
  clock.advance(1100ms);
  EXPECT_EQ(outcome(attempt("10.0.0.5", kOperator, kPassword)), "ok") << "the window has passed";
  // A further failure doubles the window, for every operator whose password
  // has not been verified before.
  db->sql("UPDATE OPERADOR SET DSSENHAHASH = ? WHERE CDOPERADOR = '0007'", {server::password::hash(kPassword)});
  EXPECT_EQ(outcome(attempt("10.0.0.5", "9020", "errada")), "error-32001");
  clock.advance(1100ms);
  EXPECT_TRUE(attempt("10.0.0.5", "0007", kPassword).answeredAtOnce);
  clock.advance(1000ms);
  EXPECT_EQ(outcome(attempt("10.0.0.5", "0007", kPassword)), "ok");
}

TEST_F(LoginBackoffTest, APasswordVerifiedBeforeIsNotHeldBackByGuessers) {
  EXPECT_EQ(outcome(attempt("10.0.0.5", kOperator, kPassword)), "ok");
  // Guessers on the same address (an office behind one router) and for the
  // same operator.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(outcome(attempt("10.0.0.5", kOperator, "errada")), "error-32001");
  EXPECT_TRUE(attempt("10.0.0.5", kOperator, "errada").answeredAtOnce) << "the guessers are held back";
  // Its check may finish on the checking thread before the call returns, so
  // only the answer tells: a held-back attempt would be refused.
  auto real = attempt("10.0.0.5", kOperator, kPassword);
  EXPECT_EQ(outcome(real), "ok") << "the person who logged in before is not";
  // A password changed since is checked again, and held back like any other.
  db->sql("UPDATE OPERADOR SET DSSENHAHASH = ? WHERE CDOPERADOR = ?",
          {server::password::hash("nova-senha"), kOperator});
  EXPECT_EQ(outcome(attempt("10.0.0.5", kOperator, kPassword)), "error-32001") << "the old password is refused";
  EXPECT_TRUE(attempt("10.0.0.5", kOperator, "nova-senha").answeredAtOnce);
}

TEST_F(LoginBackoffTest, FailuresForOneOperatorHoldItBackFromEveryAddressUntilASuccess) {
  db->sql("UPDATE OPERADOR SET DSSENHAHASH = ? WHERE CDOPERADOR = '0007'", {server::password::hash(kPassword)});
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(outcome(attempt("10.0.1." + std::to_string(i), kOperator, "errada")), "error-32001");
  auto held = attempt("10.0.2.1", kOperator, kPassword);
  EXPECT_TRUE(held.answeredAtOnce);
  EXPECT_EQ(outcome(held), "error-32001");
  EXPECT_EQ(outcome(attempt("10.0.2.1", "0007", kPassword)), "ok") << "other operators are not held back";
  clock.advance(1100ms);
  EXPECT_EQ(outcome(attempt("10.0.2.2", kOperator, kPassword)), "ok");
  // The success cleared the count: one more failure holds nothing back.
  EXPECT_EQ(outcome(attempt("10.0.2.3", kOperator, "errada")), "error-32001");
  EXPECT_EQ(outcome(attempt("10.0.2.4", kOperator, kPassword)), "ok");
}

// Behind a browser gateway every login comes from the gateway's address: a
// gateway named in the settings says whose it is, and the back-off counts
// that address; any other peer's claim is ignored.
TEST_F(LoginBackoffTest, ATrustedGatewayNamesItsUsersAddressAndNoOtherPeerCan) {
  LogFile log;
  HarnessOptions o;
  o.auth.throttle.now = clock.fn();
  o.auth.refusalDelay = 0ms;
  o.log = log.file();
  o.trustedGateways = {"10.0.9.1"};
  harness = std::make_unique<Harness>(db->factory(), o);
  db->sql("UPDATE OPERADOR SET DSSENHAHASH = ? WHERE CDOPERADOR = '0007'", {server::password::hash(kPassword)});
  auto via = [&](const std::string& peer, const json& claimed, const std::string& op, const std::string& pw) {
    json params = json::parse(Client::loginParams(pw, op));
    params["client_address"] = claimed;
    clients.push_back(std::make_unique<Client>(harness->context(), peer));
    return clients.back()->send(
        json({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "login"}, {"params", params}}).dump());
  };
  const std::string gateway = "10.0.9.1", other = "10.0.9.2";
  // One browser user guesses through the gateway.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(outcome(via(gateway, "203.0.113.7", "90" + std::to_string(10 + i), "errada")), "error-32001");
  // A peer that is no gateway claims addresses in vain: its own is counted.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(outcome(via(other, "198.51.100.1", "90" + std::to_string(20 + i), "errada")), "error-32001");
  struct Case {
    std::string peer;
    json claimed;
    std::string op;
    std::string expected;  // "held" (refused without a check), "ok", or the error
  };
  const std::vector<Case> cases = {
      {gateway, "203.0.113.7", "0007", "held"},         // the guesser's own address
      {gateway, "::ffff:203.0.113.7", "0007", "held"},  // the same address written otherwise
      {other, "203.0.113.99", "0007", "held"},          // the claim is ignored: 10.0.9.2 guessed
      {gateway, "203.0.113.300", "0007", "error-32602"},
      {gateway, "203.0.113.8\n", "0007", "error-32602"},
      {gateway, 2030113, "0007", "error-32602"},
      {gateway, "198.51.100.1", "0007", "ok"},    // never counted: 10.0.9.2's claim was ignored
      {gateway, "2001:db8::5", kOperator, "ok"},  // another browser user, not held back by the guesser
  };
  for (const Case& k : cases) {
    auto p = via(k.peer, k.claimed, k.op, kPassword);
    const std::string got = outcome(p);
    EXPECT_EQ(got == "error-32001" && p.answeredAtOnce ? "held" : got, k.expected)
        << k.peer << " claiming " << k.claimed.dump() << " for " << k.op;
  }
  // The log says which address was counted, and why.
  const auto viaGateway = log.linesWith("via=10.0.9.1 (trusted gateway)");
  ASSERT_FALSE(viaGateway.empty()) << log.text();
  EXPECT_NE(viaGateway.front().find("login-refused address=203.0.113.7 operator=9010 reason=password"),
            std::string::npos)
      << viaGateway.front();
  const auto ignored = log.linesWith("claimed=198.51.100.1 (ignored: peer is not a trusted gateway)");
  ASSERT_EQ(ignored.size(), 5u) << log.text();
  EXPECT_NE(ignored.front().find("login-refused address=10.0.9.2 operator=9020"), std::string::npos)
      << ignored.front();
}

TEST_F(SessionTest, AMorningBurstOfLoginsIsServedWhole) {
  // Every screen of an office reconnecting at once after a restart: the
  // queue holds them all, and the checks after the first find the verified
  // password without computing its hash again.
  Harness harness(db->factory(), HarnessOptions{});
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<Client::Pending> logins;
  for (int i = 0; i < 60; ++i) {
    clients.push_back(std::make_unique<Client>(harness.context(), "10.0.3." + std::to_string(i)));
    logins.push_back(clients.back()->send(loginCall(1)));
  }
  for (std::size_t i = 0; i < logins.size(); ++i) EXPECT_TRUE(logins[i].get().contains("result")) << i;
}

TEST_F(SessionTest, AFullQueueOfPasswordChecksRefusesAtOnce) {
  HarnessOptions o;
  o.auth.threads = 1;
  o.auth.maxQueued = 1;
  o.auth.refusalDelay = 0ms;  // so that the refused login shows as answered at once
  o.authConnections = 1;
  Harness harness(db->factory(), o);
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<Client::Pending> logins;
  {
    // While the checks' only connection is taken, one check waits for it and
    // one waits in the queue: of three logins, one at least finds it full.
    auto taken = harness.authPool().lease();
    for (int i = 0; i < 3; ++i) {
      clients.push_back(std::make_unique<Client>(harness.context()));
      logins.push_back(clients.back()->send(loginCall(1)));
    }
    int refused = 0;
    for (const auto& l : logins) {
      if (!l.answeredAtOnce) continue;
      ++refused;
      json e = l.get();
      EXPECT_EQ(e["error"]["code"], -32001);
      EXPECT_EQ(e["error"]["message"], "Operador ou senha inválidos.") << "the same answer as a wrong password";
    }
    EXPECT_GE(refused, 1);
    EXPECT_LE(refused, 2) << "one check at least was taken";
  }
  // The checks that were taken go on once they can.
  for (std::size_t i = 0; i < logins.size(); ++i) {
    if (logins[i].answeredAtOnce) continue;
    EXPECT_TRUE(logins[i].get().contains("result"));
    EXPECT_TRUE(clients[i]->session().loggedIn());
  }
}

TEST_F(SessionTest, ALoginFloodDoesNotHoldUpTheCallsOfALoggedInClient) {
  HarnessOptions o;
  o.workers = true;
  o.auth.threads = 1;
  o.authConnections = 1;
  Harness harness(db->factory(), o);
  auto user = harness.client();
  std::vector<std::unique_ptr<Client>> guessers;
  std::vector<Client::Pending> guesses;
  auto taken = harness.authPool().lease();  // every check is stuck
  for (int i = 0; i < 8; ++i) {
    guessers.push_back(std::make_unique<Client>(harness.context(), "10.0.3." + std::to_string(i)));
    guesses.push_back(guessers.back()->send(loginCall(1, "errada")));
  }
  json v = user->sendRequest("GetMaiorVersao", {"2025"}).get();
  EXPECT_EQ(render(v["result"]["value"][2], {"CDVERSAOORCA"}), "2");
  EXPECT_FALSE(guesses[0].ready()) << "the call was answered while the checks still wait";
  { auto release = std::move(taken); }
  for (auto& g : guesses) EXPECT_EQ(g.get()["error"]["code"], -32001);
}

// --- SQLite: the write lock ----------------------------------------------------

json firstItemProducts(Client& c) {
  return c.value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
}

TEST_F(SessionTest, ReadersAnswerWhileAWriterWaitsForTheWriteLock) {
  HarnessOptions o;
  o.workers = true;
  o.writeWait = 120s;  // longer than the test: the writer waits until the lock goes
  Harness harness(db->factory(), o);
  auto writer = harness.client();
  auto reader = harness.client();
  json p = firstItemProducts(*writer);
  server::SqliteDatabase holder(db->dir() + "/brv.sqlite");
  holder.begin();  // BEGIN IMMEDIATE: the write lock
  auto save = writer->sendRequest("SetProdDesp", {" ", updateDelta(p, 0, {{"VRORCAMENTOJAN", 77}}), "N"});
  for (int i = 0; i < 3; ++i) {
    json v = reader->sendRequest("GetMaiorVersao", {"2025"}).get();
    EXPECT_EQ(render(v["result"]["value"][2], {"CDVERSAOORCA"}), "2");
    EXPECT_EQ(rows(reader->sendRequest("GetProdDesp", prodDespArgs("2026", "1", "0002", "001", "GET"))
                       .get()["result"]["value"][2][0])
                  .size(),
              10u);
  }
  EXPECT_FALSE(save.ready()) << "the writer still waits for the lock";
  holder.rollback();
  EXPECT_EQ(save.get()["result"]["value"][0], 0);
  EXPECT_EQ(cell(firstItemProducts(*reader), 0, "VRORCAMENTOJAN"), 77.0);
}

TEST_F(SessionTest, AWriterIsRefusedAsBusyAfterItsWait) {
  HarnessOptions o;
  o.workers = true;
  o.writeWait = 300ms;
  Harness harness(db->factory(), o);
  auto c = harness.client();
  json p = firstItemProducts(*c);
  server::SqliteDatabase holder(db->dir() + "/brv.sqlite");
  holder.begin();
  json v = c->sendRequest("SetProdDesp", {" ", updateDelta(p, 0, {{"VRORCAMENTOJAN", 5}}), "N"}).get(30s);
  EXPECT_EQ(v["result"]["value"][0], 1) << v.dump();
  EXPECT_EQ(v["result"]["value"][1], server::kBusyMessage);
  json e = c->sendRequest("setReplica", {"0001", "T", "REPLICAR", "2026", "1", "001", kOperator}).get(30s);
  EXPECT_EQ(e["error"]["code"], -32010) << e.dump();
  EXPECT_EQ(e["error"]["message"], server::kBusyMessage);
  json created = c->sendRequest("GetProdDesp", prodDespArgs("2026", "1", "0002", "001", "REDEFINE")).get(30s);
  EXPECT_EQ(created["result"]["value"][0], 1) << created.dump();
  // Readers are not writers: they are served all the while.
  EXPECT_EQ(rows(c->sendRequest("GetProdDesp", prodDespArgs("2026", "1", "0002", "001", "GET"))
                     .get()["result"]["value"][2][0])
                .size(),
            10u);
  holder.rollback();
  EXPECT_EQ(c->value("SetProdDesp", {" ", updateDelta(p, 0, {{"VRORCAMENTOJAN", 5}}), "N"})[0], 0);
}

// --- PostgreSQL: session limits and row locks ------------------------------------

TEST(PostgresLimits, EverySessionCarriesItsTimeLimits) {
  if (!backendAvailable(Backend::Postgres)) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  TestDatabase db(Backend::Postgres);
  auto show = [](server::Database& d, const std::string& name) {
    return d.query("SHOW " + name).rows.at(0).at(0).toString();
  };
  server::PostgresDatabase defaults(db.url());
  EXPECT_EQ(show(defaults, "statement_timeout"), "10min");
  EXPECT_EQ(show(defaults, "lock_timeout"), "10s");
  EXPECT_EQ(show(defaults, "idle_in_transaction_session_timeout"), "1min");
  const bool checksClient = std::stoi(show(defaults, "server_version_num")) >= 140000;
  if (checksClient) {
    EXPECT_EQ(show(defaults, "client_connection_check_interval"), "5s");
  }

  server::PostgresLimits limits;
  limits.statementTimeout = 90s;
  limits.lockTimeout = 2500ms;
  server::PostgresDatabase custom(db.url(), limits);
  EXPECT_EQ(show(custom, "statement_timeout"), "90s");
  EXPECT_EQ(show(custom, "lock_timeout"), "2500ms");
  // A connection that the database dropped gets them again when it comes back.
  defaults.query("SELECT pg_terminate_backend(?)", {custom.query("SELECT pg_backend_pid()").rows[0][0]});
  EXPECT_THROW(custom.query("SELECT 1"), server::DatabaseError);
  EXPECT_EQ(show(custom, "lock_timeout"), "2500ms");
  EXPECT_EQ(show(custom, "statement_timeout"), "90s");
}

TEST(PostgresLimits, AWriterBlockedByARowLockIsRefusedAfterTheLockTimeout) {
  if (!backendAvailable(Backend::Postgres)) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  TestDatabase db(Backend::Postgres);
  db.seed();
  server::PostgresLimits limits;
  limits.lockTimeout = 300ms;
  const std::string url = db.url();
  HarnessOptions o;
  o.workers = true;
  Harness harness(
      [url, limits]() -> std::unique_ptr<server::Database> {
        return std::make_unique<server::PostgresDatabase>(url, limits);
      },
      o);
  auto c = harness.client();
  json p = firstItemProducts(*c);
  // Another session locks the budget item, as a replication into it would.
  server::PostgresDatabase holder(url);
  holder.begin();
  holder.query(
      "SELECT 1 FROM ITEMORCAMENTO WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001' "
      "AND CDDESPPREV = '001' FOR UPDATE");
  json v = c->sendRequest("SetProdDesp", {" ", updateDelta(p, 0, {{"VRORCAMENTOJAN", 5}}), "N"}).get(30s);
  EXPECT_EQ(v["result"]["value"][0], 1) << v.dump();
  EXPECT_EQ(v["result"]["value"][1], server::kBusyMessage);
  json e = c->sendRequest("setReplica", {"0002", "0001", "REPLICAR", "2026", "1", "001", kOperator}).get(30s);
  EXPECT_EQ(e["error"]["code"], -32010) << e.dump();
  // Readers take no row locks.
  EXPECT_EQ(rows(c->sendRequest("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))
                     .get()["result"]["value"][2][0])
                .size(),
            10u);
  holder.rollback();
  EXPECT_EQ(c->value("SetProdDesp", {" ", updateDelta(p, 0, {{"VRORCAMENTOJAN", 5}}), "N"})[0], 0);
}

}  // namespace
}  // namespace servertest
