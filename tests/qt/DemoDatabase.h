#pragma once
// Reads what the demo server stored, straight from its SQLite file, so that
// a test can tell that a value typed in a window reached the database.

#include <string>

namespace qttest {

// The January value of one product row of the 2026 / 1 / 0001 / 001 item;
// -1 when there is no such row or the file cannot be read.
double StoredJan(const std::string& dbFile, const std::string& product);

}  // namespace qttest
