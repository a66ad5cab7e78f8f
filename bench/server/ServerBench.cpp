// Server benchmarks, each against its own baseline in the same run, printed
// as figures and ratios:
//   1. setReplica of 2,000 products to 20, 100, 500 and 1,000 branches,
//      rows/s, against the fastest of several raw INSERT ... SELECT copies
//      (page cache, product index kept or built after, on SQLite also the
//      automatic checkpoint off and the log checkpointed after the timing),
//      SQLite and PostgreSQL;
//   2. one automatic save (one changed row), call to reply, SQLite in WAL,
//      against the raw WAL transaction that leaves the same rows and
//      totals (UPDATE of the row, the totals moved by the difference),
//      plus a bare loopback round trip of a line of the same size; beside
//      it the raw transaction that sums the item's rows again (the rule an
//      older server kept) and the bare UPDATE;
//   3. 50 clients doing 200 saves each at once: errors, lost writes,
//      throughput, against the same raw delta transactions on 50
//      connections, and the re-summing ones on 8, with the durability
//      settings printed (SQLite; PostgreSQL when BRV_TEST_PG_URL is set,
//      BRV_PG_FSYNC=on for scripts/with-postgres.sh, against raw PostgreSQL
//      and raw SQLite both);
//   4. GetProdDesp of 10,000, 100,000 and 1,000,000 products, call to the
//      reply's last byte, against a loopback server of 8 read-only
//      connections over ranges of tree codes sending the same bytes, and
//      the earlier raw one-thread loop (ProdDespBench.cpp);
//   5. the server's decoding of a SetProdDesp line carrying a delta of
//      2,000 changed rows, line to argument variants (the line checked and
//      charged by the document library's parser, params decoded once by the
//      reader), against the document library parsing the same line into
//      plain columns; also the reader alone on the params' text.
// The server runs in-process (the same code as brv-server) on loopback.
//
//   bench_server [--quick] [--only=N] [--engine=sqlite|postgresql] [--sizes=20,1000]
//                [--loads=10000,100000,1000000]
//
// --engine runs part 1 on that engine alone, --sizes at those numbers of
// branches (the first is the rate the others are compared with), --loads
// part 4 at those numbers of products (their databases kept between runs,
// BenchDatabase.h).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ServerBenchSupport.h"
#include "platform/data/PacketCodec.h"
#include "server/Audit.h"
#include "server/Authenticator.h"
#include "server/CallLog.h"
#include "server/ConnectionPool.h"
#include "server/DemoData.h"
#include "server/PasswordHash.h"
#include "platform/data/JsonText.h"
#include "server/PostgresDatabase.h"
#include "server/Request.h"
#include "server/RpcServer.h"
#include "server/Schema.h"
#include "server/ServerOptions.h"
#include "server/SqliteDatabase.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <charconv>
namespace {

using namespace server_bench;
using platform::data::Variant;
namespace fs = std::filesystem;
using bench::percentile;

// A bare line echo over loopback: the floor of any call.
class EchoServer {
 public:
  EchoServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int fd = ::accept(listen_, nullptr, nullptr);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string buf;
      char tmp[1 << 16];
      for (;;) {
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) break;
        buf.append(tmp, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
          ::send(fd, buf.data(), nl + 1, MSG_NOSIGNAL);
          buf.erase(0, nl + 1);
        }
      }
      ::close(fd);
    });
  }
  ~EchoServer() {
    thread_.join();
    ::close(listen_);
  }
  int port() const { return port_; }

 private:
  int listen_;
  int port_;
  std::thread thread_;
};
// --- 2 ---------------------------------------------------------------------

// How a raw save keeps the item's totals.
enum class Totals {
  None,             // the bare one-row UPDATE transaction
  Resummed,         // the item's totals summed again from its 2,000 rows (the rule an older server kept)
  Delta,            // the totals moved by the difference, new - old, in each month (what a user would write)
  DeltaAndRecords,  // Delta, plus the records a save leaves: its audit row and its save id
};

// The item and the row a raw save writes: the row `row` places from the
// last product code.
std::string rawKey() {
  return "NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001' AND CDDESPPREV = '001'";
}
std::string rawRow(int row, const char* param) {
  return "UPDATE PRODITEMORCAOP SET VRORCAMENTOJAN = " + std::string(param) + " WHERE " + rawKey() +
         " AND CDPRODUTO = (SELECT CDPRODUTO FROM PRODITEMORCAOP WHERE " + rawKey() +
         " ORDER BY CDPRODUTO DESC LIMIT 1 OFFSET " + std::to_string(row) + ")";
}
std::string rawOldValue(int row) {
  return "SELECT VRORCAMENTOJAN FROM PRODITEMORCAOP WHERE " + rawKey() + " ORDER BY CDPRODUTO DESC LIMIT 1 OFFSET " +
         std::to_string(row);
}
std::string rawTotals(Totals totals, const char* firstParam) {
  std::string s = "UPDATE ITEMORCAMENTO SET ";
  if (totals == Totals::Resummed) {
    std::string columns, sums;
    for (int m = 0; m < 12; ++m) {
      columns += std::string(m ? ", " : "") + "VRTOTAL" + server::schema::kMonths[m];
      sums += std::string(m ? ", " : "") + "COALESCE(SUM(VRORCAMENTO" + server::schema::kMonths[m] + "), 0)";
    }
    return s + "(" + columns + ") = (SELECT " + sums + " FROM PRODITEMORCAOP WHERE " + rawKey() + ") WHERE " +
           rawKey();
  }
  // One difference a month: the changed month's, 0 for the others.
  for (int m = 0; m < 12; ++m) {
    const std::string column = std::string("VRTOTAL") + server::schema::kMonths[m];
    s += std::string(m ? ", " : "") + column + " = " + column + " + " + (m == 0 ? firstParam : "0");
  }
  return s + " WHERE " + rawKey();
}

// The raw form of one save, straight through SQLite on the same file with
// the same settings (WAL, synchronous=NORMAL): BEGIN IMMEDIATE, UPDATE of
// one month of one row, the item's totals as `totals` says, COMMIT.
class RawSave {
 public:
  RawSave(const std::string& path, Totals totals, int row = 0) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error("open");
    sqlite3_busy_timeout(db_, 15000);
    // The server's saves leave the log to a background checkpoint; so do
    // these (a committing raw transaction would otherwise copy back the log
    // of both, see RawCheckpoints).
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;", nullptr,
                 nullptr, nullptr);
    prepare("BEGIN IMMEDIATE", begin_);
    prepare(rawRow(row, "?"), update_);
    if (totals != Totals::None) prepare(rawTotals(totals, "?"), totals_);
    prepare("COMMIT", commit_);
    delta_ = totals == Totals::Delta || totals == Totals::DeltaAndRecords;
    if (totals == Totals::DeltaAndRecords) {
      std::string columns = "DTAUDITORIA, CDOPERADOR, NMMETODO, NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV";
      std::string values = "?, '0042', 'SetProdDesp', '2026', 1, '0001', '001'";
      for (const char* prefix : {"VRANTES", "VRDEPOIS"})
        for (const char* m : server::schema::kMonths) {
          columns += std::string(", ") + prefix + m;
          values += ", ?";
        }
      prepare("INSERT INTO AUDITORIA (" + columns + ") VALUES (" + values + ")", audit_);
      prepare(
          "INSERT INTO GRAVACAO (CDOPERADOR, IDGRAVACAO, DTGRAVACAO, DSCONTEUDO, DSRESPOSTA) VALUES ('0042', ?, "
          "?, '0123456789abcdef', '[0,\"\",null]')",
          saveId_);
    }
    if (delta_) {
      sqlite3_stmt* old = nullptr;
      prepare(rawOldValue(row), old);
      if (sqlite3_step(old) == SQLITE_ROW) old_ = sqlite3_column_double(old, 0);
      sqlite3_finalize(old);
    }
  }
  ~RawSave() {
    for (auto* st : {begin_, update_, totals_, commit_, audit_, saveId_}) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  void run(double value) {
    step(begin_);
    if (saveId_) {
      const std::string id = "raw-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                             std::to_string(++saves_),
                        when = server::audit::now();
      sqlite3_bind_text(saveId_, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(saveId_, 2, when.c_str(), -1, SQLITE_TRANSIENT);
      step(saveId_);
      sqlite3_bind_text(audit_, 1, when.c_str(), -1, SQLITE_TRANSIENT);
      for (int m = 0; m < 24; ++m) sqlite3_bind_double(audit_, 2 + m, m == 0 ? old_ : m == 12 ? value : 0.0);
      step(audit_);
    }
    sqlite3_bind_double(update_, 1, value);
    step(update_);
    if (totals_) {
      if (delta_) sqlite3_bind_double(totals_, 1, value - old_);
      step(totals_);
    }
    step(commit_);
    old_ = value;
  }

 private:
  void prepare(const std::string& sql, sqlite3_stmt*& st) {
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db_));
  }
  void step(sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db_));
    sqlite3_reset(st);
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt *begin_ = nullptr, *update_ = nullptr, *totals_ = nullptr, *commit_ = nullptr;
  sqlite3_stmt *audit_ = nullptr, *saveId_ = nullptr;
  int saves_ = 0;
  bool delta_ = false;
  double old_ = 0;
};

// The same raw transaction through libpq on its own connection.
class RawPgSave {
 public:
  RawPgSave(const std::string& url, Totals totals, int row) : delta_(totals == Totals::Delta) {
    conn_ = PQconnectdb(url.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(std::string("connect: ") + PQerrorMessage(conn_));
    prepare("u", rawRow(row, "$1::float8"), 1);
    prepare("t", rawTotals(totals, "$1::float8"), delta_ ? 1 : 0);
    if (delta_) {
      PGresult* r = PQexec(conn_, rawOldValue(row).c_str());
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) old_ = std::strtod(PQgetvalue(r, 0, 0), nullptr);
      PQclear(r);
    }
  }
  ~RawPgSave() { PQfinish(conn_); }
  void run(double value) {
    exec("BEGIN");
    const std::string v = std::to_string(value), d = std::to_string(value - old_);
    const char* params[] = {v.c_str()};
    const char* diff[] = {d.c_str()};
    check(PQexecPrepared(conn_, "u", 1, params, nullptr, nullptr, 0));
    check(PQexecPrepared(conn_, "t", delta_ ? 1 : 0, delta_ ? diff : nullptr, nullptr, nullptr, 0));
    exec("COMMIT");
    old_ = value;
  }

 private:
  void prepare(const char* name, const std::string& sql, int n) {
    check(PQprepare(conn_, name, sql.c_str(), n, nullptr));
  }
  void exec(const char* sql) { check(PQexec(conn_, sql)); }
  void check(PGresult* r) {
    const auto st = PQresultStatus(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
      throw std::runtime_error(std::string("pg: ") + PQerrorMessage(conn_));
  }
  PGconn* conn_ = nullptr;
  bool delta_;
  double old_ = 0;
};

// The raw saves' background checkpoint: a thread of its own copies the log
// back (PASSIVE) every 5 ms while it lives, as the server's checkpointer does.
class RawCheckpoints {
 public:
  explicit RawCheckpoints(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error("open");
    thread_ = std::thread([this] {
      while (!done_) {
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~RawCheckpoints() {
    done_ = true;
    thread_.join();
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Raw transactions on `connections` connections at once, `total` in all:
// transactions per second.
template <class MakeSave>
double rawThroughput(int connections, int total, MakeSave make) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  auto t0 = Clock::now();
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&, t] {
      try {
        auto save = make(100 + t);
        for (int i = t; i < total; i += connections) save->run(5000.0 + i);
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  if (failures) throw std::runtime_error("raw transactions failed");
  return total / seconds(t0, Clock::now());
}

void benchSave(const std::string& path, int port, int saves) {
  Client c(port);
  c.login("0042");
  json p = c.call("GetProdDesp", prodDesp("0001"))["result"]["value"][2][0];
  RawSave delta(path, Totals::Delta), records(path, Totals::DeltaAndRecords, 1), resummed(path, Totals::Resummed),
      bare(path, Totals::None);
  EchoServer echo;
  Client e(echo.port());
  std::vector<double> call_us, echo_us, delta_us, records_us, resummed_us, bare_us;
  std::size_t lineSize = 0;
  auto time = [](std::vector<double>& into, auto&& f) {
    const auto t0 = Clock::now();
    f();
    into.push_back(seconds(t0, Clock::now()) * 1e6);
  };
  // Each round runs every side once, in turn.
  for (int i = 0; i < saves; ++i) {
    json d = oneRowDelta(p, 0, 1000.0 + i);
    // With a save id, as the screen sends every save (recorded with it).
    json request = json::parse(c.request("SetProdDesp", {" ", {{"ref", d}}, "N"}));
    request["save"] = {{"id", "bench-save-" + std::to_string(i) + "-" + std::to_string(port)}};
    const std::string line = request.dump() + "\n";
    lineSize = line.size();
    std::string reply;
    time(call_us, [&] { reply = c.roundTrip(line); });
    if (reply.find("\"value\":[0,") == std::string::npos) throw std::runtime_error("save: " + reply);
    p["packet"]["rows"][0] = d["packet"]["rows"][0]["new"];
    const std::string same = std::string(lineSize - 1, 'x') + "\n";
    time(echo_us, [&] { e.roundTrip(same); });
    time(delta_us, [&] { delta.run(2000.0 + i); });
    time(records_us, [&] { records.run(5000.0 + i); });
    time(resummed_us, [&] { resummed.run(3000.0 + i); });
    time(bare_us, [&] { bare.run(4000.0 + i); });
  }
  struct Side {
    const char* name;
    const std::vector<double>& us;
  };
  const double cm = percentile(call_us, 0.5), c99 = percentile(call_us, 0.99);
  const double em = percentile(echo_us, 0.5), e99 = percentile(echo_us, 0.99);
  std::printf(
      "2. automatic save of one changed row, %d calls, line %zu bytes; SQLite WAL, synchronous=NORMAL "
      "(no fsync at commit) for the server and the raw transactions alike; sides in turn\n",
      saves, lineSize);
  std::printf("   save:                                        median %7.1f us   p99 %7.1f us\n", cm, c99);
  std::printf("   bare echo:                                   median %7.1f us   p99 %7.1f us\n", em, e99);
  const Side sides[] = {{"UPDATE + totals by difference", delta_us},
                        {"the same + audit row and save id", records_us},
                        {"UPDATE + totals summed again (older rule)", resummed_us},
                        {"UPDATE alone", bare_us}};
  for (const auto& side : sides)
    std::printf("   raw %-41s median %7.1f us   p99 %7.1f us\n", side.name, percentile(side.us, 0.5),
                percentile(side.us, 0.99));
  for (const auto& side : sides)
    std::printf("   ratio to raw %s + echo: median %.2fx  p99 %.2fx%s\n", side.name,
                cm / (percentile(side.us, 0.5) + em), c99 / (percentile(side.us, 0.99) + e99),
                &side == &sides[0] ? " (target <= 1.5x)" : "");
}

// --- 3 ---------------------------------------------------------------------

// A raw baseline of the 50 clients: its engine, its durability, its rate.
struct RawRate {
  std::string engine, durability;
  double perSecond = 0;
  std::string form;  // how it keeps the totals
  int connections = 0;
  bool target = false;  // the rate the target is measured against
};

constexpr const char* kDeltaForm = "UPDATE + totals by difference";
constexpr const char* kResummedForm = "UPDATE + totals summed again, the older rule";

void benchConcurrent(const char* engine, int port, int clients, int saves, const server::ConnectionFactory& factory,
                     const std::string& durability, const std::vector<RawRate>& baselines) {
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  auto t0 = Clock::now();
  for (int k = 0; k < clients; ++k) {
    threads.emplace_back([&, k] {
      try {
        Client c(port);
        c.login("0042");
        json p = c.call("GetProdDesp", prodDesp("0001"))["result"]["value"][2][0];
        for (int i = 1; i <= saves; ++i) {
          json delta = oneRowDelta(p, static_cast<std::size_t>(k), 1e6 * (k + 1) + i);
          json v = c.call("SetProdDesp", {" ", delta, "N"});
          if (!v.contains("result") || v["result"]["value"][0] != 0) {
            ++errors;
            continue;
          }
          p["packet"]["rows"][k] = delta["packet"]["rows"][0]["new"];
        }
      } catch (const std::exception&) {
        ++errors;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = seconds(t0, Clock::now());
  // Every client's row must hold its last value.
  auto db = factory();
  auto rs = db->query(
      "SELECT VRORCAMENTOJAN FROM PRODITEMORCAOP r JOIN PRODUTO p ON p.CDPRODUTO = r.CDPRODUTO WHERE "
      "NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001' AND CDDESPPREV = '001' ORDER BY p.CDARVPROD");
  int lost = 0;
  for (int k = 0; k < clients; ++k)
    if (rs.rows[static_cast<std::size_t>(k)][0].toFloat() != 1e6 * (k + 1) + saves) ++lost;
  const double perSecond = clients * saves / elapsed;
  std::printf("3. %s (%s): %d clients x %d saves: %d errors, %d lost writes, %.2f s, %.0f saves/s\n", engine,
              durability.c_str(), clients, saves, errors.load(), lost, elapsed, perSecond);
  for (const auto& b : baselines)
    std::printf("   raw %s (%s) transactions (%s) on %d connections: %.0f/s   ratio %.2f of it%s\n", b.engine.c_str(),
                b.durability.c_str(), b.form.c_str(), b.connections, b.perSecond, perSecond / b.perSecond,
                b.target ? " (target >= 0.5)" : "");
}

struct Options {
  bool quick = false;
  int only = 0;                                       // --only=N: benchmark N alone
  std::string engine;                                 // --engine=E: part 1 on E alone
  std::vector<int> sizes = {20, 100, 500, 1000};      // --sizes=A,B,...: part 1's numbers of branches
  std::vector<int> loads = {10000, 100000, 1000000};  // --loads=A,B,...: part 4's numbers of products
  bool runs(int n) const { return only == 0 || only == n; }
};

// The numbers of "--sizes=A,B,..."; false for one outside 1 to 1000.
bool parseSizes(const char* p, std::vector<int>& sizes) {
  sizes.clear();
  while (*p) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p || n < 1 || n > 1000) {
      std::fprintf(stderr, "bench_server: --sizes takes numbers of branches from 1 to 1000\n");
      return false;
    }
    sizes.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
  }
  return !sizes.empty();
}

// The numbers of "--loads=A,B,..."; false for one outside 1 to 2,000,000.
bool parseLoads(const char* p, std::vector<int>& loads) {
  loads.clear();
  while (*p) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p || n < 1 || n > 2000000) {
      std::fprintf(stderr, "bench_server: --loads takes numbers of products from 1 to 2000000\n");
      return false;
    }
    loads.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
  }
  return !loads.empty();
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") o.quick = true;
    else if (a.rfind("--only=", 0) == 0) o.only = std::atoi(a.c_str() + 7);
    else if (a.rfind("--engine=", 0) == 0) o.engine = a.substr(9);
    else if (a.rfind("--sizes=", 0) == 0 && !parseSizes(a.c_str() + 8, o.sizes)) return std::nullopt;
    else if (a.rfind("--loads=", 0) == 0 && !parseLoads(a.c_str() + 8, o.loads)) return std::nullopt;
  }
  return o;
}

// Parts 2 and 4 on SQLite: one save, and the large loads.
void benchSaveAndLoad(const Options& o, const std::string& path) {
  if (o.runs(2)) {
    Server srv(server::DatabaseUrl::parse("sqlite:" + path), 4);
    benchSave(path, srv.port(), o.quick ? 200 : 2000);
  }
  if (o.runs(4)) benchLoads(o.loads, o.quick);
}

// Part 3 on SQLite; its raw figure is returned for PostgreSQL's to be
// compared with.
RawRate benchConcurrentSqlite(const Options& o, const std::string& path) {
  const auto url = server::DatabaseUrl::parse("sqlite:" + path);
  auto factory = url.factory();
  const int saves = o.quick ? 20 : 200;
  auto raw = [&](Totals totals, int connections) {
    const RawCheckpoints checkpoints(path);
    return rawThroughput(connections, 50 * saves,
                         [&](int row) { return std::make_unique<RawSave>(path, totals, row); });
  };
  const std::string durability = "WAL, synchronous=NORMAL";
  RawRate delta = {"SQLite", durability, raw(Totals::Delta, 50), kDeltaForm, 50, true};
  const RawRate resummed = {"SQLite", durability, raw(Totals::Resummed, 8), kResummedForm, 8, false};
  Server srv(url, 8);
  benchConcurrent("SQLite", srv.port(), 50, saves, factory, durability, {delta, resummed});
  delta.target = false;
  return delta;
}

// Part 3 on PostgreSQL, in a schema of its own.
void benchConcurrentPostgres(const Options& o, const std::string& pg, const RawRate& rawSqlite) {
  const std::string schema = "bench_" + std::to_string(::getpid());
  server::PostgresDatabase(pg).executeScript("CREATE SCHEMA " + schema);
  const std::string url = pg + (pg.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
  {
    server::PostgresDatabase db(url);
    seed(db);
    auto factory = server::DatabaseUrl::parse(url).factory();
    const int saves = o.quick ? 20 : 200;
    auto show = [&](const char* name) { return db.query(std::string("SHOW ") + name).rows.at(0).at(0).toString(); };
    const std::string durability = "fsync=" + show("fsync") + ", synchronous_commit=" + show("synchronous_commit");
    auto raw = [&](Totals totals, int connections) {
      return rawThroughput(connections, 50 * saves,
                           [&](int row) { return std::make_unique<RawPgSave>(url, totals, row); });
    };
    const RawRate delta{"PostgreSQL", durability, raw(Totals::Delta, 50), kDeltaForm, 50, true};
    const RawRate resummed{"PostgreSQL", durability, raw(Totals::Resummed, 8), kResummedForm, 8, false};
    Server srv(server::DatabaseUrl::parse(url), 8);
    benchConcurrent("PostgreSQL", srv.port(), 50, saves, factory, durability, {delta, resummed, rawSqlite});
  }
  server::PostgresDatabase(pg).executeScript("DROP SCHEMA " + schema + " CASCADE");
}

// --- 5 ---------------------------------------------------------------------

// A delta of `rows` changed product rows (the product grid's fields, a new
// value in each month), as SetProdDesp sends it.
platform::data::Packet bigDelta(int rows) {
  using platform::data::FieldType;
  platform::data::Packet p;
  p.isDelta = true;
  p.fields = {{"CDARVPROD", FieldType::String, 20},       {"CDPRODUTO", FieldType::String, 20},
              {"NMPRODUTO", FieldType::String, 60},       {"CDDESPPREV", FieldType::String, 5},
              {"CDVERSORCAOP", FieldType::String, 3},     {"NRANOORCAOP", FieldType::String, 4},
              {"CDFILIAL", FieldType::String, 4},         {"NRSEQITEMORCA", FieldType::Integer, 0},
              {"NRPRODITEMORCAOP", FieldType::Integer, 0}};
  static const char* kMonths[] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN", "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
  for (const char* m : kMonths) p.fields.push_back({std::string("VRORCAMENTO") + m, FieldType::Float, 0});
  for (int r = 0; r < rows; ++r) {
    platform::data::Row old = {Variant(std::to_string(1 + r / 1000) + "." + std::to_string(10 + r / 100 % 90) + "." +
                                       std::to_string(100 + r % 100)),
                               Variant(std::to_string(100000 + r)),
                               Variant("Produto de orçamento nº " + std::to_string(r)),
                               Variant("001"),
                               Variant("1"),
                               Variant("2026"),
                               Variant("0001"),
                               Variant(std::int64_t{1}),
                               Variant(std::int64_t{r + 1})};
    for (int m = 0; m < 12; ++m) old.push_back(Variant(1000.0 + r + m * 0.25));
    platform::data::Row now = old;
    for (int m = 0; m < 12; ++m) now[9 + static_cast<std::size_t>(m)] = Variant(2000.5 + r + m);
    p.delta.push_back({platform::data::DeltaRow::Op::Update, std::move(old), std::move(now)});
  }
  return p;
}

// The document library's parse of the line into plain columns: one vector
// per field, the new values of each row.
std::size_t documentToColumns(const std::string& line) {
  const json j = json::parse(line);
  const json& packet = j["params"][1]["packet"];
  const std::size_t fields = packet["fields"].size();
  std::vector<std::vector<std::string>> texts(fields);
  std::vector<std::vector<double>> numbers(fields);
  for (const json& change : packet["rows"])
    for (const char* side : {"old", "new"}) {
      const json& row = change[side];
      for (std::size_t f = 0; f < fields; ++f) {
        const json& cell = row[f];
        if (cell.is_string()) texts[f].push_back(cell.get<std::string>());
        else numbers[f].push_back(cell.get<double>());
      }
    }
  std::size_t n = 0;
  for (std::size_t f = 0; f < fields; ++f) n += texts[f].size() + numbers[f].size();
  return n;
}

void benchDeltaDecode(int rows, int rounds) {
  std::string params = R"(["S",)";
  platform::data::json_text::appendVariant(params, Variant(bigDelta(rows)));
  params.push_back(']');
  const std::string line = R"({"id":7,"jsonrpc":"2.0","method":"SetProdDesp","params":)" + params + "}";
  auto best = [&](const std::function<std::size_t()>& run) {
    double fastest = 1e9;
    std::size_t check = 0;
    for (int i = 0; i < rounds; ++i) {
      const auto t0 = Clock::now();
      check += run();
      fastest = std::min(fastest, seconds(t0, Clock::now()));
    }
    if (check == 0) throw std::runtime_error("delta decode: nothing decoded");
    return fastest;
  };
  const double server = best([&] {
    auto request = server::RequestLine::parse(line);
    const auto args = request.items.at(0).request.arguments();
    return args.at(1).asPacket().delta.size();
  });
  const double columns = best([&] { return documentToColumns(line); });
  const double direct =
      best([&] { return platform::data::variantFromText(params).asArray().at(1).asPacket().delta.size(); });
  std::printf("5. SetProdDesp line with a %d-row delta (%.1f MB), best of %d:\n", rows, line.size() / 1e6, rounds);
  std::printf("   server, line to arguments:                                  %8.2f ms  %.2fx the columns\n",
              server * 1e3, server / columns);
  std::printf("   document library, line to plain columns:                   %8.2f ms  1.00x\n", columns * 1e3);
  std::printf("   the reader alone on the params' text:                      %8.2f ms  %.2fx the columns\n",
              direct * 1e3, direct / columns);
}

void benchAll(const Options& o, const fs::path& dir) {
  const bool onSqlite = o.engine.empty() || o.engine == "sqlite", onPg = o.engine.empty() || o.engine == "postgresql";
  const std::string path = (dir / "bench.sqlite").string();
  server::password::initialise();
  {
    server::SqliteDatabase db(path);
    seed(db);
  }
  if (o.runs(5)) benchDeltaDecode(2000, o.quick ? 3 : 15);
  benchSaveAndLoad(o, path);
  if (o.runs(1) && onSqlite) benchReplicaSqlite(dir.string(), o.quick, o.sizes);
  RawRate rawSqlite;  // the 50 clients' raw SQLite figure, for both engines
  if (o.runs(3)) rawSqlite = benchConcurrentSqlite(o, path);
  const char* pg = std::getenv("BRV_TEST_PG_URL");
  if (o.runs(1) && onPg && pg && *pg) benchReplicaPostgres(pg, o.quick, o.sizes);
  if (!o.runs(3)) return;
  if (pg && *pg) benchConcurrentPostgres(o, pg, rawSqlite);
  else std::printf("3. PostgreSQL: skipped (run under scripts/with-postgres.sh)\n");
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) return 2;
  const fs::path dir = fs::temp_directory_path() / ("brv-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  try {
    benchAll(*options, dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_server: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
