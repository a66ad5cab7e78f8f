/*
 * Builds the text of the SQL statements; nothing here runs one. Texts of fixed shape are
 * function-local statics, built on the first call and returned by reference, while those that
 * depend on a month list or a branch count are built anew on each call. Small fragments (the item
 * key condition, the month lists, the cents arithmetic) are shared, so the order of their
 * placeholders is the order in which a caller must bind. The rounding in centsAsSummed,
 * centsOfRows and addToTotalsSetting has to agree: change one and totals moved by differences
 * drift from totals summed again.
 */
#include "server/ProductRowsSql.h"

#include <cmath>

#include "server/Schema.h"

namespace server::product_rows_sql {

using schema::kMonths;

namespace {

// "?,?,?" for n values.
std::string placeholders(std::size_t n) {
  // With n = 0 the text is empty and the condition around it becomes `IN ()`, which PostgreSQL
  // does not parse, so the branch count must be at least 1.
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

// "VRORCAMENTOJAN = ?, VRORCAMENTOMAR = ?" for the months given.
std::string setList(const std::vector<int>& months) {
  // The indexes are not checked: each must be 0 to 11. Their order here is the order in which the
  // new values are bound.
  std::string s;
  for (int m : months) s += std::string(s.empty() ? "" : ", ") + "VRORCAMENTO" + kMonths[m] + " = ?";
  return s;
}

// The condition on one row: the item key, then CDPRODUTO.
const std::string& rowWhere() {
  // Starts with a blank and ends in a plain condition, so it goes straight after a table name and
  // can be extended with " AND ...", as changeStatements does.
  static const std::string sql = " WHERE " + itemWhere() + " AND CDPRODUTO = ?";
  return sql;
}

}  // namespace

std::string monthColumns(const std::string& prefix, const std::string& alias) {
  std::string s;
  for (int m = 0; m < 12; ++m) s += (m ? ", " : "") + alias + prefix + kMonths[m];
  return s;
}

const std::string& itemWhere() {
  // The columns carry no alias, so this fits statements on a single table; the joined ones spell
  // out the same four columns in the same order with theirs.
  static const std::string sql = "NRANOORCAOP = ? AND CDVERSORCAOP = ? AND CDFILIAL = ? AND CDDESPPREV = ?";
  return sql;
}

namespace {

// Totals are kept in whole cents: a month's total is the sum of its rows,
// each counted as its value rounded to the cent (what the screen shows), the
// sum taken in whole numbers, which binary floating point holds exactly far
// beyond any item's total. A stored total is always the double nearest to
// its cents / 100, so a total kept by differences and one summed again are
// the same number.
const std::string& centsOfRows() {
  // Needs the rows under the alias r. ROUND sits inside SUM: on SQLite two rows of 0.125 count 13
  // cents each and give 0.26, where rounding their sum would give 0.25. SUM over no rows is NULL,
  // which COALESCE turns into 0.
  static const std::string sql = [] {
    std::string s;
    for (int m = 0; m < 12; ++m)
      s += std::string(m ? ", " : "") + "COALESCE(SUM(ROUND(r.VRORCAMENTO" + kMonths[m] + " * 100)), 0) / 100";
    return s;
  }();
  return sql;
}

// The left side of a row assignment: its months pair by position with the twelve values selected
// on the right, so both must run in kMonths order.
std::string totalColumns() {
  std::string s;
  for (int m = 0; m < 12; ++m) s += std::string(m ? ", " : "") + "VRTOTAL" + kMonths[m];
  return s;
}

// The item's totals moved by twelve differences in cents, and `alsoSet`.
std::string addToTotalsSetting(const std::string& alsoSet) {
  // Binds the twelve differences in month order, then the item key. `alsoSet` follows the last
  // assignment directly, so it is empty or starts with a comma.
  std::string s = "UPDATE ITEMORCAMENTO SET ";
  for (int m = 0; m < 12; ++m) {
    const std::string column = std::string("VRTOTAL") + kMonths[m];
    // ROUND brings the stored double back to whole cents before the addition: 0.29 * 100 is
    // slightly under 29 in binary, becomes 29, and a difference of 1 then stores 30 / 100.
    s += std::string(m ? ", " : "") + column + " = (ROUND(" + column + " * 100) + ?) / 100";
  }
  return s + alsoSet + " WHERE " + itemWhere();
}

}  // namespace

const std::string& totalsFromRows() {
  // All twelve sums from one pass over the item's rows.
  static const std::string sql = "UPDATE ITEMORCAMENTO SET (" + totalColumns() + ") = (SELECT " + centsOfRows() +
                                 " FROM PRODITEMORCAOP r WHERE r.NRANOORCAOP = ITEMORCAMENTO.NRANOORCAOP AND "
                                 "r.CDVERSORCAOP = ITEMORCAMENTO.CDVERSORCAOP AND r.CDFILIAL = "
                                 "ITEMORCAMENTO.CDFILIAL AND r.CDDESPPREV = ITEMORCAMENTO.CDDESPPREV)";
  return sql;
}

const std::string& totalsAgainstRows() {
  // LEFT JOIN keeps the items without rows. The stored totals are in GROUP BY only because they
  // are selected beside aggregates. Counting from 0, the result has the key in columns 0 to 3, the
  // stored totals in 4 to 15 and the summed ones in 16 to 27.
  static const std::string sql = [] {
    const std::string key = "i.NRANOORCAOP, i.CDVERSORCAOP, i.CDFILIAL, i.CDDESPPREV";
    return "SELECT " + key + ", " + monthColumns("VRTOTAL", "i.") + ", " + centsOfRows() +
           " FROM ITEMORCAMENTO i LEFT JOIN PRODITEMORCAOP r ON r.NRANOORCAOP = i.NRANOORCAOP AND "
           "r.CDVERSORCAOP = i.CDVERSORCAOP AND r.CDFILIAL = i.CDFILIAL AND r.CDDESPPREV = i.CDDESPPREV GROUP BY " +
           key + ", " + monthColumns("VRTOTAL", "i.") + " ORDER BY " + key;
  }();
  return sql;
}

const std::string& addToTotals() {
  static const std::string sql = addToTotalsSetting("");
  return sql;
}

const std::string& addToOpenTotals() {
  // A state other than 'E' or 'A' is written back unchanged; for those two the NULL makes the
  // whole UPDATE fail, so no total moves either.
  static const std::string sql = addToTotalsSetting(
      ", IDITEMORCAMENTO = CASE WHEN IDITEMORCAMENTO IN ('E', 'A') THEN NULL ELSE IDITEMORCAMENTO END");
  return sql;
}

const std::string& zeroTotals() {
  static const std::string sql = [] {
    std::string s = "UPDATE ITEMORCAMENTO SET ";
    for (int m = 0; m < 12; ++m) s += std::string(m ? ", " : "") + "VRTOTAL" + kMonths[m] + " = 0";
    return s + " WHERE " + itemWhere();
  }();
  return sql;
}

std::int64_t centsAsSummed(double value, Dialect dialect) {
  // The same product in double as the SQL computes, so a value such as 1.005, whose product falls
  // just under 100.5, is rounded from the same number on both sides. The value must be finite and
  // its cents must fit 64 bits, as the casts below are undefined otherwise.
  const double x = value * 100;
  // The engines' ROUND of a double: SQLite adds a half and truncates,
  // PostgreSQL rounds half to even.
  if (dialect == Dialect::Postgres) return static_cast<std::int64_t>(std::nearbyint(x));
  // The cast truncates toward zero, so negatives are rounded by their magnitude: 0.125 gives 13
  // and -0.125 gives -13, where the PostgreSQL branch gives 12 and -12.
  return x >= 0 ? static_cast<std::int64_t>(x + 0.5) : -static_cast<std::int64_t>(-x + 0.5);
}

namespace {

// The load's columns and its item's rows, joined as `from` says.
std::string loadRowsFrom(const char* from, const char* also = "") {
  // `from` must name PRODUTO p and PRODITEMORCAOP r; parameters in `also` are bound after the item
  // key. The months start at column 4.
  return "SELECT p.CDARVPROD, r.CDPRODUTO, p.NMPRODUTO, r.NRPRODITEMORCAOP, " + monthColumns("VRORCAMENTO", "r.") +
         from + " WHERE r.NRANOORCAOP = ? AND r.CDVERSORCAOP = ? AND r.CDFILIAL = ? AND r.CDDESPPREV = ?" + also +
         " ORDER BY p.CDARVPROD";
}

// SQLite does not reorder the tables of a CROSS JOIN, which keeps PRODUTO as the outer loop; with
// a plain JOIN the planner could start from the rows and have to sort.
constexpr const char* kByTreeIndex = " FROM PRODUTO p CROSS JOIN PRODITEMORCAOP r ON r.CDPRODUTO = p.CDPRODUTO";

}  // namespace

const std::string& anyRow() {
  static const std::string sql = "SELECT 1 FROM PRODITEMORCAOP WHERE " + itemWhere() + " LIMIT 1";
  return sql;
}

const std::string& maxProductNumber() {
  // MAX over no rows is NULL; as 0 it lets numbering that continues from it start at 1.
  static const std::string sql = "SELECT COALESCE(MAX(NRPRODITEMORCAOP), 0) FROM PRODITEMORCAOP WHERE " + itemWhere();
  return sql;
}

const std::string& deleteRows() {
  static const std::string sql = "DELETE FROM PRODITEMORCAOP WHERE " + itemWhere();
  return sql;
}

const std::string& storedRows() {
  // No ORDER BY: the rows come in no promised order, so match them by CDPRODUTO.
  static const std::string sql =
      "SELECT CDPRODUTO, " + monthColumns("VRORCAMENTO") + " FROM PRODITEMORCAOP WHERE " + itemWhere();
  return sql;
}

const std::string& loadRows() {
  static const std::string sql = loadRowsFrom(" FROM PRODITEMORCAOP r JOIN PRODUTO p ON p.CDPRODUTO = r.CDPRODUTO");
  return sql;
}

const std::string& loadRowsByTreeIndex() { return loadRowsByTreeIndexFrom(false, false); }

const std::string& loadRowsByTreeIndexFrom(bool from, bool below) {
  // The order of the four texts is tied to the index computed below: 0 no bound, 1 `below` only, 2
  // `from` only, 3 both. The lower bound is included and the upper one is not, so neighbouring
  // parts that share a boundary code neither repeat nor lose a product.
  static const std::string sql[] = {loadRowsFrom(kByTreeIndex), loadRowsFrom(kByTreeIndex, " AND p.CDARVPROD < ?"),
                                    loadRowsFrom(kByTreeIndex, " AND p.CDARVPROD >= ?"),
                                    loadRowsFrom(kByTreeIndex, " AND p.CDARVPROD >= ? AND p.CDARVPROD < ?")};
  return sql[(from ? 2 : 0) + (below ? 1 : 0)];
}

const std::string& treeCodeAt() {
  static const std::string sql = "SELECT CDARVPROD FROM PRODUTO ORDER BY CDARVPROD LIMIT 1 OFFSET ?";
  return sql;
}

const std::string& loadCounts() {
  // The CASE spares the count of PRODUTO for small items: 4999 rows give (4999, 0), 5000 rows give
  // 5000 and the real product count.
  static const std::string sql =
      "SELECT n, CASE WHEN n >= " + std::to_string(kLargeLoad) +
      " THEN (SELECT COUNT(*) FROM PRODUTO) ELSE 0 END FROM (SELECT COUNT(*) AS n FROM PRODITEMORCAOP "
      "WHERE NRANOORCAOP = ? AND CDVERSORCAOP = ? AND CDFILIAL = ? AND CDDESPPREV = ?)";
  return sql;
}

const std::string& insertZeroRows() {
  // The casts give a type to parameters that stand in the select list, where no column comparison
  // supplies one. NOT EXISTS filters before ROW_NUMBER counts, so products already held use up no
  // number: base 7 with three missing products gives 8, 9 and 10. The month columns are left to
  // the table's defaults.
  static const std::string sql =
      "INSERT INTO PRODITEMORCAOP (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, "
      "NRPRODITEMORCAOP) "
      "SELECT CAST(? AS TEXT), CAST(? AS INTEGER), CAST(? AS TEXT), l.CDDESPPREV, l.CDPRODUTO, "
      "CAST(? AS INTEGER) + ROW_NUMBER() OVER (ORDER BY p.CDARVPROD) "
      "FROM PRODDESPPREV l JOIN PRODUTO p ON p.CDPRODUTO = l.CDPRODUTO "
      "WHERE l.CDDESPPREV = ? AND NOT EXISTS (SELECT 1 FROM PRODITEMORCAOP r WHERE "
      "r.NRANOORCAOP = ? AND r.CDVERSORCAOP = ? AND r.CDFILIAL = ? AND r.CDDESPPREV = l.CDDESPPREV "
      "AND r.CDPRODUTO = l.CDPRODUTO)";
  return sql;
}

const std::string& rowExists() {
  static const std::string sql = "SELECT 1 FROM PRODITEMORCAOP" + rowWhere();
  return sql;
}

const std::string& rowMonths() {
  static const std::string sql = "SELECT " + monthColumns("VRORCAMENTO") + " FROM PRODITEMORCAOP" + rowWhere();
  return sql;
}

std::string updateMonths(const std::vector<int>& months) {
  return "UPDATE PRODITEMORCAOP SET " + setList(months) + rowWhere();
}

ChangeStatements changeStatements(const std::vector<int>& months, bool withNumber) {
  std::string match;
  // Plain equality, so an old value of NULL matches no row. The months run in the same order as in
  // setList: for months {0, 2} with the number, `update` binds 2 new values, 5 key values, 2 old
  // values and the number, 10 in all; the other two statements bind the last 8.
  for (int m : months) match += std::string(" AND VRORCAMENTO") + kMonths[m] + " = ?";
  if (withNumber) match += " AND NRPRODITEMORCAOP = ?";
  const std::string where = rowWhere() + match;
  const std::string returning = " RETURNING " + monthColumns("VRORCAMENTO");
  ChangeStatements s;
  // Without months there would be nothing after SET, so `update` stays empty; the other two still
  // work on the row key, and the number if asked for.
  if (!months.empty()) s.update = "UPDATE PRODITEMORCAOP SET " + setList(months) + where + returning;
  s.remove = "DELETE FROM PRODITEMORCAOP" + where + returning;
  s.check = "SELECT 1 FROM PRODITEMORCAOP" + where;
  return s;
}

std::string destinationsWhere(std::size_t branches) {
  // The expense comes before the branches here, whereas in the item key it comes last.
  return "NRANOORCAOP = ? AND CDVERSORCAOP = ? AND CDDESPPREV = ? AND CDFILIAL IN (" + placeholders(branches) + ")";
}

std::string deleteDestinationRows(std::size_t branches) {
  return "DELETE FROM PRODITEMORCAOP WHERE " + destinationsWhere(branches);
}

std::string destinationZeroTotals(std::size_t branches) {
  std::string s = "UPDATE ITEMORCAMENTO SET ";
  for (int m = 0; m < 12; ++m) s += std::string(m ? ", " : "") + "VRTOTAL" + kMonths[m] + " = 0";
  return s + " WHERE " + destinationsWhere(branches);
}

std::string copiedTotals(std::size_t branches) {
  // The origin item must exist: without it the subquery returns no row and the destinations'
  // totals become NULL. Only items already there are updated, so createDestinationItems has to run
  // earlier for branches that lack one.
  return "UPDATE ITEMORCAMENTO SET (" + totalColumns() + ") = (SELECT " + monthColumns("VRTOTAL", "o.") +
         " FROM ITEMORCAMENTO o WHERE o.NRANOORCAOP = ? AND o.CDVERSORCAOP = ? AND o.CDFILIAL = ? AND "
         "o.CDDESPPREV = ?) WHERE " +
         destinationsWhere(branches);
}

std::string createDestinationItems(std::size_t branches) {
  // The number is taken per branch: after a last item numbered 12 the new one gets 13, and a
  // branch without items in the version starts at 1. Branches that already hold the item are
  // passed over, so running it again adds nothing.
  return "INSERT INTO ITEMORCAMENTO (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, NRSEQITEMORCA, "
         "IDITEMORCAMENTO) "
         "SELECT o.NRANOORCAOP, o.CDVERSORCAOP, f.CDFILIAL, o.CDDESPPREV, "
         "COALESCE((SELECT MAX(x.NRSEQITEMORCA) FROM ITEMORCAMENTO x WHERE x.NRANOORCAOP = o.NRANOORCAOP AND "
         "x.CDVERSORCAOP = o.CDVERSORCAOP AND x.CDFILIAL = f.CDFILIAL), 0) + 1, 'D'"
         " FROM ITEMORCAMENTO o JOIN FILIAL f ON f.CDFILIAL IN (" +
         placeholders(branches) +
         ")"
         " WHERE o.NRANOORCAOP = ? AND o.CDVERSORCAOP = ? AND o.CDFILIAL = ? AND o.CDDESPPREV = ?"
         " AND NOT EXISTS (SELECT 1 FROM ITEMORCAMENTO e WHERE e.NRANOORCAOP = o.NRANOORCAOP AND "
         "e.CDVERSORCAOP = o.CDVERSORCAOP AND e.CDFILIAL = f.CDFILIAL AND e.CDDESPPREV = o.CDDESPPREV)";
}

std::string copyRows(std::size_t branches) {
  // Does not look for rows already at the destination, so deleteDestinationRows comes first. The
  // origin's own branch must not be among the destinations, or that delete would take the rows to
  // be copied. Product numbers are kept as they are.
  return "INSERT INTO PRODITEMORCAOP (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, "
         "NRPRODITEMORCAOP, " +
         monthColumns("VRORCAMENTO") +
         ") "
         "SELECT o.NRANOORCAOP, o.CDVERSORCAOP, f.CDFILIAL, o.CDDESPPREV, o.CDPRODUTO, o.NRPRODITEMORCAOP, " +
         monthColumns("VRORCAMENTO", "o.") +
         // Branch by branch, so that the copies arrive in primary key order.
         " FROM FILIAL f CROSS JOIN PRODITEMORCAOP o WHERE f.CDFILIAL IN (" + placeholders(branches) + ")" +
         " AND o.NRANOORCAOP = ? AND o.CDVERSORCAOP = ? AND o.CDFILIAL = ? AND o.CDDESPPREV = ?";
}

const std::string& countRowsUpTo() {
  // The inner LIMIT ends the scan, so a result equal to the parameter means "at least that many".
  static const std::string sql = "SELECT COUNT(*) FROM (SELECT 1 FROM PRODITEMORCAOP LIMIT ?)";
  return sql;
}

const std::string& productIndex() {
  // SQLite keeps this text in sqlite_master and productIndexIsStandard compares against it, so
  // even a changed blank here makes an existing index count as different.
  static const std::string sql = "CREATE INDEX PRODITEMORCAOP_PRODUTO ON PRODITEMORCAOP (CDPRODUTO)";
  return sql;
}

const std::string& productIndexIsStandard() {
  // The parameter is the text of productIndex(); an index of the same name but another definition
  // gives no row.
  static const std::string sql =
      "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'PRODITEMORCAOP_PRODUTO' AND sql = ?";
  return sql;
}

const std::string& dropProductIndex() {
  // Without IF EXISTS this fails when the index is absent.
  static const std::string sql = "DROP INDEX PRODITEMORCAOP_PRODUTO";
  return sql;
}

}  // namespace server::product_rows_sql
