// Injected faults: a server killed with SIGKILL in the middle of a large
// replication, statements that fail inside a transaction, an item closed
// while a save writes it, and (PostgreSQL) connections that the database
// drops.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <chrono>
#include <functional>
#include <thread>

#include "ServerTestSupport.h"
#include "server/DatabaseError.h"

namespace servertest {
namespace {

using server::Database;
using server::DatabaseError;
using server::ResultSet;
using server::SqlParams;

// --- SIGKILL during setReplica ---------------------------------------------

class KillTest : public ::testing::TestWithParam<Backend> {};

// 20 branches, one expense type with 2,000 products; the demo operator has
// 0001..0012, so a replication from one of them rewrites 11 x 2,000 rows.
server::DemoSpec largeSpec() {
  server::DemoSpec s;
  s.branches = 20;
  s.expenses = 1;
  s.products = 2000;
  return s;
}

std::string contentOf(LineClient& c, const std::string& branch) {
  json v = c.value("GetProdDesp", prodDespArgs("2026", "1", branch, "001", "GET"));
  return render(v[2][0], {"CDPRODUTO", "VRORCAMENTOJAN", "VRORCAMENTOJUN", "VRORCAMENTODEZ"});
}

TEST_P(KillTest, EveryDestinationHoldsAllOldOrAllNewRowsAfterARestart) {
  if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  TestDatabase db(GetParam());
  db.seed(largeSpec());
  const std::vector<std::string> args = {"--db", db.url(), "--listen", "127.0.0.1:0", "--quiet"};
  std::vector<std::string> branches;
  for (int b = 1; b <= 12; ++b) branches.push_back((b < 10 ? "000" : "00") + std::to_string(b));
  auto replicate = [](const std::string& origin) {
    return json({{"jsonrpc", "2.0"},
                 {"id", 7},
                 {"method", "setReplica"},
                 {"params", {origin, "T", "REPLICAR", "2026", "1", "001", kOperator}}})
               .dump() +
           "\n";
  };

  // How long one replication takes, to aim the kills inside it.
  double seconds = 0;
  {
    ServerProcess server(db.dir(), args);
    LineClient c(server.port(), 120);
    ASSERT_TRUE(c.login());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.send(replicate("0012")));
    auto reply = c.readLine();
    ASSERT_TRUE(reply.has_value());
    ASSERT_NE(reply->find("REP_OK"), std::string::npos) << *reply;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  int sawOld = 0, sawNew = 0;
  const double fractions[] = {0.1, 0.3, 0.5, 0.8, 3.0};
  for (int i = 0; i < 5; ++i) {
    // The origin gets values of its own, so that its copies differ from
    // anything the destinations held before.
    const std::string origin = i % 2 ? "0001" : "0002";
    db.sql(
        "UPDATE PRODITEMORCAOP SET VRORCAMENTOJAN = ? WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 "
        "AND CDFILIAL = ? AND CDDESPPREV = '001'",
        {100000.0 + i, origin});
    std::map<std::string, std::string> before;
    std::string originContent;
    {
      ServerProcess server(db.dir(), args);
      LineClient c(server.port(), 120);
      ASSERT_TRUE(c.login());
      for (const auto& b : branches) before[b] = contentOf(c, b);
      originContent = before[origin];
      for (const auto& b : branches) ASSERT_TRUE(b == origin || before[b] != originContent) << b;
      ASSERT_TRUE(c.send(replicate(origin)));
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds * fractions[i]));
      server.kill(SIGKILL);
      EXPECT_EQ(server.wait(), 128 + SIGKILL);
    }
    ServerProcess restarted(db.dir(), args);
    LineClient c(restarted.port(), 120);
    ASSERT_TRUE(c.login()) << restarted.log();
    int oldCount = 0, newCount = 0;
    for (const auto& b : branches) {
      if (b == origin) continue;
      const std::string now = contentOf(c, b);
      if (now == before[b]) ++oldCount;
      if (now == originContent) ++newCount;
      EXPECT_TRUE(now == before[b] || now == originContent) << "branch " << b << " holds a mix, kill " << i;
    }
    EXPECT_EQ(contentOf(c, origin), originContent) << "the origin is never touched";
    // One transaction: the destinations changed all together or not at all.
    EXPECT_TRUE(oldCount == 11 || newCount == 11) << oldCount << " old, " << newCount << " new";
    if (oldCount == 11) ++sawOld;
    else ++sawNew;
  }
  RecordProperty("replication_ms", static_cast<int>(seconds * 1000));
  RecordProperty("killed_before_commit", sawOld);
  RecordProperty("killed_after_commit", sawNew);
}

INSTANTIATE_TEST_SUITE_P(Engines, KillTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

// --- failing statements ------------------------------------------------------

// Fails the n-th statement (counted over all connections) whose text
// contains `pattern`, with a storage error or as if memory ran out; every
// other statement goes to the real connection.
struct FaultPlan {
  enum class Fault { StorageError, OutOfMemory };
  std::string pattern;
  Fault fault = Fault::StorageError;
  std::atomic<int> countdown{0};
  std::atomic<int> failures{0};
};

class FailingDatabase : public Database {
 public:
  FailingDatabase(std::unique_ptr<Database> real, std::shared_ptr<FaultPlan> plan)
      : real_(std::move(real)), plan_(std::move(plan)) {}
  server::Dialect dialect() const override { return real_->dialect(); }
  ResultSet query(std::string_view sql, const SqlParams& params) override {
    check(sql);
    return real_->query(sql, params);
  }
  std::int64_t execute(std::string_view sql, const SqlParams& params) override {
    check(sql);
    return real_->execute(sql, params);
  }
  void executeScript(std::string_view sql) override {
    check(sql);
    real_->executeScript(sql);
  }
  void begin() override { real_->begin(); }
  void commit() override {
    check("COMMIT");
    real_->commit();
  }
  void rollback() noexcept override { real_->rollback(); }

 private:
  void check(std::string_view sql) {
    if (plan_->pattern.empty() || sql.find(plan_->pattern) == std::string_view::npos) return;
    if (--plan_->countdown == 0) {
      ++plan_->failures;
      if (plan_->fault == FaultPlan::Fault::OutOfMemory) throw std::bad_alloc();
      throw DatabaseError("injected failure");
    }
  }
  std::unique_ptr<Database> real_;
  std::shared_ptr<FaultPlan> plan_;
};

class FailingStatementTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    db->seed();
    auto real = db->factory();
    plan = std::make_shared<FaultPlan>();
    harness = std::make_unique<Harness>(
        [real, p = plan]() -> std::unique_ptr<Database> { return std::make_unique<FailingDatabase>(real(), p); });
    c = harness->client();
  }
  void failAt(const std::string& pattern, int n) {
    plan->countdown = n;
    plan->pattern = pattern;
  }
  std::string months(const std::string& branch) {
    json v = c->value("GetProdDesp", prodDespArgs("2026", "1", branch, "001", "GET"));
    return render(v[2][0], {"CDPRODUTO", "VRORCAMENTOJAN", "VRORCAMENTODEZ"});
  }

  std::unique_ptr<TestDatabase> db;
  std::shared_ptr<FaultPlan> plan;
  std::unique_ptr<Harness> harness;
  std::unique_ptr<Client> c;
};

TEST_P(FailingStatementTest, AFailureInsideAReplicationChangesNothing) {
  const std::string before2 = months("0002"), before3 = months("0003");
  struct Case {
    const char* pattern;
    int n;
  };
  // The delete of the old rows, the item creation, the copy, the commit.
  const std::vector<Case> cases = {{"DELETE FROM PRODITEMORCAOP", 1},
                                   {"INSERT INTO ITEMORCAMENTO", 1},
                                   {"INSERT INTO PRODITEMORCAOP", 1},
                                   {"COMMIT", 1}};
  for (const auto& k : cases) {
    failAt(k.pattern, k.n);
    json e = c->error("setReplica", {"0001", "T", "REPLICAR", "2026", "1", "001", kOperator});
    EXPECT_EQ(e["code"], -32603) << k.pattern;
    EXPECT_EQ(e["message"], "Erro interno do servidor. Tente novamente.") << "tells nothing of the cause";
    plan->pattern.clear();
    EXPECT_EQ(months("0002"), before2) << k.pattern;
    EXPECT_EQ(months("0003"), before3) << k.pattern;
  }
  EXPECT_EQ(plan->failures, 4);
  // The same connections serve the next call normally.
  EXPECT_EQ(c->value("setReplica", {"0001", "T", "REPLICAR", "2026", "1", "001", kOperator}), "REP_OK");
  EXPECT_EQ(months("0002"), months("0001"));
}

TEST_P(FailingStatementTest, AFailureInTheMiddleOfAChangeSetChangesNothing) {
  json p = c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
  json delta = updateDelta(p, 0, {{"VRORCAMENTOJAN", 1}});
  for (std::size_t r = 1; r < 5; ++r)
    delta["packet"]["rows"].push_back(updateDelta(p, r, {{"VRORCAMENTOJAN", 1}})["packet"]["rows"][0]);
  const std::string before = months("0001");
  failAt("UPDATE PRODITEMORCAOP", 3);
  EXPECT_EQ(c->error("SetProdDesp", {" ", delta, "N"})["code"], -32603);
  plan->pattern.clear();
  EXPECT_EQ(months("0001"), before);
  EXPECT_EQ(c->value("SetProdDesp", {" ", delta, "N"})[0], 0);
  p = c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
  EXPECT_EQ(render(p, {"VRORCAMENTOJAN"}, ',').substr(0, 10), "1,1,1,1,1,");
}

INSTANTIATE_TEST_SUITE_P(Engines, FailingStatementTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

// --- an item closed while a change set is written (PostgreSQL) -----------------

// Passes every call to the real connection; `beforeCommit` runs first when a
// batch carries the commit.
class HookedDatabase : public ForwardingDatabase {
 public:
  HookedDatabase(std::unique_ptr<Database> real, std::function<void()> beforeCommit)
      : ForwardingDatabase(std::move(real)), beforeCommit_(std::move(beforeCommit)) {}
  std::vector<ResultSet> batchAndCommit(const std::vector<Statement>& statements) override {
    beforeCommit_();
    return ForwardingDatabase::batchAndCommit(statements);
  }

 private:
  std::function<void()> beforeCommit_;
};

// The item is closed by someone else after the save checked it and wrote its
// row, before its totals: the commit that travels with the totals does not
// run, and the save is refused as for a closed item, nothing of it kept.
TEST(ClosedWhileSaving, TheSaveIsRefusedAndNothingOfItIsKept) {
  if (!backendAvailable(Backend::Postgres)) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  TestDatabase db(Backend::Postgres);
  db.seed();
  auto real = db.factory();
  std::atomic<bool> close{false};
  auto closer = real();
  auto closeItem = [&] {
    if (close.exchange(false))
      closer->execute(
          "UPDATE ITEMORCAMENTO SET IDITEMORCAMENTO = 'E' WHERE NRANOORCAOP = '2026' AND "
          "CDVERSORCAOP = 1 AND CDFILIAL = '0001' AND CDDESPPREV = '001'");
  };
  Harness harness([&]() -> std::unique_ptr<Database> { return std::make_unique<HookedDatabase>(real(), closeItem); });
  auto c = harness.client();
  json p = c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
  auto state = [&] {
    return db
        .sql(
            "SELECT r.VRORCAMENTOJAN, i.VRTOTALJAN, (SELECT COUNT(*) FROM AUDITORIA WHERE NMMETODO = "
            "'SetProdDesp') FROM PRODITEMORCAOP r JOIN ITEMORCAMENTO i ON i.NRANOORCAOP = r.NRANOORCAOP AND "
            "i.CDVERSORCAOP = r.CDVERSORCAOP AND i.CDFILIAL = r.CDFILIAL AND i.CDDESPPREV = r.CDDESPPREV "
            "WHERE r.NRANOORCAOP = '2026' AND r.CDVERSORCAOP = 1 AND r.CDFILIAL = '0001' AND "
            "r.CDDESPPREV = '001' AND r.CDPRODUTO = ?",
            {cell(p, 0, "CDPRODUTO").get<std::string>()})
        .rows.at(0);
  };
  const auto before = state();
  const json delta = updateDelta(p, 0, {{"VRORCAMENTOJAN", 4321}});
  close = true;
  json v = c->value("SetProdDesp", {" ", delta, "N"});
  EXPECT_FALSE(close) << "the item was closed before the commit";
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], "Item de orçamento encerrado: alteração não permitida.");
  const auto after = state();
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(after[i].toFloat(), before[i].toFloat()) << "column " << i;
  // Open again, the same save goes through.
  db.sql(
      "UPDATE ITEMORCAMENTO SET IDITEMORCAMENTO = 'D' WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND "
      "CDFILIAL = '0001' AND CDDESPPREV = '001'");
  EXPECT_EQ(c->value("SetProdDesp", {" ", delta, "N"})[0], 0);
  EXPECT_EQ(state()[0].toFloat(), 4321);
}

// --- the product index around a large replication (SQLite) --------------------

// A copy that more than doubles the product rows drops the product index and
// builds it once after the copy. Whether it then succeeds or fails at any
// step after the drop, the index is there as it was, with every row in it.
TEST(ProductIndex, ALargeReplicationLeavesItAsItWasWhetherItSucceedsOrFails) {
  TestDatabase db(Backend::Sqlite);
  // 600 rows, all in branch 0001; a replication to 0002..0012 copies 2,200.
  server::DemoSpec spec;
  spec.branches = 20;
  spec.expenses = 1;
  spec.products = 200;
  spec.branchesWithRows = 1;
  db.seed(spec);
  auto real = db.factory();
  auto plan = std::make_shared<FaultPlan>();
  Harness harness(
      [real, plan]() -> std::unique_ptr<Database> { return std::make_unique<FailingDatabase>(real(), plan); });
  auto c = harness.client();
  auto definition = [&] {
    auto rs = db.sql("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'PRODITEMORCAOP_PRODUTO'");
    return rs.empty() ? std::string("(no index)") : rs.rows[0][0].toString();
  };
  auto copied = [&] {
    return db.sql("SELECT COUNT(*) FROM PRODITEMORCAOP WHERE CDFILIAL <> '0001'").rows[0][0].toInt();
  };
  // The rows of one product as the index finds them.
  auto indexed = [&] {
    return db
        .sql(
            "SELECT COUNT(*) FROM PRODITEMORCAOP INDEXED BY PRODITEMORCAOP_PRODUTO WHERE CDPRODUTO = "
            "(SELECT MIN(CDPRODUTO) FROM PRODUTO)")
        .rows[0][0]
        .toInt();
  };
  const std::string before = definition();
  ASSERT_EQ(before, "CREATE INDEX PRODITEMORCAOP_PRODUTO ON PRODITEMORCAOP (CDPRODUTO)");
  ASSERT_EQ(copied(), 0);
  const std::int64_t indexedBefore = indexed();
  const json replicate = {"0001", "T", "REPLICAR", "2026", "1", "001", kOperator};

  // The copy (the index already dropped), the rebuild, the totals after it,
  // the commit.
  int failures = 0;
  for (const char* pattern :
       {"INSERT INTO PRODITEMORCAOP", "CREATE INDEX PRODITEMORCAOP_PRODUTO", "UPDATE ITEMORCAMENTO", "COMMIT"}) {
    plan->pattern = pattern;
    plan->countdown = 1;
    EXPECT_EQ(c->error("setReplica", replicate)["code"], -32603) << pattern;
    EXPECT_EQ(plan->failures, ++failures) << pattern << " was reached";
    plan->pattern.clear();
    EXPECT_EQ(definition(), before) << pattern;
    EXPECT_EQ(copied(), 0) << pattern;
    EXPECT_EQ(indexed(), indexedBefore) << pattern;
  }

  // The drop is counted, not failed: this copy takes the rebuilding path.
  plan->pattern = "DROP INDEX PRODITEMORCAOP_PRODUTO";
  plan->countdown = 1000;
  EXPECT_EQ(c->value("setReplica", replicate), "REP_OK");
  EXPECT_EQ(plan->countdown, 999) << "the index was dropped once";
  plan->pattern.clear();
  EXPECT_EQ(definition(), before);
  EXPECT_EQ(copied(), 11 * 200);
  EXPECT_EQ(indexed(), indexedBefore + 11);
  EXPECT_EQ(db.sql("PRAGMA integrity_check").rows[0][0].toString(), "ok");
}

// --- out of memory in the middle of a call -------------------------------------

TEST(OutOfMemory, TheCallGetsAnInternalErrorAndItsConnectionIsClosed) {
  TestDatabase db(Backend::Sqlite);
  db.seed();
  auto real = db.factory();
  auto plan = std::make_shared<FaultPlan>();
  Harness harness(
      [real, plan]() -> std::unique_ptr<Database> { return std::make_unique<FailingDatabase>(real(), plan); });
  auto c = harness.client();
  plan->fault = FaultPlan::Fault::OutOfMemory;
  plan->countdown = 1;
  plan->pattern = "FROM VERSAOORCA";
  json e = c->error("GetMaiorVersao", {"2025"});
  EXPECT_EQ(plan->failures, 1);
  EXPECT_EQ(e["code"], -32603);
  EXPECT_EQ(e["message"], "Erro interno do servidor.");
  EXPECT_TRUE(c->closeRequested());
  // Other connections go on.
  plan->pattern.clear();
  auto other = harness.client();
  EXPECT_EQ(render(other->value("GetMaiorVersao", {"2025"})[2], {"CDVERSAOORCA"}), "2");
}

// --- PostgreSQL drops the server's connections ---------------------------------

TEST(DroppedConnection, TheNextCallsReconnect) {
  if (!backendAvailable(Backend::Postgres)) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
  TestDatabase db(Backend::Postgres);
  db.seed();
  Harness harness(db.factory(), 2);
  auto c = harness.client();
  json p = c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
  // Ends every other session of this test, as a restart of the database
  // would (the sessions of tests running beside it are left alone).
  db.sql(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
      "AND application_name = current_setting('application_name') AND pid <> pg_backend_pid()");
  EXPECT_EQ(c->value("SetProdDesp", {" ", updateDelta(p, 0, {{"VRORCAMENTOJAN", 5}}), "N"})[0], 0);
  p = c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
  EXPECT_EQ(cell(p, 0, "VRORCAMENTOJAN"), 5.0);
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// --- the database's disk is full -----------------------------------------------

// Every write finds no room: on SQLite each connection may not grow its file
// by one page (max_page_count), on PostgreSQL a trigger fails every change
// of the product rows as a full disk does (SQLSTATE 53100).
class DiskFullTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    // 200 rows an item: every write below needs new pages on SQLite.
    server::DemoSpec spec = smallSpec();
    spec.products = 600;
    db->seed(spec);
    auto real = db->factory();
    HarnessOptions o;
    o.log = log.file();
    o.quietLog = true;  // errors are logged all the same
    harness = std::make_unique<Harness>(
        [real]() -> std::unique_ptr<Database> {
          auto c = real();
          if (c->dialect() == server::Dialect::Sqlite) {
            const auto pages = c->query("PRAGMA page_count", {}).rows.at(0)[0].toInt();
            c->executeScript("PRAGMA max_page_count = " + std::to_string(pages));
          }
          return c;
        },
        o);
    if (GetParam() == Backend::Postgres) {
      db->sql(
          "CREATE FUNCTION brv_test_disk_full() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
          "RAISE EXCEPTION 'could not extend file: No space left on device' USING ERRCODE = 'disk_full'; "
          "END $$");
      db->sql(
          "CREATE TRIGGER brv_test_disk_full BEFORE INSERT OR UPDATE ON PRODITEMORCAOP "
          "FOR EACH STATEMENT EXECUTE FUNCTION brv_test_disk_full()");
    }
    c = std::make_unique<Client>(harness->context(), "10.1.2.3");
    ASSERT_TRUE(c->login().contains("result"));
  }

  LogFile log;
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<Harness> harness;
  std::unique_ptr<Client> c;
};

TEST_P(DiskFullTest, AWriteIsRefusedAsTheMethodRefusesLoggedAndTheServerGoesOn) {
  const std::string full = server::kDiskFullMessage;
  json loaded = c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0];
  // A change of every row (each leaves an audit record).
  json everyRow = {{"fields", loaded["packet"]["fields"]}, {"delta", true}, {"rows", json::array()}};
  const auto& fields = loaded["packet"]["fields"];
  const auto jan =
      std::find_if(fields.begin(), fields.end(), [](const json& f) { return f["name"] == "VRORCAMENTOJAN"; }) -
      fields.begin();
  for (const json& row : loaded["packet"]["rows"]) {
    json changed = row;
    changed[jan] = row[jan].get<double>() + 1;
    everyRow["rows"].push_back({{"op", "update"}, {"old", row}, {"new", changed}});
  }
  struct Case {
    const char* what;
    std::string method;
    json params;
    bool envelope;  // refused with status 1, else with error -32010
  };
  const std::vector<Case> cases = {
      {"replication", "setReplica",
       json::array({"0001", {{"ref", "0002"}}, {{"ref", "REPLICAR"}}, "2026", "1", {{"ref", "003"}}, kOperator}),
       false},
      {"a new item's rows", "GetProdDesp", prodDespArgs("2026", "1", "0002", "003", "GET_CREATE"), true},
      {"a change set", "SetProdDesp", json::array({" ", {{"ref", {{"packet", everyRow}}}}, "N"}), true},
  };
  for (const Case& k : cases) {
    json r = c->request(k.method, k.params);
    if (k.envelope) {
      ASSERT_TRUE(r.contains("result")) << k.what << ": " << r.dump();
      EXPECT_EQ(r["result"]["value"][0], 1) << k.what << ": " << r.dump();
      EXPECT_EQ(r["result"]["value"][1], full) << k.what;
    } else {
      ASSERT_TRUE(r.contains("error")) << k.what << ": " << r.dump();
      EXPECT_EQ(r["error"]["code"], -32010) << k.what;
      EXPECT_EQ(r["error"]["message"], full) << k.what;
    }
  }
  // The connection and the server go on: reads are served.
  EXPECT_EQ(c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"))[2][0], loaded);
  EXPECT_FALSE(c->closeRequested());
  // One line each, with the time, the client's address and the operator.
  const auto lines = log.linesWith("disk full");
  ASSERT_EQ(lines.size(), cases.size()) << log.text();
  for (const auto& line : lines) {
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[0])) && line.find("Z error ") == 23) << line;
    EXPECT_NE(line.find("address=10.1.2.3 operator=0042 method="), std::string::npos) << line;
  }
  EXPECT_EQ(log.text().find("call method="), std::string::npos) << "quiet: no per-call lines";
}

INSTANTIATE_TEST_SUITE_P(Engines, DiskFullTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest
