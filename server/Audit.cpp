/*
 * Writes audit records as rows of AUDITORIA through one prepared text of SQL with positional
 * parameters. The column list in insertStatement and the order in which write appends its values
 * must match one for one, so a new column means a change in both. Parts that a record lacks still
 * fill their places with empty values.
 */
#include "server/Audit.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "server/Schema.h"

namespace server::audit {

namespace {

const std::string& insertStatement() {
  // Built on the first call and shared from then on; the initialisation of a local static is
  // thread-safe.
  static const std::string sql = [] {
    std::string cols =
        "DTAUDITORIA, CDOPERADOR, NMMETODO, NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO";
    std::string marks = "?, ?, ?, ?, ?, ?, ?, ?";
    // All the months before come first, then all the months after, the order in which write
    // appends them.
    for (const char* prefix : {"VRANTES", "VRDEPOIS"})
      for (const char* m : schema::kMonths) {
        cols += std::string(", ") + prefix + m;
        marks += ", ?";
      }
    return "INSERT INTO AUDITORIA (" + cols + ", DSDETALHE) VALUES (" + marks + ", ?)";
  }();
  return sql;
}

using platform::data::Variant;

}  // namespace

std::string now() { return timeText(std::chrono::system_clock::now()); }

std::string timeText(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  // Only the part below a second, as secs carries the rest: 5123 ms since the epoch gives 123.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

void write(Database& db, const Record& r) {
  SqlParams p;
  // 8 leading values, 2 times 12 months and the detail make 33.
  p.reserve(33);
  p.emplace_back(now());
  p.emplace_back(r.operatorCode);
  p.emplace_back(r.method);
  if (r.item) {
    p.emplace_back(r.item->year);
    p.emplace_back(r.item->version);
    p.emplace_back(r.item->branch);
    p.emplace_back(r.item->expense);
  } else {
    // Year, version, branch and expense stay empty, so the values after them keep their positions.
    p.insert(p.end(), 4, Variant());
  }
  auto text = [&](const std::string& s) {
    if (s.empty()) p.emplace_back();
    else p.emplace_back(s);
  };
  text(r.product);
  for (const auto* months : {&r.before, &r.after})
    for (int m = 0; m < 12; ++m) {
      // An absent set of months gives 12 empty values, distinct from 12 zeros.
      if (*months) p.emplace_back((**months)[m]);
      else p.emplace_back();
    }
  text(r.detail);
  db.execute(insertStatement(), p);
}

void writeRow(Database& db, const std::string& operatorCode, const std::string& method, const BudgetItemKey& key,
              const std::string& product, const std::optional<Months>& before, const std::optional<Months>& after) {
  write(db, Record{operatorCode, method, key, product, before, after, ""});
}

}  // namespace server::audit
