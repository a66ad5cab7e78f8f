#include "ServerBenchSupport.h"

#include <cstdio>

#include "server/DemoData.h"
#include "server/PasswordHash.h"
#include "server/Schema.h"

namespace server_bench {

std::string branchCode(int b) {
  char s[16];
  std::snprintf(s, sizeof s, "%04d", b);
  return s;
}

void seed(server::Database& db, int products, int branches) {
  server::schema::migrate(db);
  server::DemoSpec spec;
  spec.branches = branches;
  spec.expenses = 1;
  spec.products = products;
  spec.branchesWithRows = 1;
  const std::string hash = server::password::hash(kPassword);
  server::DemoData::fill(db, spec, hash);
  server::DemoData::setPasswordHash(db, "0007", hash);
  // The demo closes the last branch's items; here every destination is open.
  db.execute("UPDATE ITEMORCAMENTO SET IDITEMORCAMENTO = 'D' WHERE NRANOORCAOP = '2026'");
}

json prodDesp(const std::string& branch, const std::string& op) {
  return json::array({"2026", "1", branch, "", "", "001", op});
}

json oneRowDelta(const json& packet, std::size_t row, double jan) {
  json old = packet["packet"]["rows"][row];
  json now = old;
  now[9] = jan;
  return {{"packet",
           {{"fields", packet["packet"]["fields"]},
            {"delta", true},
            {"rows", json::array({{{"op", "update"}, {"old", old}, {"new", now}}})}}}};
}

}  // namespace server_bench
