// brv-admin's check: every budget item's stored monthly totals against the
// sums of its product rows, found by one grouped query; --repair makes them
// the sums again in one transaction, with one audit record.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "admin/AdminArgs.h"
#include "admin/DataTransfer.h"
#include "server/ProductRowsSql.h"
#include "server/Schema.h"
#include "server/Transaction.h"

namespace admin::command_line {

using platform::data::Variant;
using server::Database;
using server::SqlParams;
using server::schema::kMonths;

namespace {

namespace sql = server::product_rows_sql;

// A month whose stored total is not the sum of the item's rows.
struct MonthDifference {
  int month;
  double stored, sum;
};

struct ItemDifference {
  SqlParams key;  // year, version, branch, expense
  std::vector<MonthDifference> months;
};

// Totals are kept in whole cents (each row's month counted as ROUND(value *
// 100), the sum divided by 100), by the same rule on every write path, so a
// total that holds is the very double its rows add up to: any difference
// is one.
bool differs(double stored, double sum) { return stored != sum; }

std::vector<ItemDifference> findDifferences(Database& db) {
  std::vector<ItemDifference> found;
  for (const auto& r : db.query(sql::totalsAgainstRows()).rows) {
    ItemDifference item{{r[0], r[1], r[2], r[3]}, {}};
    for (int m = 0; m < 12; ++m) {
      const double stored = r[4 + m].toFloat(), sum = r[16 + m].toFloat();
      if (differs(stored, sum)) item.months.push_back({m, stored, sum});
    }
    if (!item.months.empty()) found.push_back(std::move(item));
  }
  return found;
}

// "1 total", "2 totals".
std::string counted(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string keyText(const ItemDifference& d) {
  return d.key[0].toString() + "/" + std::to_string(d.key[1].toInt()) + "/" + d.key[2].toString() + "/" +
         d.key[3].toString();
}

// The two values in cents, or as stored when their cents are alike.
std::pair<std::string, std::string> shown(const MonthDifference& m) {
  const double a = std::round(m.stored * 100) / 100, b = std::round(m.sum * 100) / 100;
  if (a != b) return {formatNumber(a, Numbers::Plain), formatNumber(b, Numbers::Plain)};
  return {formatNumber(m.stored, Numbers::Plain), formatNumber(m.sum, Numbers::Plain)};
}

// The items' totals made the sums of their rows. On PostgreSQL each item
// is locked first, so that the sums are read once the savers holding it
// have committed (a statement waiting for the lock would sum what it saw
// before); SQLite's writing transaction already excludes them.
void mend(Database& db, const std::vector<ItemDifference>& found) {
  constexpr std::size_t kPerBatch = 500;
  const std::string lock = "SELECT 1 FROM ITEMORCAMENTO WHERE " + sql::itemWhere() + db.forUpdate();
  const std::string mendItem = sql::totalsFromRows() + " WHERE " + sql::itemWhere();
  for (std::size_t at = 0; at < found.size(); at += kPerBatch) {
    const std::size_t end = std::min(found.size(), at + kPerBatch);
    std::vector<Database::Statement> locks, updates;
    for (std::size_t i = at; i < end; ++i) {
      const SqlParams& k = found[i].key;
      locks.push_back({lock, k});
      updates.push_back({mendItem, k});
    }
    if (db.dialect() == server::Dialect::Postgres) db.batch(locks);
    db.batch(updates);
  }
}

// The audit's detail: the counts and the first items, each month as
// stored -> summed.
std::string auditDetail(const std::vector<ItemDifference>& found, std::size_t months) {
  constexpr std::size_t kItemsNamed = 20;
  std::string d = counted(months, "total") + " of " + counted(found.size(), "budget item") + " mended:";
  for (std::size_t i = 0; i < found.size() && i < kItemsNamed; ++i) {
    d += (i ? "; " : " ") + keyText(found[i]);
    for (const auto& m : found[i].months) {
      const auto [stored, sum] = shown(m);
      d += std::string(" ") + kMonths[m.month] + " " + stored + "->" + sum;
    }
  }
  if (found.size() > kItemsNamed) d += "; and " + std::to_string(found.size() - kItemsNamed) + " more";
  return d;
}

}  // namespace

int cmdCheck(Database& db, const std::vector<std::string>& raw, Io& io) {
  const std::string c = "check";
  Args a = parseArgs(raw, 1, c, {}, {"--repair"});
  expectPositional(a, 0, c, "no positional argument");
  const bool repair = a.flags.count("--repair") > 0;
  std::vector<ItemDifference> found;
  std::size_t months = 0;
  auto look = [&] {
    found = findDifferences(db);
    months = 0;
    for (const auto& f : found) months += f.months.size();
  };
  if (repair) {
    server::inTransaction(db, [&] {
      look();
      if (found.empty()) return;
      mend(db, found);
      auditAdmin(db, io, "check repair", auditDetail(found, months));
    });
  } else {
    look();
  }
  const std::int64_t items = db.query("SELECT COUNT(*) FROM ITEMORCAMENTO").rows.at(0).at(0).toInt();
  for (const auto& f : found)
    for (const auto& m : f.months) {
      const auto [stored, sum] = shown(m);
      io.out << "item " << keyText(f) << "  " << kMonths[m.month] << "  stored " << stored << "  sum of its rows "
             << sum << (repair ? "  mended" : "") << "\n";
    }
  if (found.empty()) {
    io.out << "the totals of " << counted(static_cast<std::size_t>(items), "budget item")
           << " are the sums of their rows\n";
    return 0;
  }
  if (repair) {
    io.out << counted(months, "total") << " of " << counted(found.size(), "budget item")
           << " mended: now the sums of their rows\n";
    return 0;
  }
  io.out << counted(months, "differing total") << " in " << found.size() << " of "
         << counted(static_cast<std::size_t>(items), "budget item") << "; brv-admin check --repair mends them\n";
  return 1;
}

}  // namespace admin::command_line
