// Large loads read in parts at once (SQLite): the same bytes as one read,
// whatever rows the parts hold; one snapshot for every part while a save
// commits; and an item past every size limit of old served whole by a real
// brv-server.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "server/MethodArgs.h"
#include "server/ProductRowsSql.h"
#include "server/SessionState.h"
#include "server/SqliteDatabase.h"
#include "server/rdmCalcOrcaOper.h"

namespace servertest {
namespace {

constexpr int kProducts = 7000;  // read in parts: at least kLargeLoad rows, most of the products
const char* const kItemWhere =
    "NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001' AND CDDESPPREV = '001'";

// The item's products in tree order, from `first` on, `count` of them: the
// condition on CDPRODUTO.
std::string productsInTreeOrder(int first, int count) {
  return "CDPRODUTO IN (SELECT CDPRODUTO FROM PRODUTO ORDER BY CDARVPROD LIMIT " + std::to_string(count) +
         " OFFSET " + std::to_string(first) + ")";
}

class LargeLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server::DemoSpec spec = smallSpec();
    spec.expenses = 1;
    spec.products = kProducts;
    db.seed(spec);
  }
  // The module on a connection of its own, the reply written into `out`, its
  // pieces of `pieceBytes` handed to `sink` on the way.
  std::string load(server::Database& conn, const server::rdmCalcOrcaOper::PieceSink& sink = nullptr,
                   std::size_t pieceBytes = 0) {
    server::SessionState session;
    server::rdmCalcOrcaOper module(conn, kOperator, session);
    std::string text;
    if (sink) {
      module.streamPieces(
          [&](std::string& piece) {
            text += piece;
            piece.clear();
            sink(piece);
          },
          pieceBytes);
    }
    server::GetProdDespArgs args;
    args.key = {"2026", 1, "0001", "001"};
    args.operation = "GET";
    std::string out;
    module.writeProdDesp(args, out);
    return text + out;
  }
  TestDatabase db{Backend::Sqlite};
};

// The rows the parts hold (the parts split the products' tree order in
// eighths, on machines of eight cores or more): none in the first, one in
// the second, values with cents in some of them. Read in parts, and on one
// connection while another holds the write lock: the same bytes.
TEST_F(LargeLoadTest, PartsGiveTheBytesOfOneRead) {
  const int eighth = kProducts / 8;
  const struct Case {
    const char* what;
    std::string change;
    int rows;
  } cases[] = {
      {"every product", "", kProducts},
      {"none in the first part",
       "DELETE FROM PRODITEMORCAOP WHERE " + std::string(kItemWhere) + " AND " + productsInTreeOrder(0, eighth),
       kProducts - eighth},
      {"one row in the second part, its first",
       "DELETE FROM PRODITEMORCAOP WHERE " + std::string(kItemWhere) + " AND " +
           productsInTreeOrder(eighth + 1, eighth - 1),
       kProducts - 2 * eighth + 1},
      {"cents in every row",
       "UPDATE PRODITEMORCAOP SET VRORCAMENTOJAN = VRORCAMENTOJAN + 0.01 * (CAST(CDPRODUTO AS INTEGER) % 7), "
       "VRORCAMENTODEZ = 0.1 WHERE " +
           std::string(kItemWhere),
       kProducts - 2 * eighth + 1},
      {"cents only in the first part's rows",
       "UPDATE PRODITEMORCAOP SET VRORCAMENTOJAN = ROUND(VRORCAMENTOJAN), VRORCAMENTODEZ = 0 WHERE " +
           std::string(kItemWhere) + " AND NOT " + productsInTreeOrder(0, 10),
       kProducts - 2 * eighth + 1},
  };
  auto conn = db.factory()();
  auto writer = db.factory()();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.change.empty()) db.sql(c.change);
    // A checkpoint under way holds off the parts (the load then reads
    // alone): loaded again until it was read in parts.
    auto& sqlite = dynamic_cast<server::SqliteDatabase&>(*conn);
    const auto before = sqlite.readsInParts();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string parted;
    do {
      sqlite.waitForCheckpoint();
      parted = load(*conn);
    } while (sqlite.readsInParts() == before && std::chrono::steady_clock::now() < until);
    ASSERT_EQ(sqlite.readsInParts(), before + 1) << "read in parts";
    writer->begin();  // a writer at work: read on one connection
    const std::string single = load(*conn);
    writer->rollback();
    EXPECT_EQ(parted, single);
    json v = json::parse(parted);
    ASSERT_EQ(v[0], 0);
    EXPECT_EQ(rows(v[2][0]).size(), static_cast<std::size_t>(c.rows));
    // The totals are the sums of the rows shown, added in their order.
    double jan = 0, dec = 0;
    for (const json& row : rows(v[2][0])) {
      jan += row[9].get<double>();
      dec += row[20].get<double>();
    }
    EXPECT_EQ(cell(v[2][1], 0, "VRTOTALJAN").get<double>(), jan);
    EXPECT_EQ(cell(v[2][1], 0, "VRTOTALDEZ").get<double>(), dec);
  }
}

// A save that changes a row of the first part and one of the last in one
// transaction, committed while the first part is being read and sent: the
// load shows neither change, and its totals are those of the rows shown;
// the next load shows both.
TEST_F(LargeLoadTest, ASaveDuringThePartsIsSeenWholeOrNotAtAll) {
  const std::string first = "SELECT CDPRODUTO FROM PRODUTO ORDER BY CDARVPROD LIMIT 1 OFFSET 10";
  const std::string last =
      "SELECT CDPRODUTO FROM PRODUTO ORDER BY CDARVPROD LIMIT 1 OFFSET " + std::to_string(kProducts - 10);
  auto conn = db.factory()();
  auto writer = db.factory()();
  bool saved = false;
  auto save = [&](std::string&) {
    if (saved) return;
    saved = true;
    writer->begin();
    for (const std::string& product : {first, last})
      writer->execute("UPDATE PRODITEMORCAOP SET VRORCAMENTOJAN = 123456 WHERE " + std::string(kItemWhere) +
                      " AND CDPRODUTO = (" + product + ")");
    writer->commit();
  };
  auto changed = [](const json& v) {
    int n = 0;
    double jan = 0;
    for (const json& row : rows(v[2][0])) {
      n += row[9].get<double>() == 123456.0;
      jan += row[9].get<double>();
    }
    EXPECT_EQ(cell(v[2][1], 0, "VRTOTALJAN").get<double>(), jan) << "the totals of the rows shown";
    return n;
  };
  // Once the seed's checkpoint is over (a checkpoint under way holds off
  // the parts), the loads are read in parts.
  auto& sqlite = dynamic_cast<server::SqliteDatabase&>(*conn);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    sqlite.waitForCheckpoint();
    load(*conn);
  } while (sqlite.readsInParts() == 0 && std::chrono::steady_clock::now() < until);
  const auto before = sqlite.readsInParts();
  const json during = json::parse(load(*conn, save, 4096));
  ASSERT_EQ(sqlite.readsInParts(), before + 1) << "read in parts";
  ASSERT_TRUE(saved) << "the save ran while the load was sent";
  EXPECT_EQ(rows(during[2][0]).size(), static_cast<std::size_t>(kProducts));
  EXPECT_EQ(changed(during), 0) << "a save committed after the load began";
  EXPECT_EQ(changed(json::parse(load(*conn))), 2);
}

// An item of 400,000 products (a reply of about 70 MB, past the 64 MiB of
// the line limits) from a real brv-server whose memory budget is a quarter
// of it: every row, in tree order, and the totals of the stored rows.
TEST(LargeLoadServer, AnItemOfFourHundredThousandProductsIsServedWhole) {
  constexpr int kMany = 400000;
  TestDatabase db(Backend::Sqlite);
  server::DemoSpec spec = smallSpec();
  spec.branches = 2;
  spec.expenses = 1;
  spec.products = kMany;
  spec.branchesWithRows = 1;
  db.seed(spec);
  // A memory budget far below the reply: the parts read ahead wait for room.
  ServerProcess server(db.dir(), {"--db", db.url(), "--listen", "127.0.0.1:0", "--quiet", "--memory-budget", "16"});
  const int port = server.port();
  ASSERT_GT(port, 0) << server.log();
  LineClient c(port, 120);
  ASSERT_TRUE(c.login());
  ASSERT_TRUE(c.send(json({{"jsonrpc", "2.0"},
                           {"id", 7},
                           {"method", "GetProdDesp"},
                           {"params", prodDespArgs("2026", "1", "0001", "001", "GET")}})
                         .dump() +
                     "\n"));
  const auto line = c.readLine();
  ASSERT_TRUE(line) << server.log();
  EXPECT_GT(line->size(), std::size_t{64} << 20);
  // The products' rows, between the first packet's "rows":[ and the totals.
  const std::string open = "\"rows\":[";
  const std::size_t from = line->find(open) + open.size();
  const std::size_t to = line->find("]}},{\"packet\":", from);
  ASSERT_NE(to, std::string::npos);
  const std::string_view products(line->data() + from, to - from);
  EXPECT_EQ(std::count(products.begin(), products.end(), '\n'), 0);
  std::size_t count = products.empty() ? 0 : 1;
  for (std::size_t at = products.find("],["); at != std::string_view::npos; at = products.find("],[", at + 1))
    ++count;
  EXPECT_EQ(count, static_cast<std::size_t>(kMany));
  const json firstRow = json::parse(products.substr(0, products.find("],[") + 1));
  const json lastRow = json::parse(products.substr(products.rfind("],[") + 2));
  EXPECT_EQ(firstRow[0], db.sql("SELECT MIN(CDARVPROD) FROM PRODUTO").rows[0][0].toString());
  EXPECT_EQ(lastRow[0], db.sql("SELECT MAX(CDARVPROD) FROM PRODUTO").rows[0][0].toString());
  EXPECT_EQ(firstRow[6], 1.0) << "the first product's number";
  EXPECT_EQ(lastRow[6], static_cast<double>(kMany));
  // The totals packet follows: the sums of the stored rows.
  const std::size_t totalsAt = to + 4, totalsEnd = line->find("]}},{\"packet\":", totalsAt) + 3;
  const json totals = json::parse(line->substr(totalsAt, totalsEnd - totalsAt));
  const auto sums =
      db.sql("SELECT SUM(VRORCAMENTOJAN), SUM(VRORCAMENTODEZ) FROM PRODITEMORCAOP WHERE " + std::string(kItemWhere));
  EXPECT_EQ(cell(totals, 0, "VRTOTALJAN").get<double>(), sums.rows[0][0].toFloat());
  EXPECT_EQ(cell(totals, 0, "VRTOTALDEZ").get<double>(), sums.rows[0][1].toFloat());
}

}  // namespace
}  // namespace servertest
