// Part 4 of bench_server: GetProdDesp of 10,000, 100,000 and 1,000,000
// products, call to the reply's last byte over loopback, the server beside
// two baselines in the same run, alternating:
//   - what a user would write instead: a loopback server of its own with 8
//     read-only connections, each reading a range of tree codes with its
//     prepared statement on a thread of its own into the reply's JSON text,
//     the parts sent in order on the one socket as each is done; its reply
//     is checked to be the server's, byte for byte;
//   - the earlier baseline: one raw sqlite3_step loop writing the same rows
//     as text with to_chars, on one thread, with no socket at all.
// Best and median of several rounds; the time to the first byte beside.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../common/BenchDatabase.h"
#include "ServerBenchSupport.h"
#include "server/DatabaseUrl.h"
#include "server/Schema.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>

namespace server_bench {

namespace {

using bench::percentile;

// Joins prefix and month suffix with commas, in kMonths order. The readers take these columns by
// position and the field lists below walk the same array, so values and field names stay lined up.
std::string monthList(const char* prefix) {
  std::string s;
  for (const char* m : server::schema::kMonths) s += std::string(s.empty() ? "" : ", ") + prefix + m;
  return s;
}

// --- the user's baseline -----------------------------------------------------

void appendNumber(std::string& out, double d) {
  // to_chars gives the shortest text that reads back as the same double, which fits in 32
  // characters. A whole number comes out without a point, so ".0" is added: 5 becomes 5.0. Text
  // that already has a point or an exponent, such as 1e+22, is left alone.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
  if (std::find_if(buf, r.ptr, [](char ch) { return ch == '.' || ch == 'e'; }) == r.ptr) out += ".0";
}

// Writes a quoted JSON string with a backslash before each quote or backslash, so a"b becomes
// "a\"b". The remaining bytes are copied unchanged, so UTF-8 names pass through as stored.
void appendText(std::string& out, const unsigned char* t, int len) {
  out.push_back('"');
  for (int i = 0; i < len; ++i) {
    const char ch = static_cast<char>(t[i]);
    if (ch == '"' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  out.push_back('"');
}

// {"fields":[...],"rows":[ of a packet: (name, size) pairs, size 0 for a float.
std::string packetHead(const std::vector<std::pair<std::string, int>>& fields) {
  // Leaves the rows array open for the caller to fill and close. {"CDFILIAL", 4} gives
  // {"name":"CDFILIAL","size":4,"type":"string"}, while a size of 0 drops the size and gives type
  // float.
  std::string s = "{\"fields\":[";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    s += (i ? ",{\"name\":\"" : "{\"name\":\"") + fields[i].first + "\"";
    s += fields[i].second ? ",\"size\":" + std::to_string(fields[i].second) + ",\"type\":\"string\"}"
                          : std::string(",\"type\":\"float\"}");
  }
  return s + "],\"rows\":[";
}

// Only SQLITE_OK passes, so this fits open and prepare calls. The result of sqlite3_step must not
// go through it, since SQLITE_ROW and SQLITE_DONE would throw.
void stepOrThrow(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK) throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A loopback server that answers GetProdDesp lines (GET, an item that has
// its rows) as the user's own program would: its connections and prepared
// statements made once, the ranges of tree codes found once.
class RawLoadServer {
 public:
  static constexpr int kParts = 8;

  explicit RawLoadServer(const std::string& path) {
    // CROSS JOIN makes SQLite keep PRODUTO as the outer table, so each part walks only its own
    // range of tree codes. readPart relies on the column order: 0 to 3 as named here, then the
    // months from 4. Parameters 1 to 4 are the item's key, 5 and 6 the range.
    const std::string select = "SELECT p.CDARVPROD, r.CDPRODUTO, p.NMPRODUTO, r.NRPRODITEMORCAOP, " +
                               monthList("r.VRORCAMENTO") +
                               " FROM PRODUTO p CROSS JOIN PRODITEMORCAOP r ON r.CDPRODUTO = p.CDPRODUTO"
                               " WHERE r.NRANOORCAOP = ? AND r.CDVERSORCAOP = ? AND r.CDFILIAL = ? AND"
                               " r.CDDESPPREV = ? AND p.CDARVPROD >= ? AND p.CDARVPROD < ? ORDER BY p.CDARVPROD";
    for (Part& p : parts_) {
      // NOMUTEX turns off SQLite's locking within a connection, so each one may be used by only
      // one thread at a time. One connection per part keeps to that.
      stepOrThrow(p.db, sqlite3_open_v2(path.c_str(), &p.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr),
                  "open");
      stepOrThrow(p.db, sqlite3_prepare_v2(p.db, select.c_str(), -1, &p.rows, nullptr), "prepare");
    }
    sqlite3* db = parts_[0].db;
    sqlite3_stmt* st = nullptr;
    stepOrThrow(db, sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM PRODUTO", -1, &st, nullptr), "prepare");
    sqlite3_step(st);
    const sqlite3_int64 products = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    stepOrThrow(db,
                sqlite3_prepare_v2(db, "SELECT CDARVPROD FROM PRODUTO ORDER BY CDARVPROD LIMIT 1 OFFSET ?", -1, &st,
                                   nullptr),
                "prepare");
    // Part i reads from bounds_[i] up to but not including bounds_[i + 1]. Neighbouring parts
    // share a bound, so no code is missed or read twice, and equal codes stay in one part.
    bounds_.push_back("");
    for (int i = 1; i < kParts; ++i) {
      // Multiplying before dividing spreads the rounding: 10,000 products give offsets 1250, 2500
      // and so on to 8750. With 3 products the offsets are 0, 0, 1, 1, 1, 2, 2; a range between
      // two equal bounds just reads nothing.
      sqlite3_bind_int64(st, 1, products * i / kParts);
      if (sqlite3_step(st) == SQLITE_ROW)
        bounds_.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      // A stepped statement refuses new bindings until it is reset, so this must come before the
      // next offset is bound.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    bounds_.push_back("\x7f");  // after every tree code
    stepOrThrow(db,
                sqlite3_prepare_v2(db,
                                   "SELECT i.NRSEQITEMORCA, i.IDITEMORCAMENTO, f.NMFILIAL FROM ITEMORCAMENTO i "
                                   "JOIN FILIAL f ON f.CDFILIAL = i.CDFILIAL WHERE i.NRANOORCAOP = ? AND "
                                   "i.CDVERSORCAOP = ? AND i.CDFILIAL = ? AND i.CDDESPPREV = ?",
                                   -1, &item_, nullptr),
                "prepare");
    productsHead_ = "{\"packet\":" + packetHead({{"CDARVPROD", 10},
                                                 {"CDDESPPREV", 3},
                                                 {"CDVERSORCAOP", 0},
                                                 {"NRANOORCAOP", 4},
                                                 {"CDFILIAL", 4},
                                                 {"NRSEQITEMORCA", 10},
                                                 {"NRPRODITEMORCAOP", 0},
                                                 {"CDPRODUTO", 10},
                                                 {"NMPRODUTO", 50}});
    // Cuts off the ten closing characters packetHead wrote, so that the month fields can join the
    // same list; the same text is put back after them.
    productsHead_.resize(productsHead_.size() - std::string("],\"rows\":[").size());
    for (const char* m : server::schema::kMonths)
      productsHead_ += ",{\"name\":\"VRORCAMENTO" + std::string(m) + "\",\"type\":\"float\"}";
    productsHead_ += "],\"rows\":[";
    std::vector<std::pair<std::string, int>> totals;
    for (const char* m : server::schema::kMonths) totals.emplace_back("VRTOTAL" + std::string(m), 0);
    // The leading "]}}" closes what the packet before left open: its rows array, its packet object
    // and the object around that. branchHead_ starts the same way, so the heads can be sent one
    // after another with only rows between them.
    totalsHead_ = "]}},{\"packet\":" + packetHead(totals);
    branchHead_ = "]}},{\"packet\":" + packetHead({{"CDFILIAL", 4},
                                                   {"NMFILIAL", 30},
                                                   {"NRANOORCAOP", 4},
                                                   {"CDVERSORCAOP", 0},
                                                   {"IDITEMORCAMENTO", 1},
                                                   {"CDDESPPREV", 3}});

    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The port stays 0, so the system picks a free one; getsockname then reads it back for port().
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("raw server: listen");
    port_ = ntohs(a.sin_port);
    // Started last, because serve() uses the statements, bounds and heads prepared above without a
    // lock.
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listener down wakes an accept that is still waiting; a thread already serving
  // ends only when its client disconnects, so the client must be gone first. The join comes before
  // the statements are finalized because the thread uses them, and they go before their
  // connections because sqlite3_close refuses one with open statements.
  ~RawLoadServer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
    sqlite3_finalize(item_);
    for (Part& p : parts_) {
      sqlite3_finalize(p.rows);
      sqlite3_close(p.db);
    }
  }
  RawLoadServer(const RawLoadServer&) = delete;
  RawLoadServer& operator=(const RawLoadServer&) = delete;
  int port() const { return port_; }

 private:
  // What one reader thread owns during a request. It lives across requests, so readPart has to
  // empty the text and zero the sums before each use.
  struct Part {
    sqlite3* db = nullptr;
    sqlite3_stmt* rows = nullptr;
    std::string text;
    double sums[12] = {};
  };
  // The item's key as taken from a request. The fields are not in the order of the SQL parameters;
  // bindKey does that mapping.
  struct Key {
    std::string year, branch, expense;
    int version = 0;
  };

  // Serves a single connection, one request line after another, until the peer closes or a send
  // fails. Bytes after a newline stay in the buffer, so a line split over several reads, or
  // several lines in one read, are both handled.
  void serve() {
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    int one = 1;  // the head and each part go out at once
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string in;
    char buf[1 << 16];
    for (;;) {
      const auto nl = in.find('\n');
      if (nl == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 means the peer has closed, a negative value an error; both end the connection.
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      const auto request = nlohmann::json::parse(in.substr(0, nl));
      in.erase(0, nl + 1);
      if (!answer(fd, request)) break;
    }
    ::close(fd);
  }

  // send may take fewer bytes than offered, so it is repeated from where it stopped. MSG_NOSIGNAL
  // makes a closed peer show up as a failed call instead of a SIGPIPE that would end the process.
  static bool sendAll(int fd, std::string_view s) {
    for (std::size_t done = 0; done < s.size();) {
      const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The item statement and the part statements both have year, version, branch and expense as
  // parameters 1 to 4, so one function serves both. A change in either SQL text must keep that
  // order.
  void bindKey(sqlite3_stmt* st, const Key& k) {
    sqlite3_bind_text(st, 1, k.year.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, k.version);
    sqlite3_bind_text(st, 3, k.branch.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, k.expense.c_str(), -1, SQLITE_TRANSIENT);
  }

  // Runs on its own thread and writes only to parts_[i]; the key, the shared cells and the bounds
  // are only read. That is why no lock is needed, and answer() looks at the part only after
  // joining.
  void readPart(std::size_t i, const Key& k, const std::string& shared) {
    Part& p = parts_[i];
    p.text.clear();
    std::fill(std::begin(p.sums), std::end(p.sums), 0.0);
    sqlite3_stmt* st = p.rows;
    bindKey(st, k);
    // SQLITE_STATIC binds without a copy, which holds because bounds_ does not change after the
    // constructor.
    sqlite3_bind_text(st, 5, bounds_[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 6, bounds_[i + 1].c_str(), -1, SQLITE_STATIC);
    // Each row after a ",": the first of the reply is sent without it.
    while (sqlite3_step(st) == SQLITE_ROW) {
      p.text += ",[";
      appendText(p.text, sqlite3_column_text(st, 0), sqlite3_column_bytes(st, 0));
      p.text += shared;
      // The cells follow the field order of productsHead_, not the column order of the query: tree
      // code, the five shared cells, column 3, then columns 1 and 2, then the months.
      appendNumber(p.text, sqlite3_column_double(st, 3));
      p.text.push_back(',');
      appendText(p.text, sqlite3_column_text(st, 1), sqlite3_column_bytes(st, 1));
      p.text.push_back(',');
      appendText(p.text, sqlite3_column_text(st, 2), sqlite3_column_bytes(st, 2));
      for (int m = 0; m < 12; ++m) {
        const double v = sqlite3_column_double(st, 4 + m);
        p.sums[m] += v;
        p.text.push_back(',');
        appendNumber(p.text, v);
      }
      p.text.push_back(']');
    }
    // Ends the read that the statement holds open and makes it ready for the next request's
    // bindings.
    sqlite3_reset(st);
  }

  bool answer(int fd, const nlohmann::json& request) {
    const auto& a = request["params"];
    // The parameters are used by position: 0 is the year, 1 the version as text, 2 the branch and
    // 5 the expense.
    Key k{a[0].get<std::string>(), a[2].get<std::string>(), a[5].get<std::string>(),
          std::stoi(a[1].get<std::string>())};
    bindKey(item_, k);
    if (sqlite3_step(item_) != SQLITE_ROW) throw std::runtime_error("raw server: no such item");
    // The three cells are copied into strings because SQLite's pointers are no longer valid after
    // the reset below. That reset also finishes the work on item_, which belongs to the connection
    // of part 0, before that part's reader starts using it.
    const std::string sequence = reinterpret_cast<const char*>(sqlite3_column_text(item_, 0));
    const std::string status = reinterpret_cast<const char*>(sqlite3_column_text(item_, 1));
    const std::string branchName = reinterpret_cast<const char*>(sqlite3_column_text(item_, 2));
    sqlite3_reset(item_);
    // The five cells that are equal in each row, built once with the commas on both sides, for
    // example ,"001",1.0,"2026","0001","1", for version 1 of 2026.
    std::string shared = ",\"" + k.expense + "\",";
    appendNumber(shared, k.version);
    shared += ",\"" + k.year + "\",\"" + k.branch + "\",\"" + sequence + "\",";

    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < parts_.size(); ++i)
      readers.emplace_back([this, i, &k, &shared] { readPart(i, k, shared); });
    // Sent while the readers are still at work, so the first byte does not wait for any row.
    std::string head =
        "{\"id\":" + request["id"].dump() + ",\"jsonrpc\":\"2.0\",\"result\":{\"value\":[0,\"\",[" + productsHead_;
    bool ok = sendAll(fd, head);
    double sums[12] = {};
    bool first = true;
    // Joining in part order keeps the rows sorted by tree code, while later parts go on filling
    // their own text. The loop also runs to its end after a failed send, because destroying a
    // thread that was not joined would end the program.
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      readers[i].join();
      const Part& p = parts_[i];
      // Adding the parts' sums in a fixed order makes the rounding of the totals independent of
      // which thread finishes first.
      for (int m = 0; m < 12; ++m) sums[m] += p.sums[m];
      if (p.text.empty()) continue;
      // Each row begins with a comma, and only the very first of the reply must lose it. That row
      // is in the first part that has text, which need not be part 0.
      const std::size_t skip = first ? 1 : 0;
      first = false;
      if (ok) ok = sendAll(fd, std::string_view(p.text).substr(skip));
    }
    std::string tail = totalsHead_ + "[";
    for (int m = 0; m < 12; ++m) {
      if (m) tail.push_back(',');
      appendNumber(tail, sums[m]);
    }
    tail += "]" + branchHead_ + "[\"" + k.branch + "\",";
    appendText(tail, reinterpret_cast<const unsigned char*>(branchName.data()), static_cast<int>(branchName.size()));
    tail += ",\"" + k.year + "\",";
    appendNumber(tail, k.version);
    // Closes, from the inside out, the branch row, its rows, the packet, the object around it, the
    // list of packets, the value array, the result and the reply. The newline marks the end of the
    // reply line.
    tail += ",\"" + status + "\",\"" + k.expense + "\"]]}}]]}}\n";
    return ok && sendAll(fd, tail);
  }

  std::array<Part, kParts> parts_;
  std::vector<std::string> bounds_;
  // Prepared on the connection of parts_[0], so it must not be stepped while that part's reader
  // runs.
  sqlite3_stmt* item_ = nullptr;
  std::string productsHead_, totalsHead_, branchHead_;
  int listen_ = -1, port_ = 0;
  std::thread thread_;
};

// --- the earlier baseline: one raw loop, no socket ----------------------------

// One prepared statement stepped straight into the reply's text on one
// thread, the item's shared cells written once; nothing is sent.
class RawLoop {
 public:
  explicit RawLoop(const std::string& path) {
    stepOrThrow(db_, sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), "open");
    // The key is written into the text, so nothing is bound between runs. The column order is that
    // of the part statements: 0 to 3, then the twelve months from 4 to 15.
    const std::string select = "SELECT p.CDARVPROD, r.CDPRODUTO, p.NMPRODUTO, r.NRPRODITEMORCAOP, " +
                               monthList("r.VRORCAMENTO") +
                               " FROM PRODITEMORCAOP r JOIN PRODUTO p ON p.CDPRODUTO = r.CDPRODUTO WHERE "
                               "r.NRANOORCAOP = '2026' AND r.CDVERSORCAOP = 1 AND r.CDFILIAL = '0001' AND "
                               "r.CDDESPPREV = '001' ORDER BY p.CDARVPROD";
    stepOrThrow(db_, sqlite3_prepare_v2(db_, select.c_str(), -1, &st_, nullptr), "prepare");
  }
  ~RawLoop() {
    sqlite3_finalize(st_);
    sqlite3_close(db_);
  }
  RawLoop(const RawLoop&) = delete;
  RawLoop& operator=(const RawLoop&) = delete;
  // Builds the rows with the same helpers as the server above, but leaves the field list empty,
  // adds no totals and does not close the brackets. The text is a measure of the work, not a reply
  // that could be parsed.
  std::size_t run() {
    // These cells repeat the key fixed in the query, so the two must be changed together.
    const std::string shared = ",\"001\",1.0,\"2026\",\"0001\",\"1\",";
    std::string out = "[0,\"\",[{\"packet\":{\"fields\":[],\"rows\":[";
    bool first = true;
    while (sqlite3_step(st_) == SQLITE_ROW) {
      out += first ? "[" : ",[";
      first = false;
      appendText(out, sqlite3_column_text(st_, 0), sqlite3_column_bytes(st_, 0));
      out += shared;
      appendNumber(out, sqlite3_column_double(st_, 3));
      out.push_back(',');
      appendText(out, sqlite3_column_text(st_, 1), sqlite3_column_bytes(st_, 1));
      out.push_back(',');
      appendText(out, sqlite3_column_text(st_, 2), sqlite3_column_bytes(st_, 2));
      for (int c = 4; c < 16; ++c) {
        out.push_back(',');
        appendNumber(out, sqlite3_column_double(st_, c));
      }
      out.push_back(']');
    }
    sqlite3_reset(st_);
    return out.size();
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
};

struct Times {
  std::vector<double> ms;
  double best() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
  double median() const { return percentile(ms, 0.5); }
};

double msSince(Clock::time_point t0) { return seconds(t0, Clock::now()) * 1e3; }

// The order of the locals matters: they are destroyed in reverse, so the raw client goes before
// the raw server, whose destructor waits for its connection to end.
void benchLoadOf(int products, int rounds) {
  const std::string path = benchdb::CachedLoadDatabase(products, kPassword);
  Server srv(server::DatabaseUrl::parse("sqlite:" + path), 4);
  RawLoadServer users(path);
  RawLoop loop(path);
  Client c(srv.port());
  c.login("0042");
  bench::LineClient raw(users.port(), 120);
  if (!raw.ok()) throw std::runtime_error("connect to the raw server");
  // The same line to both, so that the replies (their ids too) are the same
  // bytes; the first round of each warms the page caches.
  const std::string line = c.request("GetProdDesp", prodDesp("0001"));
  const std::string served = c.roundTrip(line), written = raw.roundTrip(line);
  if (served != written) {
    std::size_t at = 0;
    while (at < served.size() && at < written.size() && served[at] == written[at]) ++at;
    // Shows up to 80 bytes of each reply, starting 40 before the first difference. The test on 40
    // keeps the unsigned subtraction from wrapping when the difference is near the start.
    throw std::runtime_error("the raw server's reply differs from the server's at byte " + std::to_string(at) +
                             ": ..." + served.substr(at > 40 ? at - 40 : 0, 80) + " against ..." +
                             written.substr(at > 40 ? at - 40 : 0, 80));
  }
  // An untimed run, so that the loop too starts its measured rounds warm.
  loop.run();
  Times call, user, plain, first, userFirst;
  for (int r = 0; r < rounds; ++r) {
    // Alternating: each side goes first in every other round.
    for (int side = 0; side < 2; ++side) {
      // In even rounds side 0 is the server, in odd rounds the raw server, so neither always
      // profits from running second.
      if ((side == 0) == (r % 2 == 0)) {
        const auto t0 = Clock::now();
        // Only the length is compared here, as this check falls inside the timed span; the full
        // comparison was made once above.
        if (c.roundTrip(line).size() != served.size()) throw std::runtime_error("the server's reply changed");
        call.ms.push_back(msSince(t0));
        first.ms.push_back(seconds(t0, c.firstByte()) * 1e3);
      } else {
        const auto t0 = Clock::now();
        if (raw.roundTrip(line).size() != served.size()) throw std::runtime_error("the raw reply changed");
        user.ms.push_back(msSince(t0));
        userFirst.ms.push_back(seconds(t0, raw.firstByte()) * 1e3);
      }
    }
    const auto t0 = Clock::now();
    loop.run();
    plain.ms.push_back(msSince(t0));
  }
  std::printf("4. GetProdDesp of %d products (%zu bytes, the same bytes from both servers), %d rounds alternating\n",
              products, served.size() + 1, rounds);
  std::printf(
      "   8 read-only connections over ranges of tree codes, parts sent in order: best %.2f ms, median %.2f ms "
      "(first byte %.2f ms)\n",
      user.best(), user.median(), userFirst.median());
  std::printf(
      "   the server, call to the reply's last byte:                       best %.2f ms, median %.2f ms "
      "(first byte %.2f ms)\n",
      call.best(), call.median(), first.median());
  // The server's time divided by the baseline's, so below 1 the server is faster: 12 ms against 10
  // ms prints 1.20x.
  std::printf("   ratio to the 8 connections: best %.2fx, median %.2fx (target <= 1.2x)\n", call.best() / user.best(),
              call.median() / user.median());
  std::printf("   earlier baseline, one raw sqlite3_step loop to text without a send: median %.2f ms, ratio %.2fx\n",
              plain.median(), call.median() / plain.median());
}

}  // namespace

void benchLoads(const std::vector<int>& sizes, bool quick) {
  for (const int products : sizes) {
    // Larger loads take longer per round and get fewer of them: 10,000 products run 30 rounds,
    // 100,000 run 12 and 1,000,000 run 5, or 5, 3 and 2 when quick.
    const int rounds = products >= 1000000  ? (quick ? 2 : 5)
                       : products >= 100000 ? (quick ? 3 : 12)
                                            : (quick ? 5 : 30);
    benchLoadOf(products, rounds);
  }
}

}  // namespace server_bench
