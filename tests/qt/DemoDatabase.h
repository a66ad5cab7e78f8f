#pragma once
// Reads what the demo server stored, straight from its SQLite file, so that
// a test can tell that a value typed in a window reached the database.

#include <string>

namespace qttest {

// The value of one month ("JAN" ... "DEZ") of one product row of the
// 2026 / 1 / 0001 / 001 item; -1 when there is no such row or month, or the
// file cannot be read.
double StoredMonth(const std::string& dbFile, const std::string& product, const std::string& month);
inline double StoredJan(const std::string& dbFile, const std::string& product) {
  return StoredMonth(dbFile, product, "JAN");
}

}  // namespace qttest
