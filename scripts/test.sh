#!/usr/bin/env bash
# Runs every test: installs what is missing, builds and tests once normally
# and once with AddressSanitizer and UndefinedBehaviorSanitizer, then builds
# Release once without testing it and checks its Debian packages with lintian.
# A PostgreSQL server for the server's tests is started and stopped by
# scripts/with-postgres.sh around each test run.
set -euo pipefail
cd "$(dirname "$0")/.."
# The layers first: it needs no build and fails in a second.
bash scripts/check-layers.sh
bash scripts/check-format.sh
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
# A plain Release build, as a packager makes it, must compile (build only),
# and its Debian packages pass lintian without an error (warnings shown).
cmake -S . -B build/ci-release -DCMAKE_BUILD_TYPE=Release -DBRV_BUILD_BENCH=OFF >/dev/null
cmake --build build/ci-release -j"$jobs"
rm -f build/ci-release/*.deb
(cd build/ci-release && cpack -G DEB >/dev/null)
lintian --fail-on error build/ci-release/*.deb
# Fuzzing: the request parser and the packet decoder, a bounded time each,
# built with clang in a build directory of their own.
fuzz_time=${BRV_FUZZ_SECONDS:-60}
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRV_BUILD_FUZZ=ON \
  -DBRV_BUILD_QT=OFF -DBRV_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build build/fuzz -j"$jobs" --target fuzz_request fuzz_packet
fuzz_dir=$(mktemp -d)
trap 'rm -rf "$fuzz_dir"' EXIT
for target in request packet; do
  cp -r "fuzz/corpus/$target" "$fuzz_dir/$target"
  build/fuzz/server/fuzz_$target -max_total_time="$fuzz_time" -rss_limit_mb=4096 -print_final_stats=1 \
    "$fuzz_dir/$target"
done
