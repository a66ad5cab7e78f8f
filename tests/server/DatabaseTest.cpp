// The database connections on both engines (PostgreSQL when BRV_TEST_PG_URL
// is set): rows read in place by queryRows against the cells query() gives;
// the bulk cache of a large write; a batch that carries the commit.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "ServerTestSupport.h"
#include "server/Database.h"
#include "server/DatabaseError.h"
#include "server/ProductRowsSql.h"
#include "server/Schema.h"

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
// one, every cell as stored (a large load writes its text on a second
// thread, the rows handed over in batches), and their totals.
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
  const json v = c->value("GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET"));
  std::string expected;
  const auto stored = db.sql(server::product_rows_sql::loadRows(),
                             {std::string("2026"), std::int64_t{1}, std::string("0001"), std::string("001")});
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
  std::vector<std::size_t> at = {field("CDARVPROD"), field("CDPRODUTO"), field("NMPRODUTO"), field("NRPRODITEMORCAOP")};
  for (const char* m : server::schema::kMonths) at.push_back(field(std::string("VRORCAMENTO") + m));
  double sums[12] = {};
  for (std::size_t r = 0; r < stored.rows.size(); ++r) {
    const auto& row = stored.rows[r];
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(shown[r][at[c]], row[c].toString()) << "row " << r;
    for (std::size_t c = 3; c < at.size(); ++c) {
      ASSERT_EQ(shown[r][at[c]].get<double>(), row[c].toFloat()) << "row " << r << " column " << c;
      if (c >= 4) sums[c - 4] += row[c].toFloat();
    }
  }
  for (int m = 0; m < 12; ++m) {
    const double total = cell(v[2][1], 0, std::string("VRTOTAL") + server::schema::kMonths[m]).get<double>();
    EXPECT_EQ(total, sums[m]) << server::schema::kMonths[m];
  }
}

}  // namespace
}  // namespace servertest
