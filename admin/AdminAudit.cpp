// brv-admin's audit command: the records listed by filters (as text or
// CSV), or the old ones pruned.

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "admin/AdminArgs.h"
#include "admin/Csv.h"
#include "admin/DataTransfer.h"
#include "server/Audit.h"
#include "server/Schema.h"
#include "server/Transaction.h"

namespace admin::command_line {

using platform::data::Variant;
using server::Database;
using server::SqlParams;

namespace {

using Row = std::vector<Variant>;

// Tests the shape only, ten characters with hyphens at positions 4 and 7, so 2023-02-30 passes
// here. Whether the day exists is tested in dayOf.
bool isDate(const std::string& s) {
  return s.size() == 10 && s[4] == '-' && s[7] == '-' && s.find_first_not_of("0123456789-") == std::string::npos;
}

// An ISO date (checked by isDate) as a day.
std::chrono::sys_days dayOf(const std::string& iso) {
  using namespace std::chrono;
  year_month_day d{year(std::stoi(iso.substr(0, 4))), month(static_cast<unsigned>(std::stoi(iso.substr(5, 2)))),
                   day(static_cast<unsigned>(std::stoi(iso.substr(8, 2))))};
  // Without this check the conversion below would roll an impossible day over: 2023-02-30 would
  // become 2023-03-02, and a prune would work from a date nobody typed.
  if (!d.ok()) throw UsageError("no such date " + iso, "audit");
  return sys_days(d);
}

// Zero padding keeps the result in the YYYY-MM-DD shape that isDate accepts, so it can stand
// beside typed dates in a query or a message.
std::string isoOf(std::chrono::sys_days d) {
  const std::chrono::year_month_day n{d};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(n.year()), static_cast<unsigned>(n.month()),
                static_cast<unsigned>(n.day()));
  return buf;
}

// The day after an ISO date, as text.
std::string nextDay(const std::string& iso) { return isoOf(dayOf(iso) + std::chrono::days(1)); }

// Removes the records older than `before`, when that date lies at least the
// kept days before today; leaves a record of the prune in the same
// transaction.
int pruneAudit(Database& db, const Args& a, Io& io) {
  const std::string c = "audit";
  const std::string d = a.one("--prune-before", c);
  if (!isDate(d)) throw UsageError("--prune-before YYYY-MM-DD", c);
  const std::chrono::sys_days before = dayOf(d);
  int keep = kAuditKeepDays;
  if (a.has("--keep-days")) {
    const std::string k = a.one("--keep-days", c);
    constexpr int kMost = 36600;
    // The order of the tests matters: std::stoi runs only on one to five digits, so it can neither
    // fail to parse nor overflow. 0 and 36601 get through to the range tests and are refused
    // there.
    if (k.empty() || k.size() > 5 || k.find_first_not_of("0123456789") != std::string::npos || std::stoi(k) < 1 ||
        std::stoi(k) > kMost)
      throw UsageError("--keep-days N takes whole days from 1 to " + std::to_string(kMost) +
                           " (today's records are always kept)",
                       c);
    keep = std::stoi(k);
  }
  const std::chrono::sys_days today =
      io.today ? io.today() : std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  // With 365 days kept and today 2025-03-10, the latest date accepted is 2024-03-10. That date
  // itself passes, and since the delete below is strict, records of 2024-03-10 stay.
  const std::chrono::sys_days latest = today - std::chrono::days(keep);
  if (before > latest)
    throw Refused("--prune-before " + d + " refused: the audit keeps the last " + std::to_string(keep) +
                  " days (--keep-days), so the date can be " + isoOf(latest) + " at the latest; nothing removed");
  std::int64_t n = 0;
  // The delete comes first because its row count goes into the audit record. The count lives
  // outside the lambda so that it can be printed once the transaction is over.
  server::inTransaction(db, [&] {
    n = db.execute("DELETE FROM AUDITORIA WHERE DTAUDITORIA < ?", {d});
    auditAdmin(db, io, "audit prune",
               "records before " + d + ": " + std::to_string(n) + " removed (" + std::to_string(keep) +
                   " days kept)");
  });
  io.out << n << " audit records removed\n";
  return 0;
}

// The WHERE clause of the listing's filters and its parameters.
struct AuditFilter {
  std::string where;
  SqlParams params;

  // The first condition opens the clause with WHERE and later ones join with AND. Each condition
  // must hold exactly one "?", because parameters are matched to placeholders by position.
  void add(const std::string& condition, Variant value) {
    where += std::string(where.empty() ? " WHERE " : " AND ") + condition;
    params.push_back(std::move(value));
  }
};

// Column names come from the literals here and typed values go in as parameters, so no user text
// enters the SQL. With no filter given the clause stays empty and every record is listed.
AuditFilter auditFilter(const Args& a, const std::string& c) {
  AuditFilter filter;
  auto add = [&](const char* option, const char* column) {
    if (!a.has(option)) return;
    const std::string v = a.one(option, c);
    if (std::string(column) != "CDVERSORCAOP") return filter.add(std::string(column) + " = ?", v);
    // The version is the one filter bound as an integer; at most nine digits keeps the conversion
    // in range.
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9)
      throw UsageError("--version N", c);
    filter.add(std::string(column) + " = ?", static_cast<std::int64_t>(std::stoll(v)));
  };
  add("--year", "NRANOORCAOP");
  add("--version", "CDVERSORCAOP");
  add("--branch", "CDFILIAL");
  add("--expense", "CDDESPPREV");
  add("--product", "CDPRODUTO");
  add("--operator", "CDOPERADOR");
  for (const char* o : {"--from", "--to"}) {
    if (!a.has(o)) continue;
    const std::string d = a.one(o, c);
    if (!isDate(d)) throw UsageError(std::string(o) + " YYYY-MM-DD", c);
    const bool from = std::string(o) == "--from";
    // The end date is inclusive for the user: --to 2024-12-31 becomes "< 2025-01-01", so a record
    // stamped with a time of day on the last day still matches.
    filter.add(from ? "DTAUDITORIA >= ?" : "DTAUDITORIA < ?", from ? d : nextDay(d));
  }
  return filter;
}

// The order is a contract with monthsChanged and recordLine, which read by index: 0 to 7 identify
// the record, 8 to 19 are the months before, 20 to 31 the months after, 32 the detail. A column
// added or moved here means changing those indexes too.
std::string auditColumns() {
  std::string cols = "DTAUDITORIA, CDOPERADOR, NMMETODO, NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO";
  for (const char* prefix : {"VRANTES", "VRDEPOIS"})
    for (const char* m : server::schema::kMonths) cols += std::string(", ") + prefix + m;
  return cols + ", DSDETALHE";
}

std::string text(const Variant& v) {
  if (v.isNull()) return std::string();
  if (v.type() == Variant::Type::Integer) return std::to_string(v.toInt());
  if (v.type() == Variant::Type::Float) return formatNumber(v.toFloat(), Numbers::Plain);
  return v.toString();
}

// The header is split out of the same column list the query used, so names and values cannot drift
// apart.
void writeCsv(const std::string& cols, const std::vector<Row>& rows, std::ostream& out) {
  std::vector<csv::Cell> header;
  std::stringstream names(cols);
  for (std::string n; std::getline(names, n, ',');) header.push_back(n.substr(n.find_first_not_of(' ')));
  out << csv::line(header);
  for (const auto& r : rows) {
    std::vector<csv::Cell> f;
    for (const auto& v : r) {
      const bool number = v.type() == Variant::Type::Integer || v.type() == Variant::Type::Float;
      f.push_back(number ? csv::Cell::number(text(v)) : csv::Cell(text(v)));
    }
    out << csv::line(f);
  }
}

// The months a record changed, " JAN 1->2 ...", and what became of its row.
std::string monthsChanged(const Row& r) {
  // The first month of each group stands for the whole row: null there means the row did not exist
  // on that side. Null on both sides marks a record with no monthly values, such as one that has
  // only a detail.
  const bool hadRow = !r[8].isNull(), hasRow = !r[20].isNull();
  if (!hadRow && !hasRow) return "";
  std::string months;
  for (int m = 0; m < 12; ++m) {
    // Values are compared as printed, and a missing side prints as "-", so a created or deleted
    // row lists all twelve months.
    const std::string before = hadRow ? text(r[8 + m]) : "-", after = hasRow ? text(r[20 + m]) : "-";
    if (before != after) months += std::string(" ") + server::schema::kMonths[m] + " " + before + "->" + after;
  }
  std::string line = months.empty() ? "  unchanged" : " " + months;
  if (!hasRow) line += "  (row deleted)";
  if (!hadRow) line += "  (row created)";
  return line;
}

std::string recordLine(const Row& r) {
  std::string line = text(r[0]) + "  " + text(r[1]) + "  " + text(r[2]);
  if (!r[3].isNull()) line += "  item " + text(r[3]) + "/" + text(r[4]) + "/" + text(r[5]) + "/" + text(r[6]);
  if (!r[7].isNull()) line += "  product " + text(r[7]);
  line += monthsChanged(r);
  if (!r[32].isNull()) line += "  " + text(r[32]);
  return line;
}

}  // namespace

int cmdAudit(Database& db, const std::vector<std::string>& raw, Io& io) {
  const std::string c = "audit";
  Args a = parseArgs(raw, 1, c,
                     {"--year", "--version", "--branch", "--expense", "--product", "--operator", "--from", "--to",
                      "--prune-before", "--keep-days"},
                     {"--csv"});
  expectPositional(a, 0, c, "no positional argument");
  if (a.has("--prune-before")) return pruneAudit(db, a, io);
  // Reached only when no prune was asked for, so --keep-days has nothing to act on.
  if (a.has("--keep-days")) throw UsageError("--keep-days goes with --prune-before", c);
  const AuditFilter filter = auditFilter(a, c);
  const std::string cols = auditColumns();
  auto rs = db.query("SELECT " + cols + " FROM AUDITORIA" + filter.where + " ORDER BY NRAUDITORIA", filter.params);
  if (a.flags.count("--csv") > 0) {
    writeCsv(cols, rs.rows, io.out);
    return 0;
  }
  for (const auto& r : rs.rows) io.out << recordLine(r) << "\n";
  return 0;
}

}  // namespace admin::command_line
