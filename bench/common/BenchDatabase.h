#pragma once
// The databases the benchmarks open: the front-end benches' screen, and the
// large loads of the server's benches, kept between runs.

#include <string>

namespace server {
class Database;
}

namespace benchdb {

// Fills a new database: `branches` branches and one expense type of
// `products` products, rows only in branch 0001, operators 0007 and 0042
// with `password`, every 2026 item open (the demo closes the last
// branch's).
void SeedOpenItems(server::Database& db, int products, int branches, const std::string& password);

// A database whose expense type 001 holds `products` products with budget
// rows for branch 0001, in `dir`; the demo operator's password in a file
// only its owner may read. False (and a line on stderr) when it fails.
bool MakeDatabase(const std::string& dir, int products, std::string* dbFile, std::string* passwordFile);

// A SQLite file of two branches and one expense type of `products`
// products, rows only in branch 0001, operators 0007 and 0042 with
// `password` (set again on a kept file), filled by SeedOpenItems: built
// once and kept in BRV_BENCH_CACHE (default: a folder of this user's under the temporary
// folder), since a million products take a while to write. The path of the
// file; throws std::runtime_error when it cannot be built.
std::string CachedLoadDatabase(int products, const std::string& password);

}  // namespace benchdb
