/*
 * Builds what the benchmarks share: seeded databases, zero-padded branch codes (1 gives "0001"),
 * call arguments and one-row update deltas.
 */
#include "ServerBenchSupport.h"

#include <cstdio>

#include "../common/BenchDatabase.h"

namespace server_bench {

std::string branchCode(int b) {
  char s[16];
  std::snprintf(s, sizeof s, "%04d", b);
  return s;
}

void seed(server::Database& db, int products, int branches) {
  benchdb::SeedOpenItems(db, products, branches, kPassword);
}

json prodDesp(const std::string& branch, const std::string& op) {
  return json::array({"2026", "1", branch, "", "", "001", op});
}

json oneRowDelta(const json& packet, std::size_t row, double jan) {
  // Copies, so the caller's packet keeps the old row; store the new one there after each save, or
  // the next delta starts from stale values.
  json old = packet["packet"]["rows"][row];
  json now = old;
  // Cell 9 is January, after nine descriptive fields.
  now[9] = jan;
  return {{"packet",
           {{"fields", packet["packet"]["fields"]},
            {"delta", true},
            {"rows", json::array({{{"op", "update"}, {"old", old}, {"new", now}}})}}}};
}

}  // namespace server_bench
