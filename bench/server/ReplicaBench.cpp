// Part 1 of the server benchmarks (see ServerBench.cpp): setReplica of
// 2,000 products to many branches against the fastest raw copy of the same
// rows, on SQLite and PostgreSQL.

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ServerBenchSupport.h"
#include "server/PostgresDatabase.h"
#include "server/Schema.h"
#include "server/SqliteDatabase.h"

namespace server_bench {

namespace {

namespace fs = std::filesystem;


// A database for the copies: 1,001 branches, one expense type of `products`
// products, rows only in branch 0001, every 2026 item open.
void seedReplica(server::Database& db, int products) { seed(db, products, 1001); }

std::string destinationList(int branches) {
  std::string list;
  for (int b = 2; b < 2 + branches; ++b) list += (list.empty() ? "" : ",") + branchCode(b);
  return list;
}

// The destinations `from` to `from + count - 1` of a copy (the first is 0002).
std::string quotedDestinations(int count, int from = 0) {
  std::string in;
  for (int b = 2 + from; b < 2 + from + count; ++b)
    in += std::string(in.empty() ? "" : ",") + "'" + branchCode(b) + "'";
  return in;
}

// One way to copy the origin's rows raw: the join order (the branches
// outermost, so rows arrive in primary key order, or the products, so they
// arrive in the product index's order), the page cache, whether the
// product index is dropped before the copy and built again after it, and
// how many branches one INSERT copies (0: all; on PostgreSQL a statement's
// foreign-key checks queue up until it ends); on SQLite, whether the commit
// checkpoints the log (SQLite's automatic checkpoint) or leaves it to a
// checkpoint after the timing.
struct CopyWay {
  bool branchesOuter;
  int cacheMiB;  // 0: SQLite's default (2 MiB)
  bool deferIndex;
  bool checkpointAfter = false;
  int perStatement = 0;
  std::string name() const {
    return std::string(branchesOuter ? "branches outer" : "products outer") + ", cache " +
           (cacheMiB ? std::to_string(cacheMiB) + " MiB" : std::string("as configured")) +
           (deferIndex ? ", index built after" : ", index kept") + (checkpointAfter ? ", checkpoint after" : "") +
           (perStatement ? ", " + std::to_string(perStatement) + " branches a statement" : "");
  }
};

std::string copyStatement(bool branchesOuter, const std::string& in, const char* placeholderYear = "'2026'") {
  std::string months, oMonths;
  for (const char* m : server::schema::kMonths) {
    months += std::string(", VRORCAMENTO") + m;
    oMonths += std::string(", o.VRORCAMENTO") + m;
  }
  return "INSERT INTO PRODITEMORCAOP (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, NRPRODITEMORCAOP" +
         months +
         ") SELECT o.NRANOORCAOP, o.CDVERSORCAOP, f.CDFILIAL, o.CDDESPPREV, o.CDPRODUTO, o.NRPRODITEMORCAOP" +
         oMonths +
         (branchesOuter ? " FROM FILIAL f CROSS JOIN PRODITEMORCAOP o"
                        : " FROM PRODITEMORCAOP o CROSS JOIN FILIAL f") +
         " WHERE f.CDFILIAL IN (" + in + ") AND o.NRANOORCAOP = " + placeholderYear +
         " AND o.CDVERSORCAOP = 1 AND o.CDFILIAL = '0001' AND o.CDDESPPREV = '001'";
}

// A raw connection that runs statement texts.
class RawExec {
 public:
  virtual ~RawExec() = default;
  virtual void exec(const std::string& sql) = 0;
};

class RawSqlite : public RawExec {
 public:
  RawSqlite(const std::string& path, int cacheMiB, bool autoCheckpoint) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("open");
    sqlite3_busy_timeout(db_, 15000);
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    if (cacheMiB) exec("PRAGMA cache_size=-" + std::to_string(cacheMiB * 1024));
    if (!autoCheckpoint) exec("PRAGMA wal_autocheckpoint=0");
  }
  ~RawSqlite() override { sqlite3_close(db_); }
  void exec(const std::string& sql) override {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + m);
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

class RawPg : public RawExec {
 public:
  explicit RawPg(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(std::string("connect: ") + PQerrorMessage(conn_));
  }
  ~RawPg() override { PQfinish(conn_); }
  void exec(const std::string& sql) override {
    PGresult* r = PQexec(conn_, sql.c_str());
    const auto st = PQresultStatus(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
      throw std::runtime_error(std::string("pg: ") + PQerrorMessage(conn_));
  }

 private:
  PGconn* conn_;
};

// How the benchmark reaches one engine raw: a connection with a page cache
// of `cacheMiB` (0: the engine's own) and its automatic checkpoint on or
// off, the statement that tidies up after the destinations were emptied,
// and a wait for the database's background work (SQLite: the server's
// checkpoint of its log; PostgreSQL: a CHECKPOINT), so that no timed copy
// pays for the one before.
struct RawEngine {
  const char* name;
  std::string url;  // for the server
  std::function<std::unique_ptr<RawExec>(int cacheMiB, bool autoCheckpoint)> connect;
  std::string tidy;
  std::vector<int> caches;
  std::vector<bool> checkpointAfter;
  std::vector<int> perStatement;
  std::function<void()> settle;
};

// Empties the destinations (their items stay), outside the timing.
void clearDestinations(const RawEngine& e, int branches) {
  auto db = e.connect(0, true);
  db->exec(
      "DELETE FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDDESPPREV = '001' AND "
      "CDFILIAL IN (" +
      quotedDestinations(branches) + ")");
  db->exec(e.tidy);
  e.settle();
}

// Seconds of one raw copy to `branches` empty destinations.
double rawCopy(const RawEngine& e, int branches, const CopyWay& way) {
  clearDestinations(e, branches);
  auto db = e.connect(way.cacheMiB, !way.checkpointAfter);
  const auto t0 = Clock::now();
  db->exec("BEGIN");
  if (way.deferIndex) db->exec("DROP INDEX PRODITEMORCAOP_PRODUTO");
  const int step = way.perStatement ? way.perStatement : branches;
  for (int from = 0; from < branches; from += step)
    db->exec(copyStatement(way.branchesOuter, quotedDestinations(std::min(step, branches - from), from)));
  if (way.deferIndex) db->exec("CREATE INDEX PRODITEMORCAOP_PRODUTO ON PRODITEMORCAOP (CDPRODUTO)");
  db->exec("COMMIT");
  return seconds(t0, Clock::now());
}

// Each figure is the best of `rounds`. The machine is shared and its speed
// drifts over minutes, so each round runs every size once, one after the
// other: a slow spell then falls on all sizes alike, not on one.
void benchReplica(const RawEngine& e, int products, const std::vector<int>& sizes, int rounds) {
  // The raw ways tried at every size (rows in primary key order: the other
  // join order was slower in every trial), the fastest one is the baseline.
  std::vector<CopyWay> ways;
  for (int cache : e.caches)
    for (bool defer : {false, true})
      for (bool after : e.checkpointAfter)
        for (int per : e.perStatement) ways.push_back({true, cache, defer, after, per});
  std::printf(
      "1. setReplica on %s, %d products, into empty destinations (raw: the fastest of %zu ways), best of %d "
      "rounds, each round over every size\n",
      e.name, products, ways.size(), rounds);
  Server srv(server::DatabaseUrl::parse(e.url), 2);
  Client c(srv.port());
  c.login("0007");
  // One call first, so that no size pays for the connection's first use.
  clearDestinations(e, sizes.front());
  c.call("setReplica", {"0001", destinationList(sizes.front()), "REPLICAR", "2026", "1", "001", "0007"});
  std::vector<std::vector<double>> rawTimes(sizes.size(), std::vector<double>(ways.size(), 1e30));
  std::vector<double> times(sizes.size(), 1e30);
  for (int r = 0; r < rounds; ++r)
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const int n = sizes[i];
      for (std::size_t w = 0; w < ways.size(); ++w) rawTimes[i][w] = std::min(rawTimes[i][w], rawCopy(e, n, ways[w]));
      clearDestinations(e, n);
      const auto t0 = Clock::now();
      json v = c.call("setReplica", {"0001", destinationList(n), "REPLICAR", "2026", "1", "001", "0007"});
      times[i] = std::min(times[i], seconds(t0, Clock::now()));
      if (v["result"]["value"] != "REP_OK") throw std::runtime_error("setReplica: " + v.dump());
    }
  double first = 0, rawFirst = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int n = sizes[i];
    const double rows = 1.0 * n * products;
    std::string all;
    std::size_t best = 0;
    for (std::size_t w = 0; w < ways.size(); ++w) {
      char part[160];
      std::snprintf(part, sizeof part, "%s%s %.0f", all.empty() ? "" : "; ", ways[w].name().c_str(),
                    rows / rawTimes[i][w]);
      all += part;
      if (rawTimes[i][w] < rawTimes[i][best]) best = w;
    }
    const double raw = rawTimes[i][best], rate = rows / times[i];
    if (first == 0) {
      first = rate;
      rawFirst = rows / raw;
    }
    std::printf("   %4d branches, raw rows/s: %s\n", n, all.c_str());
    std::printf(
        "   %4d branches: setReplica %8.0f rows/s (%.2f of its rate at %d)   raw %8.0f rows/s (%.2f of its rate; "
        "%s)   ratio %.2fx (target <= 1.3x)\n",
        n, rate, rate / first, sizes.front(), rows / raw, rows / raw / rawFirst, ways[best].name().c_str(),
        times[i] / raw);
  }
}

}  // namespace

void benchReplicaSqlite(const std::string& dir, bool quick, const std::vector<int>& sizes) {
  const std::string copies = (fs::path(dir) / "replica.sqlite").string();
  const int products = quick ? 400 : 2000;
  {
    server::SqliteDatabase db(copies);
    seedReplica(db, products);
  }
  RawEngine e{"SQLite (WAL, synchronous=NORMAL)",
              "sqlite:" + copies,
              [&](int cache, bool autoCheckpoint) {
                return std::unique_ptr<RawExec>(std::make_unique<RawSqlite>(copies, cache, autoCheckpoint));
              },
              "PRAGMA wal_checkpoint(TRUNCATE)",
              {0, 512},
              {false, true},
              {0},
              [&] { server::SqliteDatabase(copies).waitForCheckpoint(); }};
  benchReplica(e, products, sizes, quick ? 1 : 2);
}

void benchReplicaPostgres(const std::string& pg, bool quick, const std::vector<int>& sizes) {
  const std::string schema = "bench_copy_" + std::to_string(::getpid());
  server::PostgresDatabase(pg).executeScript("CREATE SCHEMA " + schema);
  const std::string url = pg + (pg.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
  const int products = quick ? 400 : 2000;
  std::string settings;
  {
    server::PostgresDatabase db(url);
    seedReplica(db, products);
    for (const char* name : {"fsync", "synchronous_commit", "max_wal_size", "shared_buffers"})
      settings += std::string(settings.empty() ? "" : ", ") + name + "=" +
                  db.query(std::string("SHOW ") + name).rows.at(0).at(0).toString();
  }
  const std::string title = "PostgreSQL (" + settings + ")";
  RawEngine e{title.c_str(),
              url,
              [&](int, bool) { return std::unique_ptr<RawExec>(std::make_unique<RawPg>(url)); },
              "VACUUM ANALYZE PRODITEMORCAOP",
              {0},
              {false},
              {0, 100},
              // No timed copy pays for writing out the pages of the one before.
              [&] { RawPg(url).exec("CHECKPOINT"); }};
  benchReplica(e, products, sizes, quick ? 1 : 2);
  server::PostgresDatabase(pg).executeScript("DROP SCHEMA " + schema + " CASCADE");
}

}  // namespace server_bench
