/*
 * Builds SQLite databases of demo data for benchmarks, by two routes. MakeDatabase makes up a
 * password and leaves it in a file beside the database, while CachedLoadDatabase takes the
 * password from its caller and keeps one file per product count and schema version. Both bring the
 * schema up before filling in rows, the cached route through SeedOpenItems. A kept file gets only
 * its password hashes rewritten, so changes made by an earlier run stay in it.
 */
#include "BenchDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "server/DatabaseUrl.h"
#include "server/DemoData.h"
#include "server/PasswordHash.h"
#include "server/Schema.h"
#include "server/SqliteDatabase.h"

namespace benchdb {

namespace fs = std::filesystem;

// Both paths are set before anything can fail, so the caller has them even when the result is
// false.
bool MakeDatabase(const std::string& dir, int products, std::string* dbFile, std::string* passwordFile) {
  *dbFile = dir + "/brv.sqlite";
  *passwordFile = dir + "/operator-password";
  try {
    server::password::initialise();
    auto db = server::DatabaseUrl::parse("sqlite:" + *dbFile).factory()();
    server::schema::migrate(*db);
    server::DemoSpec spec;
    spec.branches = 2;
    spec.expenses = 1;
    spec.products = products;
    spec.branchesWithRows = 1;
    const std::string password = server::password::random();
    server::DemoData::fill(*db, spec, server::password::hash(password));
    std::ofstream out(*passwordFile);
    out << password;
    out.close();
    ::chmod(passwordFile->c_str(), 0600);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot build the database: %s\n", e.what());
    return false;
  }
  return true;
}

namespace {

fs::path cacheFolder() {
  const char* named = std::getenv("BRV_BENCH_CACHE");
  // An empty variable counts as unset; the user id in the default name keeps users of a shared
  // temporary folder apart.
  if (named && *named) return named;
  return fs::temp_directory_path() / ("brv-bench-cache-" + std::to_string(::getuid()));
}

}  // namespace

// Does not call password::initialise itself: the caller does so first, as CachedLoadDatabase does.
void SeedOpenItems(server::Database& db, int products, int branches, const std::string& password) {
  server::schema::migrate(db);
  server::DemoSpec spec;
  spec.branches = branches;
  spec.expenses = 1;
  spec.products = products;
  spec.branchesWithRows = 1;
  const std::string hash = server::password::hash(password);
  server::DemoData::fill(db, spec, hash);
  server::DemoData::setPasswordHash(db, "0007", hash);
  // Has to follow fill, which writes the rows it changes; it covers every branch.
  db.execute("UPDATE ITEMORCAMENTO SET IDITEMORCAMENTO = 'D' WHERE NRANOORCAOP = '2026'");
}

std::string CachedLoadDatabase(int products, const std::string& password) {
  const fs::path folder = cacheFolder();
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  // The schema's version in the name: a file of an older schema is not reused.
  const fs::path file = folder / ("load-" + std::to_string(products) + "-v" +
                                  std::to_string(server::schema::kCurrentVersion) + ".sqlite");
  if (fs::exists(file)) {
    // Kept from an earlier run, perhaps of another benchmark: its password.
    server::password::initialise();
    server::SqliteDatabase db(file.string());
    const std::string hash = server::password::hash(password);
    server::DemoData::setPasswordHash(db, server::DemoData::kDemoOperator, hash);
    server::DemoData::setPasswordHash(db, "0007", hash);
    return file.string();
  }
  // Built under a name of this process, such as load-10000-v<version>.sqlite.building-4321, so the
  // existence check above never meets a half-written file and two processes can build at once.
  const fs::path building = file.string() + ".building-" + std::to_string(::getpid());
  const auto started = std::chrono::steady_clock::now();
  std::fprintf(stderr, "building the database of %d products in %s ...\n", products, file.c_str());
  try {
    server::password::initialise();
    {
      // The inner block closes the connection before the files are removed and renamed.
      server::SqliteDatabase db(building.string());
      SeedOpenItems(db, products, 2, password);
      // Moves the write-ahead log into the main file, which is the only one renamed.
      db.executeScript("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    fs::remove(building.string() + "-wal");
    fs::remove(building.string() + "-shm");
    fs::rename(building, file);
  } catch (const std::exception& e) {
    // The error_code overload keeps a failed removal from replacing the error being reported.
    std::error_code ec;
    fs::remove(building, ec);
    throw std::runtime_error("cannot build the database of " + std::to_string(products) + " products: " + e.what());
  }
  std::fprintf(stderr, "built in %.1f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return file.string();
}

}  // namespace benchdb
