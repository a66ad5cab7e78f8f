#pragma once
// DemoData: fills an empty database with a realistic, deterministic set:
// branches, budget versions of 2025 (1, 2) and 2026 (1), planned-expense
// types, products with tree codes "G.SS.III" linked to the expense types,
// budget items (2025 version 1 closed "E"; 2025 version 2 approved "A" on even
// branches; 2026 version 1 open "D", except the last branch "E") and their
// product rows, and operators with rights on some branches:
//   "0042" demo operator: the first 60% of the branches (0001..0012 of 20)
//   "0007" all branches, "0100" the branches 0042 does not have.
// Only the demo operator's password is known (the caller's); the others get
// random ones that nobody is told.
//
// Actuals of 2025 (REALIZADO) for every branch with rows and every product
// of each expense type but every seventh (no actual: one side only).
//
// Items of 2026 whose branch and expense numbers add up to a multiple of 5
// have no product rows yet, so that the first load creates them.

#include <string>

#include "server/Database.h"

namespace server {

struct DemoSpec {
  int branches = 20;
  int expenses = 10;
  int products = 2000;  // product i belongs to expense ((i - 1) % expenses) + 1
  // Items of branches beyond this number get no product rows (-1: all).
  int branchesWithRows = -1;
};

class DemoData {
 public:
  static constexpr const char* kDemoOperator = "0042";

  // Fills the database when it holds no branch yet; returns whether it did.
  // `demoPasswordHash` is the stored hash for the demo operator.
  // Throws DatabaseError.
  static bool fill(Database& db, const DemoSpec& spec, const std::string& demoPasswordHash);

  // Replaces an operator's password hash; false when there is no such operator.
  static bool setPasswordHash(Database& db, const std::string& operatorCode, const std::string& hash);
};

}  // namespace server
