#pragma once
// ProductRowsSql: the statements on product budget rows (PRODITEMORCAOP) and
// on the monthly totals of their items (ITEMORCAMENTO.VRTOTALJAN..DEZ), in
// one place, their month columns built from schema::kMonths. Only the shape
// of a statement comes from its caller (which months, how many branches):
// every value travels as a parameter.
//
// "Item key" parameters are, in order: year, version, branch, expense.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/Database.h"

namespace server::product_rows_sql {

// "VRORCAMENTOJAN, ..., VRORCAMENTODEZ" for prefix "VRORCAMENTO"; with an
// alias "r.": "r.VRORCAMENTOJAN, ...".
std::string monthColumns(const std::string& prefix, const std::string& alias = "");

// The condition on one item's key columns (4 parameters: the item key).
const std::string& itemWhere();

// Totals are kept in whole cents: a month's total is the sum of its rows,
// each counted as ROUND(value * 100) (the engine's ROUND), divided by 100,
// and stored as the double nearest to that. The writes of rows keep it by
// difference (addToTotals); only whole-item rebuilds sum the rows again.

// "UPDATE ITEMORCAMENTO SET (VRTOTALJAN, ...) = (<the sums of the item's
// rows in cents> / 100)" for all twelve months (0 without rows): for
// imports and repairs, never for a save. The caller appends " WHERE ..." on
// ITEMORCAMENTO's columns, or nothing for every item.
const std::string& totalsFromRows();
// Every item, in key order: its key, its twelve stored totals, then the
// twelve totals its rows add up to by the rule above (0 without rows). The
// two are equal doubles wherever the rule holds.
const std::string& totalsAgainstRows();
// The item's totals moved by twelve differences in whole cents (new - old,
// as centsAsSummed counts them), then the item key.
const std::string& addToTotals();
// addToTotals() that fails (its state may not be null) for a closed item,
// so that a commit sent behind it in the same round trip does not run.
const std::string& addToOpenTotals();
// The item's totals := 0 (the item key): once its rows are all 0 or gone.
const std::string& zeroTotals();
// What ROUND(value * 100) gives on `dialect`: the cents a row's month
// counts for in its item's total.
std::int64_t centsAsSummed(double value, Dialect dialect);

// --- one item's rows (the item key) ----------------------------------------

// 1 when the item has a row.
const std::string& anyRow();
// The highest product number of the item, 0 without rows.
const std::string& maxProductNumber();
// Every row of the item.
const std::string& deleteRows();
// CDPRODUTO and the twelve month values of every row.
const std::string& storedRows();
// For the load: CDARVPROD, CDPRODUTO, NMPRODUTO, NRPRODITEMORCAOP and the
// twelve month values, in tree order.
const std::string& loadRows();
// The same rows (SQLite only), read in the order of PRODUTO's CDARVPROD
// index, each looked up by its key: no sort before the first row, but one
// lookup per product of the table. For an item that holds most products.
const std::string& loadRowsByTreeIndex();
// The same, only the products whose tree code is `from` or after (a
// parameter after the item's key) and below the next parameter, each bound
// when asked for: one of the parts of a load read at once.
const std::string& loadRowsByTreeIndexFrom(bool from, bool below);
// The tree code of the product at the given offset in tree order (none
// past the end): where a part of the products begins.
const std::string& treeCodeAt();
// The item's rows, and PRODUTO's when the item holds kLargeLoad or more
// (else 0): for the choice between the two.
inline constexpr int kLargeLoad = 5000;
const std::string& loadCounts();
// One zero row for every product linked to the expense type that the item
// does not hold yet, numbered after `base`. Parameters: year, version,
// branch, base, expense, year, version, branch.
const std::string& insertZeroRows();

// --- one row (the item key, then CDPRODUTO) ---------------------------------

// 1 when the row exists.
const std::string& rowExists();
// Its twelve month values.
const std::string& rowMonths();
// Sets the months `months` (indexes into kMonths; not empty): their new
// values first, then the row key.
std::string updateMonths(const std::vector<int>& months);

// The statements of a change set whose packet holds the months `months`
// (and NRPRODITEMORCAOP when `withNumber`). Each applies to a row only where
// it still holds the old values; parameters: for `update` the new values of
// the months, then for all three the row key, the old values of the months
// and the old product number. `update` and `remove` return the twelve month
// values of the row they changed, as stored after the update or before the
// delete: no row when it was no longer as read.
struct ChangeStatements {
  std::string update;  // empty when `months` is
  std::string remove;
  std::string check;  // 1 when the row is still as it was read
};
ChangeStatements changeStatements(const std::vector<int>& months, bool withNumber);

// --- replication: one year, version and expense, `branches` destinations ----

// The condition on the destination items' columns: year, version, expense,
// then the branches.
std::string destinationsWhere(std::size_t branches);
// The rows of the destination items (destinationsWhere's parameters).
std::string deleteDestinationRows(std::size_t branches);
// The destination items' totals := 0, once their rows are gone
// (destinationsWhere's parameters).
std::string destinationZeroTotals(std::size_t branches);
// The destination items' totals := the origin item's stored totals, which
// are those of its copies: the origin's item key, then destinationsWhere's
// parameters.
std::string copiedTotals(std::size_t branches);
// An open item ("D") for each destination branch that has none, numbered
// after the branch's last item of the version: the branches, then the
// origin's item key.
std::string createDestinationItems(std::size_t branches);
// Copies the origin item's rows to each destination branch: the branches,
// then the origin's item key.
std::string copyRows(std::size_t branches);

// --- the product index of the rows (SQLite) ----------------------------------

// How many rows the table holds, counted up to the parameter: a small count
// costs little however large the table.
const std::string& countRowsUpTo();
// 1 when the index stands as productIndex() creates it.
const std::string& productIndexIsStandard();
const std::string& dropProductIndex();
const std::string& productIndex();

}  // namespace server::product_rows_sql
