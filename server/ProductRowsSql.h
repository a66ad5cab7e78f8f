#pragma once
// ProductRowsSql: the statements on product budget rows (PRODITEMORCAOP) and
// on the monthly totals of their items (ITEMORCAMENTO.VRTOTALJAN..DEZ), in
// one place, their month columns built from schema::kMonths. Only the shape
// of a statement comes from its caller (which months, how many branches):
// every value travels as a parameter.
//
// "Item key" parameters are, in order: year, version, branch, expense.

#include <cstddef>
#include <string>
#include <vector>

namespace server::product_rows_sql {

// "VRORCAMENTOJAN, ..., VRORCAMENTODEZ" for prefix "VRORCAMENTO"; with an
// alias "r.": "r.VRORCAMENTOJAN, ...".
std::string monthColumns(const std::string& prefix, const std::string& alias = "");

// The condition on one item's key columns (4 parameters: the item key).
const std::string& itemWhere();

// "UPDATE ITEMORCAMENTO SET VRTOTALJAN = <sum of the item's VRORCAMENTOJAN>,
// ..." for all twelve months: the one statement that makes an item's stored
// totals the sums of its product rows (0 without rows). The caller appends
// " WHERE ..." on ITEMORCAMENTO's columns, or nothing for every item. Every
// write of product rows runs it for the items it touched, in its transaction.
const std::string& totalsFromRows();
// totalsFromRows() of one item (the item key, twice).
const std::string& totalsOfItem();
// totalsOfItem() that fails (its state may not be null) for a closed item,
// so that a commit sent behind it in the same round trip does not run.
const std::string& totalsOfOpenItem();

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
// totalsFromRows() of the destination items (destinationsWhere's parameters).
std::string destinationTotals(std::size_t branches);
// The destination items' totals := the sums of the origin item's rows, which
// are the sums of their copies: the origin's item key, then
// destinationsWhere's parameters.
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
