#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the application
# server on loopback with the demo database in the user's data folder (filled
# on the first start), and opens the screen "Produtos por Tipo de Despesa".
# The server stops when the screen closes.
#
#   scripts/run.sh               standalone: pick year, version and branch
#   scripts/run.sh --embedded    as opened from the budget calculation screen,
#                                for an open budget item of the demo data
#   scripts/run.sh --ui web      the screen in a browser: starts brv-web in front
#                                of the server and prints its address (Ctrl+C stops both)
# Other arguments go to brv-host (for instance --ui driver).
set -euo pipefail
cd "$(dirname "$0")/.."

embedded=0
web=0
host_args=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  a=${args[i]}
  case "$a" in
    --embedded) embedded=1 ;;
    --ui=web) web=1 ;;
    --ui)
      if [ "${args[i + 1]:-}" = web ]; then
        web=1
        i=$((i + 1))
      else
        host_args+=("$a")
      fi
      ;;
    *) host_args+=("$a") ;;
  esac
done

# Build output goes to stderr: with --ui driver, stdout is the driver's.
bash scripts/install-deps.sh >&2

build=build/run
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRV_BUILD_QT=ON -DBRV_BUILD_BENCH=OFF >/dev/null
# Build what the screen needs, not the tests.
available=$(cmake --build "$build" --target help | awk '{print $2}')
targets=()
# brv-web also lists the demo operator's budget items for --embedded.
wanted=(brv-server brv-host PKG_BRV10395 brv_driver brv_qt brv-web)
[ $web -eq 1 ] && wanted=(brv-server brv-host PKG_BRV10395 brv_driver brv-web)
for t in "${wanted[@]}"; do
  grep -qx "$t" <<<"$available" && targets+=("$t")
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >&2

data="${XDG_DATA_HOME:-$HOME/.local/share}/brv10395"
mkdir -p "$data"
chmod 700 "$data"
db="$data/brv.sqlite"
password_file="$data/operator-password"
log="$data/server.log"

: >"$log"
# In a browser every login comes through brv-web on this machine: the server
# counts the browser's address for its login back-off only from it.
gateway=()
[ $web -eq 1 ] && gateway=(--trusted-gateway 127.0.0.1)
"$build/server/brv-server" --db "sqlite:$db" --listen 127.0.0.1:0 --demo \
  --demo-password-file "$password_file" "${gateway[@]}" 2>>"$log" &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

# Waits for a program to print the line the sed expression picks out of
# its log and prints what it picked; stops the script when the program
# ends first or 60 s pass.
wait_for_line() {  # pid log sed-expression name
  local pid=$1 file=$2 expr=$3 name=$4 found=""
  for _ in $(seq 1 600); do
    found=$(sed -n "$expr" "$file" | head -n 1)
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$file" >&2
      echo "run.sh: $name did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "run.sh: $name is not listening after 60 s (log: $file)" >&2
  exit 1
}

port=$(wait_for_line "$server_pid" "$log" 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' brv-server)
echo "run.sh: brv-server on 127.0.0.1:$port (log: $log)" >&2

export BRV_SERVER_HOST=127.0.0.1
export BRV_SERVER_PORT=$port
export BRV_OPERATOR=0042
export BRV_PASSWORD_FILE=$password_file

year=2026
version=1
expense=001
expense_name="Material de Escritório"
# An open budget item of the demo operator's branches that has product rows,
# as the browser's start page offers them (brv-web --list-items asks the
# server the same way: branch, name, year, version, expense, status,
# sequence, products); the demo generator's first one when brv-web was not
# built.
branch=0001 seq=1 status=D
if [ $embedded -eq 1 ] && [ -x "$build/web/brv-web" ]; then
  item=$("$build/web/brv-web" --list-items --server-host 127.0.0.1 --server-port "$port" --year "$year" \
    --expense "$expense" 2>>"$log" |
    awk -F '\t' '$6 != "" && $6 != "E" && $6 != "A" && $8 == 1 { print $1 "|" $4 "|" $7 "|" $6; exit }' || true)
  if [ -n "$item" ]; then
    IFS='|' read -r branch version seq status <<<"$item"
  fi
fi

host="$build/host/brv-host"
if [ ! -x "$host" ]; then
  echo "run.sh: $host was not built" >&2
  exit 1
fi

if [ $web -eq 1 ]; then
  # The gateway signs operators in against the server and runs one brv-host
  # per browser session; it stays on loopback.
  web_log="$data/web.log"
  : >"$web_log"
  "$build/web/brv-web" --listen "${BRV_WEB_LISTEN:-127.0.0.1:7480}" --server-host 127.0.0.1 --server-port "$port" \
    --host "$host" --static "$build/web/static" --year "$year" --expense "$expense" \
    --expense-name "$expense_name" 2>>"$web_log" &
  web_pid=$!
  stop_all() {
    kill "$web_pid" 2>/dev/null || true
    wait "$web_pid" 2>/dev/null || true
    stop_server
  }
  trap stop_all EXIT
  trap 'exit 0' INT TERM
  address=$(wait_for_line "$web_pid" "$web_log" 's/^listening on \(https\{0,1\}:\/\/[^ ]*\)$/\1/p' brv-web)
  echo "run.sh: the screen in a browser at $address/ (log: $web_log)"
  echo "run.sh: operator 0042, its password in $password_file; Ctrl+C stops"
  wait "$web_pid" || true
  exit 0
fi
status_code=0
if [ $embedded -eq 1 ]; then
  "$host" "${host_args[@]}" criaProdDesp "$year" "$version" "$branch" "$expense_name" "$seq" "$expense" \
    "$status" BRV10000 || status_code=$?
else
  "$host" "${host_args[@]}" criaProdDesp "$year" "$version" "" "$expense_name" "" "$expense" "" "" \
    || status_code=$?
fi
exit $status_code
