#!/usr/bin/env bash
# Runs every test: installs what is missing, builds and tests once normally
# and once with AddressSanitizer and UndefinedBehaviorSanitizer.
# A PostgreSQL server for the server's tests is started and stopped by
# scripts/with-postgres.sh around each test run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
run_suite() {  # build dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  bash scripts/with-postgres.sh ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600
}
run_suite build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build/ci-asan -DCMAKE_BUILD_TYPE=Debug -DBRV_SANITIZE=ON -DBRV_BUILD_BENCH=OFF
