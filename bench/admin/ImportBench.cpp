// Import of 100,000 product budget rows (`brv-admin import rows`: parse,
// check every line, match by key, write in one transaction, item totals,
// audit) beside what a user would write instead: the same rows loaded with
// the database's own bulk path (SQLite, one transaction of one prepared
// INSERT; PostgreSQL, COPY) and the items' totals made the sums of their
// rows by one grouped UPDATE in the same transaction. The bare bulk path,
// without the totals, is shown beside it. All start from the same empty
// table, runs alternating; the best of a few of each is shown with the
// ratios. PostgreSQL runs when BRV_TEST_PG_URL names a server
// (scripts/with-postgres.sh).
//
//   bench_admin_import [ROWS]

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/DataTransfer.h"
#include "server/DatabaseUrl.h"
#include "server/Schema.h"
#include "server/Transaction.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kProductsPerItem = 100;

// Pads with zeros on the left: pad(7, 4) gives "0007". A number wider than the field is kept
// whole, because the min stops the subtraction from going below zero.
std::string pad(int n, int width) {
  std::string s = std::to_string(n);
  return std::string(width - std::min<int>(width, static_cast<int>(s.size())), '0') + s;
}

struct Fixture {
  int items;
  std::string csv;                             // the import's file
  std::vector<std::vector<std::string>> rows;  // the same rows for the bulk paths
};

Fixture makeFixture(int rowCount) {
  Fixture f;
  f.items = (rowCount + kProductsPerItem - 1) / kProductsPerItem;
  f.csv = "NRANOORCAOP;CDVERSORCAOP;CDFILIAL;CDDESPPREV;CDPRODUTO;NRPRODITEMORCAOP";
  for (const char* m : server::schema::kMonths) f.csv += std::string(";VRORCAMENTO") + m;
  f.csv += "\n";
  for (int r = 0; r < rowCount; ++r) {
    const int item = r / kProductsPerItem, p = r % kProductsPerItem;
    std::vector<std::string> row = {
        "2026", "1", pad(item / 10 + 1, 4), pad(item % 10 + 1, 3), "P" + pad(p + 1, 5), std::to_string(p + 1)};
    for (int m = 0; m < 12; ++m) row.push_back(std::to_string((r * 7 + m * 13) % 5000) + ".25");
    for (std::size_t i = 0; i < row.size(); ++i) f.csv += (i ? ";" : "") + row[i];
    f.csv += "\n";
    f.rows.push_back(std::move(row));
  }
  return f;
}

// Schema, branches, expense types, products and the items the rows belong to.
void prepare(server::Database& db, const Fixture& f) {
  server::schema::migrate(db);
  server::inTransaction(db, [&] {
    db.execute("DELETE FROM PRODITEMORCAOP");
    db.execute("DELETE FROM AUDITORIA");
    std::string zero;
    for (const char* m : server::schema::kMonths)
      zero += std::string(zero.empty() ? "" : ", ") + "VRTOTAL" + m + " = 0";
    db.execute("UPDATE ITEMORCAMENTO SET " + zero);
    if (!db.query("SELECT 1 FROM VERSAOORCA").empty()) return;
    db.execute("INSERT INTO VERSAOORCA (CDANOVERORCA, CDVERSAOORCA, NRMESINIVERORC) VALUES ('2026', 1, '01')");
    for (int b = 1; b <= (f.items + 9) / 10; ++b)
      db.execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)", {pad(b, 4), "Filial " + pad(b, 4)});
    for (int e = 1; e <= 10; ++e)
      db.execute("INSERT INTO DESPPREV (CDDESPPREV, NMDESPPREV) VALUES (?, ?)", {pad(e, 3), "Despesa " + pad(e, 3)});
    for (int p = 1; p <= kProductsPerItem; ++p)
      db.execute("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO) VALUES (?, ?, ?)",
                 {"P" + pad(p, 5), "1.01." + pad(p, 3), "Produto " + pad(p, 5)});
    // Every expense type offers every product: the import refuses a row
    // whose product its expense type does not offer.
    for (int e = 1; e <= 10; ++e)
      for (int p = 1; p <= kProductsPerItem; ++p)
        db.execute("INSERT INTO PRODDESPPREV (CDDESPPREV, CDPRODUTO) VALUES (?, ?)", {pad(e, 3), "P" + pad(p, 5)});
    for (int i = 0; i < f.items; ++i)
      db.execute(
          "INSERT INTO ITEMORCAMENTO (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, NRSEQITEMORCA, IDITEMORCAMENTO) "
          "VALUES ('2026', 1, ?, ?, ?, 'D')",
          {pad(i / 10 + 1, 4), pad(i % 10 + 1, 3), static_cast<std::int64_t>(i % 10 + 1)});
  });
}

double seconds(const std::function<void()>& f) {
  const auto t = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string insertSql() {
  std::string s =
      "INSERT INTO PRODITEMORCAOP (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, NRPRODITEMORCAOP";
  for (const char* m : server::schema::kMonths) s += std::string(", VRORCAMENTO") + m;
  return s + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

// What a user writes to keep the items' totals: one UPDATE of the
// version's items, each summing its rows by the primary key (faster on
// both engines than an UPDATE ... FROM of the rows grouped by item).
std::string totalsSql() {
  std::string s = "UPDATE ITEMORCAMENTO SET (";
  for (int m = 0; m < 12; ++m) s += std::string(m ? ", " : "") + "VRTOTAL" + server::schema::kMonths[m];
  s += ") = (SELECT ";
  for (int m = 0; m < 12; ++m)
    s += std::string(m ? ", " : "") + "COALESCE(SUM(r.VRORCAMENTO" + server::schema::kMonths[m] + "), 0)";
  return s +
         " FROM PRODITEMORCAOP r WHERE r.NRANOORCAOP = ITEMORCAMENTO.NRANOORCAOP"
         " AND r.CDVERSORCAOP = ITEMORCAMENTO.CDVERSORCAOP AND r.CDFILIAL = ITEMORCAMENTO.CDFILIAL"
         " AND r.CDDESPPREV = ITEMORCAMENTO.CDDESPPREV) WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1";
}

enum class Totals { Kept, Left };

// SQLite's bulk path: one transaction, one prepared INSERT, values bound
// in their column types, on a connection set as the server's (WAL, foreign
// keys checked); with the totals' UPDATE before the commit when they are
// kept.
void sqliteBulk(const std::string& path, const Fixture& f, Totals totals) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The settings of the server's own connections, foreign keys checked.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; BEGIN IMMEDIATE",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  const std::string sql = insertSql();
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  for (const auto& r : f.rows) {
    for (int i = 0; i < 5; ++i)
      if (i != 1) sqlite3_bind_text(st, i + 1, r[i].c_str(), static_cast<int>(r[i].size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, std::atoll(r[1].c_str()));
    sqlite3_bind_int64(st, 6, std::atoll(r[5].c_str()));
    for (int m = 0; m < 12; ++m) sqlite3_bind_double(st, 7 + m, std::strtod(r[6 + m].c_str(), nullptr));
    if (sqlite3_step(st) != SQLITE_DONE) std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (totals == Totals::Kept && sqlite3_exec(db, totalsSql().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    std::fprintf(stderr, "totals: %s\n", sqlite3_errmsg(db));
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// PostgreSQL's bulk path: COPY of the same rows as text (and the totals'
// UPDATE before the commit when they are kept).
void postgresCopy(const std::string& url, const Fixture& f, Totals totals) {
  PGconn* c = PQconnectdb(url.c_str());
  std::string cols = "NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, NRPRODITEMORCAOP";
  for (const char* m : server::schema::kMonths) cols += std::string(", VRORCAMENTO") + m;
  PQclear(PQexec(c, "BEGIN"));
  PGresult* r = PQexec(c, ("COPY PRODITEMORCAOP (" + cols + ") FROM STDIN").c_str());
  PQclear(r);
  std::string chunk;
  for (const auto& row : f.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) chunk += (i ? "\t" : "") + row[i];
    chunk += "\n";
    if (chunk.size() > (1 << 16)) {
      PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size()));
      chunk.clear();
    }
  }
  PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size()));
  PQputCopyEnd(c, nullptr);
  while ((r = PQgetResult(c))) {
    if (PQresultStatus(r) != PGRES_COMMAND_OK) std::fprintf(stderr, "copy: %s\n", PQerrorMessage(c));
    PQclear(r);
  }
  if (totals == Totals::Kept) {
    r = PQexec(c, totalsSql().c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) std::fprintf(stderr, "totals: %s\n", PQerrorMessage(c));
    PQclear(r);
  }
  PQclear(PQexec(c, "COMMIT"));
  PQfinish(c);
}

// The totals of every item as one line, for the comparison of the paths.
std::string totalsText(server::Database& db) {
  std::string s;
  for (const auto& r : db.query("SELECT " + std::string("VRTOTALJAN, VRTOTALJUN, VRTOTALDEZ") +
                                " FROM ITEMORCAMENTO ORDER BY NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV")
                           .rows)
    for (const auto& v : r) s += std::to_string(v.toFloat()) + " ";
  return s;
}

void compare(const char* engine, const std::string& url, const Fixture& f, int rowCount,
             const std::function<void(Totals)>& bulk) {
  auto db = server::DatabaseUrl::parse(url).factory()();
  double importBest = 1e9, userBest = 1e9, bulkBest = 1e9;
  std::string userTotals, importTotals;
  for (int run = 0; run < 5; ++run) {
    prepare(*db, f);
    bulkBest = std::min(bulkBest, seconds([&] { bulk(Totals::Left); }));
    prepare(*db, f);
    userBest = std::min(userBest, seconds([&] { bulk(Totals::Kept); }));
    userTotals = totalsText(*db);
    prepare(*db, f);
    importBest = std::min(importBest, seconds([&] {
                            const auto r =
                                admin::importText(*db, "rows", "bench.csv", f.csv, admin::Numbers::Plain, "bench");
                            if (static_cast<int>(r.inserted) != rowCount)
                              std::fprintf(stderr, "import wrote %zu rows\n", r.inserted);
                          }));
    importTotals = totalsText(*db);
  }
  if (importTotals != userTotals)
    std::fprintf(stderr, "%s: the import's totals differ from the baseline's\n", engine);
  std::printf(
      "%-10s %8d rows  import %7.3f s  bulk path with totals %7.3f s  ratio %.2f (target at most 1.30)"
      "  bare bulk path %7.3f s  ratio %.2f\n",
      engine, rowCount, importBest, userBest, importBest / userBest, bulkBest, importBest / bulkBest);
}

}  // namespace

int main(int argc, char** argv) {
  const int rowCount = argc > 1 ? std::atoi(argv[1]) : 100000;
  const Fixture f = makeFixture(rowCount);
  const auto dir = std::filesystem::temp_directory_path() / ("brv-import-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "bench.sqlite").string();
  std::printf("import of product budget rows against the database's own bulk path and totals (best of 5)\n");
  compare("SQLite", "sqlite:" + file, f, rowCount, [&](Totals t) { sqliteBulk(file, f, t); });
  if (const char* pg = std::getenv("BRV_TEST_PG_URL"); pg && *pg) {
    compare("PostgreSQL", pg, f, rowCount, [&](Totals t) { postgresCopy(pg, f, t); });
  } else {
    std::printf("PostgreSQL: BRV_TEST_PG_URL not set (run under scripts/with-postgres.sh)\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
