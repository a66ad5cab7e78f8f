#pragma once
// The database the front-end benchmarks (Qt, browser) open their screen on.

#include <string>

namespace benchdb {

// A database whose expense type 001 holds `products` products with budget
// rows for branch 0001, in `dir`; the demo operator's password in a file
// only its owner may read. False (and a line on stderr) when it fails.
bool MakeDatabase(const std::string& dir, int products, std::string* dbFile, std::string* passwordFile);

}  // namespace benchdb
