#pragma once
// Audit: who changed what. Every write the server or brv-admin accepts adds
// its records in the same transaction as the change, so that a record exists
// exactly when the change does. A record names the time (UTC), the operator,
// the method, the budget item and product, and each month's value before and
// after (absent: the row did not exist / was deleted). Whole operations
// (replication, imports, creating an item's zero rows) leave one record with
// their counts in `detail` instead of one per row. Records are never updated;
// only brv-admin's prune removes them.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "server/Database.h"
#include "server/SessionState.h"

namespace server::audit {

using Months = std::array<double, 12>;

struct Record {
  std::string operatorCode;
  std::string method;
  std::optional<BudgetItemKey> item;
  std::string product;  // empty: the whole operation
  std::optional<Months> before, after;
  std::string detail;
};

// The current time as stored: "2026-03-01T10:15:30.123Z".
std::string now();
// Any time in that form (UTC, to the millisecond; the text sorts as time does).
std::string timeText(std::chrono::system_clock::time_point t);

// Inserts one record. Throws DatabaseError.
void write(Database& db, const Record& record);

// One record per row: `before` and `after` as given.
void writeRow(Database& db, const std::string& operatorCode, const std::string& method, const BudgetItemKey& key,
              const std::string& product, const std::optional<Months>& before, const std::optional<Months>& after);

}  // namespace server::audit
