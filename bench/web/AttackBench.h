#pragma once
// The gateway under attack: a real user's login (POST /api/login over plain
// HTTP on loopback, from 127.0.0.1) alone and beside each attack, in one
// run; p99 ratios to alone, the gateway's resident memory, CPU and the bytes
// in its session folders under each.

#include <string>

namespace webbench {

// phaseSeconds: how long the user signs in again and again in each phase.
// Returns the number of failures (a phase that could not run).
int RunAttacks(double phaseSeconds);

}  // namespace webbench
