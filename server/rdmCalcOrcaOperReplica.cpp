// rdmCalcOrcaOper: the replication of one budget item's rows to other
// branches, or their deletion there (setReplica).

#include <algorithm>
#include <set>

#include "server/Audit.h"
#include "server/CodeText.h"
#include "server/ProductRowsSql.h"
#include "server/Refusal.h"
#include "server/Transaction.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

namespace sql = product_rows_sql;
using Variant = platform::data::Variant;

// About the pages a copy of 2,000 rows to 1,000 branches writes.
constexpr std::size_t kReplicaCacheBytes = std::size_t{512} << 20;

// On PostgreSQL the rows are copied in statements of this many branches:
// a statement's foreign-key checks wait in a queue, one per row, until the
// statement ends, and a queue of 2 million rows made each row of a
// 1,000-branch copy about 15% slower.
constexpr std::size_t kBranchesPerCopy = 100;

std::vector<std::string> rdmCalcOrcaOper::replicaDestinations(const std::string& origin, const std::string& list,
                                                              bool replicate) {
  std::vector<std::string> dest;
  if (code_text::trim(list) == "T") {
    auto rs =
        db_.query("SELECT CDFILIAL FROM OPERADORFILIAL WHERE CDOPERADOR = ? AND CDFILIAL <> ? ORDER BY CDFILIAL",
                  {operator_, origin});
    for (const auto& r : rs.rows) dest.push_back(r[0].toString());
    return dest;
  }
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string code = normaliseBranch(list.substr(start, comma - start));
    start = comma + 1;
    if (code.empty()) continue;
    // Copying the origin onto itself would first delete what it copies.
    if (replicate && code == origin) continue;
    if (!seen.insert(code).second) continue;
    if (!branchExists(code)) throw Refusal{kRefused, "Filial " + code + " não cadastrada."};
    if (!hasRight(code))
      throw Refusal{kDenied,
                    "Acesso negado: o operador " + operator_ + " não tem direito sobre a filial " + code + "."};
    dest.push_back(code);
  }
  if (dest.empty() && seen.empty()) throw Refusal{kRefused, "Lista de filiais de destino vazia."};
  return dest;
}

Variant rdmCalcOrcaOper::setReplica(const ReplicaArgs& args) {
  const std::string& origin = args.origin;
  const bool replicate = args.replicate;
  // A copy to many branches dirties more pages than the usual cache holds.
  BulkCacheScope bulk(db_, kReplicaCacheBytes);
  return inTransaction(db_, [&]() -> Variant {
    if (replicate) {
      if (origin.empty() || !branchExists(origin)) return Variant("ORIGEM_VAZIA");
      requireBranchAccess(origin);
    }
    const std::vector<std::string> dest = replicaDestinations(origin, args.list, replicate);
    const SqlParams originKey = {args.year, args.version, origin, args.expense};
    if (replicate && db_.query(sql::anyRow(), originKey).empty()) return Variant("ORIGEM_VAZIA");
    if (dest.empty()) return Variant(replicate ? "REP_OK" : "DEL_OK");

    SqlParams destKey = {args.year, args.version, args.expense};
    for (const auto& d : dest) destKey.emplace_back(d);

    auto closed = db_.query("SELECT CDFILIAL, IDITEMORCAMENTO FROM ITEMORCAMENTO WHERE " +
                                sql::destinationsWhere(dest.size()) + " ORDER BY CDFILIAL" + db_.forUpdate(),
                            destKey);
    std::string closedList;
    int closedCount = 0;
    for (const auto& r : closed.rows) {
      const std::string s = r[1].toString();
      if (s == "E" || s == "A") {
        closedList += (closedList.empty() ? "" : ", ") + r[0].toString();
        ++closedCount;
      }
    }
    if (closedCount > 0)
      throw Refusal{kRefused, std::string("Item de orçamento encerrado ") +
                                  (closedCount == 1 ? "na filial " : "nas filiais ") + closedList + ": " +
                                  (replicate ? "réplica" : "exclusão") + " não permitida."};
    requireLatestVersion(args.year, args.version);

    const std::int64_t removed = db_.execute(sql::deleteDestinationRows(dest.size()), destKey);
    // One audit record for the operation, with its counts.
    std::string branches;
    for (const auto& d : dest) branches += (branches.empty() ? "" : ",") + d;
    auto record = [&](std::int64_t copied) {
      audit::write(db_, audit::Record{operator_, "setReplica",
                                      BudgetItemKey{args.year, args.version, origin, args.expense}, "", std::nullopt,
                                      std::nullopt,
                                      std::string(replicate ? "REPLICAR" : "DELETAR") + " filiais " + branches +
                                          ": " + std::to_string(removed) + " linhas excluídas, " +
                                          std::to_string(copied) + " copiadas"});
    };
    if (!replicate) {
      db_.execute(sql::destinationZeroTotals(dest.size()), destKey);
      record(0);
      return Variant("DEL_OK");
    }

    // Open items where the destinations have none, then the origin's rows.
    auto copyParams = [&](std::size_t from, std::size_t count) {
      SqlParams p(dest.begin() + static_cast<std::ptrdiff_t>(from),
                  dest.begin() + static_cast<std::ptrdiff_t>(from + count));
      p.insert(p.end(), originKey.begin(), originKey.end());
      return p;
    };
    db_.execute(sql::createDestinationItems(dest.size()), copyParams(0, dest.size()));
    // A copy that more than doubles the table goes faster into the rows'
    // key alone, the product index built once after it in key order. On
    // SQLite only: its schema changes belong to the transaction (readers keep
    // the schema of their snapshot) and its write lock is held anyway.
    bool rebuild = false;
    if (db_.dialect() == Dialect::Sqlite) {
      const std::int64_t copies =
          db_.query("SELECT COUNT(*) FROM PRODITEMORCAOP WHERE " + sql::itemWhere(), originKey).rows[0][0].toInt() *
          static_cast<std::int64_t>(dest.size());
      rebuild = copies > db_.query(sql::countRowsUpTo(), {copies + 1}).rows[0][0].toInt() &&
                !db_.query(sql::productIndexIsStandard(), {sql::productIndex()}).empty();
      if (rebuild) db_.execute(sql::dropProductIndex());
    }
    const std::size_t step = db_.dialect() == Dialect::Postgres ? kBranchesPerCopy : dest.size();
    std::int64_t copied = 0;
    for (std::size_t from = 0; from < dest.size(); from += step) {
      const std::size_t count = std::min(step, dest.size() - from);
      copied += db_.execute(sql::copyRows(count), copyParams(from, count));
    }
    record(copied);
    if (rebuild) db_.execute(sql::productIndex());
    // The copies' totals are the origin's: their rows are the same.
    SqlParams totalsParams = originKey;
    totalsParams.insert(totalsParams.end(), destKey.begin(), destKey.end());
    db_.execute(sql::copiedTotals(dest.size()), totalsParams);
    return Variant("REP_OK");
  });
}

}  // namespace server
