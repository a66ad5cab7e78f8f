// The database connections on both engines (PostgreSQL when BRV_TEST_PG_URL
// is set): rows read in place by queryRows against the cells query() gives;
// the bulk cache of a large write; a batch that carries the commit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "ServerTestSupport.h"
#include "server/Database.h"
#include "server/DatabaseError.h"
#include "server/ProductRowsSql.h"
#include "server/Schema.h"
#include "server/SqliteDatabase.h"

namespace servertest {
namespace {

using platform::data::Variant;
using server::Database;
using server::RowView;

class DatabaseTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    conn = db->factory()();
    conn->executeScript("CREATE TABLE CELLS (K INTEGER, T VARCHAR(20), R DOUBLE PRECISION, I INTEGER)");
    const server::SqlParams rows[] = {
        {Variant(1), Variant("plain"), Variant(1.5), Variant(7)},
        {Variant(2), Variant("aspas \" e ção"), Variant(-0.25), Variant(-3)},
        {Variant(3), Variant(), Variant(), Variant()},
        {Variant(4), Variant(""), Variant(1e300), Variant(0)},
    };
    for (const auto& r : rows) conn->execute("INSERT INTO CELLS (K, T, R, I) VALUES (?, ?, ?, ?)", r);
  }
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<Database> conn;
};

// What a row view shows of one row, against the row query() returned.
void expectSameRow(const RowView& r, const std::vector<Variant>& expected, std::size_t row) {
  ASSERT_EQ(r.columns(), static_cast<int>(expected.size()));
  for (int c = 0; c < r.columns(); ++c) {
    const Variant& v = expected[static_cast<std::size_t>(c)];
    SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(c));
    EXPECT_EQ(r.isNull(c), v.isNull());
    if (v.isNull()) {
      EXPECT_EQ(r.real(c), 0.0);
      EXPECT_EQ(r.text(c), "");
    } else if (v.stringIf()) {
      EXPECT_EQ(r.text(c), *v.stringIf());
    } else {
      EXPECT_EQ(r.real(c), v.toFloat());
    }
  }
}

TEST_P(DatabaseTest, RowsReadInPlaceHoldTheCellsOfTheQuery) {
  const std::string sql = "SELECT T, R, I FROM CELLS WHERE K >= ? ORDER BY K";
  const auto expected = conn->query(sql, {Variant(1)});
  ASSERT_EQ(expected.rows.size(), 4u);
  std::size_t n = 0;
  conn->queryRows(sql, {Variant(1)}, [&](const RowView& r) {
    ASSERT_LT(n, expected.rows.size());
    expectSameRow(r, expected.rows[n], n);
    ++n;
  });
  EXPECT_EQ(n, expected.rows.size());
  // The plain form, over query(), shows the same.
  n = 0;
  conn->Database::queryRows(sql, {Variant(1)}, [&](const RowView& r) {
    expectSameRow(r, expected.rows[n], n);
    ++n;
  });
  EXPECT_EQ(n, expected.rows.size());
}

TEST_P(DatabaseTest, AReaderThatStopsHalfWayLeavesTheConnectionUsable) {
  EXPECT_THROW(conn->queryRows("SELECT K FROM CELLS ORDER BY K", {},
                               [](const RowView&) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  // No statement is left open: a write on another connection goes through
  // and this one reads it.
  auto other = db->factory()();
  other->execute("DELETE FROM CELLS WHERE K = ?", {Variant(4)});
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM CELLS").rows[0][0].toInt(), 3);
  std::size_t n = 0;
  conn->queryRows("SELECT K FROM CELLS WHERE K > ?", {Variant(1)}, [&](const RowView&) { ++n; });
  EXPECT_EQ(n, 2u);
}

TEST_P(DatabaseTest, ABulkCacheLastsUntilItsScopeEnds) {
  if (GetParam() != Backend::Sqlite) GTEST_SKIP() << "PostgreSQL's cache is the server's";
  auto cacheKiB = [&] { return -conn->query("PRAGMA cache_size").rows.at(0).at(0).toInt(); };
  const auto usual = cacheKiB();
  {
    server::BulkCacheScope bulk(*conn, std::size_t{64} << 20);
    EXPECT_EQ(cacheKiB(), 64 * 1024);
  }
  EXPECT_EQ(cacheKiB(), usual);
}

// A batch that carries the commit: all of the transaction kept when every
// statement succeeds, none of it (the statement before the batch too) when
// any fails, first, in the middle or last; the connection then serves the
// next transaction.
TEST_P(DatabaseTest, ABatchWithTheCommitKeepsAllOrNothingOfTheTransaction) {
  conn->executeScript("CREATE TABLE KEYS (K INTEGER PRIMARY KEY, V INTEGER NOT NULL)");
  auto other = db->factory()();
  auto count = [&] { return other->query("SELECT COUNT(*) FROM KEYS").rows.at(0).at(0).toInt(); };
  const char* insert = "INSERT INTO KEYS (K, V) VALUES (?, ?)";
  const char* read = "SELECT V FROM KEYS WHERE K = ?";
  const Variant null;
  struct Case {
    const char* name;
    std::vector<Database::Statement> batch;
    bool commits;
  };
  const std::vector<Case> cases = {
      {"all succeed", {{insert, {Variant(2), Variant(20)}}, {read, {Variant(1)}}}, true},
      {"the first fails", {{insert, {Variant(2), null}}, {insert, {Variant(3), Variant(30)}}}, false},
      {"one in the middle fails",
       {{insert, {Variant(2), Variant(20)}}, {insert, {Variant(1), Variant(11)}}, {insert, {Variant(3), Variant(30)}}},
       false},
      {"the last fails", {{insert, {Variant(2), Variant(20)}}, {"SELECT NO_SUCH_COLUMN FROM KEYS", {}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conn->executeScript("DELETE FROM KEYS");
    conn->begin();
    conn->execute(insert, {Variant(1), Variant(10)});
    if (c.commits) {
      const auto results = conn->batchAndCommit(c.batch);
      ASSERT_EQ(results.size(), c.batch.size());
      EXPECT_EQ(results[1].rows.at(0).at(0).toInt(), 10) << "the batch sees the transaction's own rows";
      conn->commit();  // nothing left to do
      EXPECT_EQ(count(), 2) << "committed, seen by another connection";
    } else {
      EXPECT_THROW(conn->batchAndCommit(c.batch), server::DatabaseError);
      conn->rollback();
      EXPECT_EQ(count(), 0) << "nothing of the transaction kept";
    }
    conn->begin();
    conn->execute(insert, {Variant(9), Variant(90)});
    conn->commit();
    EXPECT_EQ(other->query(read, {Variant(9)}).rows.at(0).at(0).toInt(), 90);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// Reads at once (SQLite): every part in one snapshot, taken when the call
// begins; nothing read where it cannot be done; a failing part stops the
// others and leaves the connections usable.
class ReadAtOnceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<TestDatabase>(Backend::Sqlite);
    conn = db->factory()();
    conn->executeScript("CREATE TABLE N (K INTEGER PRIMARY KEY, V INTEGER)");
    conn->executeScript(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) "
        "INSERT INTO N SELECT x, 0 FROM c");
  }
  // The parts K in [lo, hi): (1, 501), (501, 1001), ...
  static std::vector<Database::Statement> quarters() {
    std::vector<Database::Statement> parts;
    for (int lo = 1; lo <= 2000; lo += 500)
      parts.push_back({"SELECT K, V FROM N WHERE K >= ? AND K < ? ORDER BY K", {Variant(lo), Variant(lo + 500)}});
    return parts;
  }
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<Database> conn;
};

TEST_F(ReadAtOnceTest, EveryPartSeesTheDataAsItWasWhenTheCallBegan) {
  auto writer = db->factory()();
  const auto parts = quarters();
  std::vector<std::vector<std::pair<double, double>>> got(parts.size());
  std::atomic<bool> committed{false};
  std::vector<server::EachRow> each;
  for (std::size_t i = 0; i < parts.size(); ++i)
    each.push_back([&, i](const RowView& r) {
      // The first part's first row: another connection changes every row
      // and commits, while the other parts wait to read on.
      if (i == 0 && got[0].empty()) {
        writer->execute("UPDATE N SET V = 1");
        committed = true;
      }
      while (!committed) std::this_thread::yield();
      got[i].emplace_back(r.real(0), r.real(1));
    });
  ASSERT_TRUE(conn->queryRowsAtOnce(parts, each));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ASSERT_EQ(got[i].size(), 500u) << "part " << i;
    for (std::size_t j = 0; j < got[i].size(); ++j) {
      EXPECT_EQ(got[i][j].first, static_cast<double>(500 * i + j + 1));
      ASSERT_EQ(got[i][j].second, 0.0) << "part " << i << " row " << j << " saw a later commit";
    }
  }
  EXPECT_EQ(conn->query("SELECT SUM(V) FROM N").rows.at(0).at(0).toInt(), 2000);
}

TEST_F(ReadAtOnceTest, NothingIsReadWhereItCannotBeDone) {
  std::atomic<int> rows{0};
  const std::vector<server::EachRow> each(4, [&](const RowView&) { ++rows; });
  struct Case {
    const char* what;
    std::function<void()> before, after;
  };
  auto writer = db->factory()();
  const Case cases[] = {
      {"a transaction open on this connection", [&] { conn->begin(); }, [&] { conn->rollback(); }},
      {"another connection holding the write lock", [&] { writer->begin(); }, [&] { writer->rollback(); }},
  };
  for (const auto& c : cases) {
    c.before();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(conn->queryRowsAtOnce(quarters(), each)) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.what << ": waited for the lock";
    c.after();
  }
  server::SqliteDatabase memory(":memory:");
  EXPECT_FALSE(memory.queryRowsAtOnce(quarters(), each)) << "an in-memory database";
  EXPECT_EQ(rows.load(), 0);
  // And once nothing stands in the way, it reads.
  EXPECT_TRUE(conn->queryRowsAtOnce(quarters(), each));
  EXPECT_EQ(rows.load(), 2000);
}

TEST_F(ReadAtOnceTest, AFailingPartStopsTheOthersAndIsRethrown) {
  for (std::size_t failing : {std::size_t{0}, std::size_t{3}}) {
    std::atomic<int> rows{0};
    std::vector<server::EachRow> each;
    for (std::size_t i = 0; i < 4; ++i)
      each.push_back([&, i](const RowView& r) {
        if (i == failing && r.real(0) == static_cast<double>(500 * i + 10)) throw std::runtime_error("writer failed");
        // The others go slowly enough to be stopped half way.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++rows;
      });
    EXPECT_THROW(conn->queryRowsAtOnce(quarters(), each), std::runtime_error) << "part " << failing;
    EXPECT_LT(rows.load(), 1990) << "part " << failing << ": the others read on";
  }
  // A statement that fails in one part is a DatabaseError.
  auto parts = quarters();
  parts[2].sql = "SELECT K, V FROM NO_SUCH_TABLE WHERE K >= ? AND K < ?";
  const std::vector<server::EachRow> none(4, [](const RowView&) {});
  EXPECT_THROW(conn->queryRowsAtOnce(parts, none), server::DatabaseError);
  // No reader was left in a transaction: a write and a full checkpoint go through.
  conn->execute("UPDATE N SET V = 2");
  const auto checkpoint = conn->query("PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(checkpoint.rows.at(0).at(0).toInt(), 0) << "a checkpoint was blocked";
  std::atomic<int> twos{0};
  const std::vector<server::EachRow> count(4, [&](const RowView& r) { twos += r.real(1) == 2.0; });
  EXPECT_TRUE(conn->queryRowsAtOnce(quarters(), count));
  EXPECT_EQ(twos.load(), 2000);
}

// The load's two SQLite forms give the same rows in the same order, for an
// item that holds only a part of the products and a tree order that is not
// the products' own.
TEST(LoadRowsSql, TheTreeIndexFormReadsWhatTheSortedFormReads) {
  TestDatabase db(Backend::Sqlite);
  db.seed();
  db.sql("UPDATE PRODUTO SET CDARVPROD = 'T' || CDPRODUTO");
  db.sql("UPDATE PRODUTO SET CDARVPROD = printf('%03d', (CAST(CDPRODUTO AS INTEGER) * 7) % 101)");
  auto text = [&](const std::string& sql, const server::SqlParams& k) {
    std::string out;
    for (const auto& row : db.sql(sql, k).rows) {
      for (const auto& cell : row) out += (cell.isNull() ? std::string("null") : cell.toString()) + ",";
      out += "\n";
    }
    return out;
  };
  for (const char* branch : {"0001"}) {
    for (const char* expense : {"001", "002", "003"}) {
      const server::SqlParams k = {std::string("2026"), std::int64_t{1}, std::string(branch), std::string(expense)};
      const std::string sorted = text(server::product_rows_sql::loadRows(), k);
      EXPECT_EQ(std::count(sorted.begin(), sorted.end(), '\n'), 10) << branch << " " << expense;
      EXPECT_EQ(text(server::product_rows_sql::loadRowsByTreeIndex(), k), sorted) << branch << " " << expense;
    }
  }
}

// A load large enough for the tree index form shows the rows of the sorted
// one, every cell as stored, and their totals: read in parts at once, and
// read on one connection (the text written on a second thread, the rows
// handed over in batches) when another connection holds the write lock.
TEST(LoadRowsSql, ALargeLoadShowsTheRowsInTreeOrder) {
  TestDatabase db(Backend::Sqlite);
  server::DemoSpec spec = smallSpec();
  spec.expenses = 1;
  spec.products = server::product_rows_sql::kLargeLoad;
  db.seed(spec);
  db.sql("UPDATE PRODUTO SET CDARVPROD = 'T' || CDPRODUTO");
  db.sql("UPDATE PRODUTO SET CDARVPROD = printf('%05d', (CAST(CDPRODUTO AS INTEGER) * 7) % 5003)");
  Harness harness(db.factory());
  auto c = harness.client();
  const auto stored = db.sql(server::product_rows_sql::loadRows(),
                             {std::string("2026"), std::int64_t{1}, std::string("0001"), std::string("001")});
  auto writer = db.factory()();
  for (const bool lockHeld : {false, true}) {
    SCOPED_TRACE(lockHeld ? "another connection holds the write lock" : "read in parts");
    if (lockHeld) writer->begin();
    const json v = c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"));
    if (lockHeld) writer->rollback();
    std::string expected;
    for (const auto& row : stored.rows) expected += row[1].toString() + "|";
    EXPECT_EQ(render(v[2][0], {"CDPRODUTO"}) + "|", expected);
    ASSERT_EQ(rows(v[2][0]).size(), static_cast<std::size_t>(server::product_rows_sql::kLargeLoad));
    // The query's columns: CDARVPROD, CDPRODUTO, NMPRODUTO, NRPRODITEMORCAOP, the months.
    const json shown = rows(v[2][0]);
    auto field = [&](const std::string& name) {
      const json& fields = v[2][0]["packet"]["fields"];
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i]["name"] == name) return i;
      ADD_FAILURE() << "no field " << name;
      return std::size_t{0};
    };
    std::vector<std::size_t> at = {field("CDARVPROD"), field("CDPRODUTO"), field("NMPRODUTO"),
                                   field("NRPRODITEMORCAOP")};
    for (const char* m : server::schema::kMonths) at.push_back(field(std::string("VRORCAMENTO") + m));
    double sums[12] = {};
    for (std::size_t r = 0; r < stored.rows.size(); ++r) {
      const auto& row = stored.rows[r];
      for (std::size_t col = 0; col < 3; ++col) ASSERT_EQ(shown[r][at[col]], row[col].toString()) << "row " << r;
      for (std::size_t col = 3; col < at.size(); ++col) {
        ASSERT_EQ(shown[r][at[col]].get<double>(), row[col].toFloat()) << "row " << r << " column " << col;
        if (col >= 4) sums[col - 4] += row[col].toFloat();
      }
    }
    for (int m = 0; m < 12; ++m) {
      const double total = cell(v[2][1], 0, std::string("VRTOTAL") + server::schema::kMonths[m]).get<double>();
      EXPECT_EQ(total, sums[m]) << server::schema::kMonths[m];
    }
  }
}

// Save ids an older server kept in a rowid table of their own move into the
// table keyed by what they are looked up by, every one kept, their index by
// time (the prune's) with them; a file already keyed is left as it is.
TEST(SaveIdsTable, AnOlderFilesIdsMoveIntoTheKeyedTable) {
  TestDatabase scratch(Backend::Sqlite);
  server::SqliteDatabase db(scratch.dir() + "/ids.sqlite");
  server::schema::migrate(db);
  auto form = [&](const char* name) {
    const auto rs = db.query("SELECT sql FROM sqlite_master WHERE name = ?", {std::string(name)});
    return rs.empty() ? std::string() : rs.rows[0][0].toString();
  };
  ASSERT_NE(form("GRAVACAO").find("WITHOUT ROWID"), std::string::npos) << form("GRAVACAO");
  db.executeScript(
      "DROP TABLE GRAVACAO; CREATE TABLE GRAVACAO (CDOPERADOR TEXT NOT NULL, IDGRAVACAO TEXT NOT NULL, "
      "DTGRAVACAO TEXT NOT NULL, DSCONTEUDO TEXT NOT NULL, DSRESPOSTA TEXT NOT NULL, "
      "PRIMARY KEY (CDOPERADOR, IDGRAVACAO)); CREATE INDEX GRAVACAO_DATA ON GRAVACAO (DTGRAVACAO); "
      "INSERT INTO GRAVACAO VALUES ('0042', 'older-save-1', '2026-01-01T00:00:00.000Z', '00ff', '[0,\"\",null]');");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    server::schema::migrate(db);
    EXPECT_NE(form("GRAVACAO").find("WITHOUT ROWID"), std::string::npos) << form("GRAVACAO");
    EXPECT_NE(form("GRAVACAO_DATA"), "");
    const auto rows = db.query("SELECT CDOPERADOR, IDGRAVACAO, DTGRAVACAO, DSCONTEUDO, DSRESPOSTA FROM GRAVACAO");
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][1].toString(), "older-save-1");
    EXPECT_EQ(rows.rows[0][3].toString(), "00ff");
    EXPECT_EQ(rows.rows[0][4].toString(), "[0,\"\",null]");
  }
}

}  // namespace
}  // namespace servertest
