#include "DemoDatabase.h"

#include <sqlite3.h>

namespace qttest {

double StoredJan(const std::string& dbFile, const std::string& product) {
  sqlite3* db = nullptr;
  double value = -1;
  if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT VRORCAMENTOJAN FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 "
        "AND CDFILIAL = '0001' AND CDDESPPREV = '001' AND CDPRODUTO = ?";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, product.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_double(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

}  // namespace qttest
