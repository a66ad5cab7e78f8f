#include "BenchDatabase.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "server/DatabaseUrl.h"
#include "server/DemoData.h"
#include "server/PasswordHash.h"
#include "server/Schema.h"

namespace benchdb {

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

}  // namespace benchdb
