#pragma once
// The gateway under attack: a real user's login (POST /api/login over plain
// HTTP on loopback, from 127.0.0.1) alone and beside each attack, in one
// run; p99 ratios to alone, the gateway's resident memory, CPU and the bytes
// in its session folders under each.

#include <string>

namespace webbench {

// A database whose expense type 001 holds `products` products with budget
// rows for branch 0001, in `dir`; the demo operator's password in a file
// only its owner may read. False (and a line on stderr) when it fails.
bool MakeDatabase(const std::string& dir, int products, std::string* dbFile, std::string* passwordFile);

// phaseSeconds: how long the user signs in again and again in each phase.
// Returns the number of failures (a phase that could not run).
int RunAttacks(double phaseSeconds);

}  // namespace webbench
