/*
 * Reads one month's amount of one product straight from the server's SQLite file, opened
 * read-only, with -1 standing for every failure.
 */
#include "DemoDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>

namespace qttest {

double StoredMonth(const std::string& dbFile, const std::string& product, const std::string& month) {
  // The column comes from this list only; the product is a bound value.
  static constexpr std::array<const char*, 12> kMonths = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                                          "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
  // A column name cannot be bound, so the month is joined into the SQL text and must match the
  // list exactly: "JAN" gives VRORCAMENTOJAN, "jan" gives -1.
  if (std::find(kMonths.begin(), kMonths.end(), month) == kMonths.end()) return -1;
  sqlite3* db = nullptr;
  double value = -1;
  if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT VRORCAMENTO" + month +
                            " FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 "
                            "AND CDFILIAL = '0001' AND CDDESPPREV = '001' AND CDPRODUTO = ?";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, product.c_str(), -1, SQLITE_TRANSIENT);
      // A stored NULL reads as 0, not -1.
      if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_double(st, 0);
    }
    sqlite3_finalize(st);
  }
  // Also needed after a failed open, which can still leave a handle; closing a null one does
  // nothing.
  sqlite3_close(db);
  return value;
}

}  // namespace qttest
