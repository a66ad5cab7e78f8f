#!/usr/bin/env bash
# The screen in headless Chromium: starts brv-server on a temporary SQLite
# database with the demo data and brv-web in front of it, runs the browser
# tests (node's test runner, puppeteer-core with the system's Chromium) and
# stops both (the server by its pid file: a test restarts it and writes the
# new one's pid there). Exit 77 (skipped) only when node, Chromium or the npm
# modules are missing.
#   run-browser-tests.sh BRV_SERVER BRV_WEB BRV_HOST STATIC_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server_bin=$1 web_bin=$2 host_bin=$3 static_dir=$4
chromium_bin=${BRV_CHROMIUM:-/usr/bin/chromium}
if ! command -v node >/dev/null 2>&1; then echo "SKIP: node is not installed"; exit 77; fi
if [ ! -x "$chromium_bin" ]; then echo "SKIP: $chromium_bin is not installed"; exit 77; fi
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  echo "SKIP: tests/web/node_modules is missing (scripts/install-deps.sh runs npm ci there)"; exit 77
fi

work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
  local again=""
  if [ -s "$work/server.pid" ]; then again=$(cat "$work/server.pid"); kill "$again" 2>/dev/null || true; fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # A server started again by a test is not this shell's child: its end is waited for here.
  for _ in $(seq 1 100); do
    if [ -z "$again" ] || ! kill -0 "$again" 2>/dev/null; then break; fi
    sleep 0.1
  done
  rm -rf "$work"
}
trap cleanup EXIT

wait_port() {  # LOG: the port of its "listening on" line
  for _ in $(seq 1 600); do
    port=$(sed -n 's/^listening on [a-z:/]*127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$1" | head -n 1)
    if [ -n "$port" ]; then echo "$port"; return 0; fi
    sleep 0.1
  done
  cat "$1" >&2
  return 1
}

"$server_bin" --db "sqlite:$work/db.sqlite" --listen 127.0.0.1:0 --demo --demo-password-file "$work/pw" \
  --quiet 2>"$work/server.log" &
pids+=($!)
echo $! >"$work/server.pid"
server_port=$(wait_port "$work/server.log")
"$web_bin" --listen 127.0.0.1:0 --server-port "$server_port" --host "$host_bin" --static "$static_dir" \
  --expense-name "Material de Escritório" --login-delay-ms 100 --sessions-per-operator 8 2>"$work/web.log" &
pids+=($!)
web_port=$(wait_port "$work/web.log")

export BRV_WEB_URL="http://127.0.0.1:$web_port"
export BRV_TEST_DB="$work/db.sqlite"
export BRV_TEST_PASSWORD_FILE="$work/pw"
export BRV_TEST_SERVER_BIN="$server_bin" BRV_TEST_SERVER_PORT="$server_port" BRV_TEST_SERVER_PID_FILE="$work/server.pid"
export BRV_CHROMIUM="$chromium_bin"
export BRV_SCREENSHOTS="${BRV_SCREENSHOTS:-$work}"
cd "$here"
node --test --test-concurrency=1 browser/
