#!/usr/bin/env bash
# Runs a command with a throw-away PostgreSQL server on loopback and exports
# its URL as BRV_TEST_PG_URL; the server is stopped and its folder removed
# afterwards, also when the command fails. Returns the command's status.
# Without PostgreSQL's binaries the command runs alone. The server runs with
# fsync off (tests need no durability); BRV_PG_FSYNC=on for benchmarks.
# BRV_PG_SETTINGS adds server settings, as in "-c shared_buffers=1GB".
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

pg_bin=""
for d in /usr/lib/postgresql/*/bin; do
  [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && pg_bin=$d
done
if [ -z "$pg_bin" ] && command -v initdb >/dev/null 2>&1 && command -v pg_ctl >/dev/null 2>&1; then
  pg_bin=$(dirname "$(command -v initdb)")
fi
if [ -z "$pg_bin" ]; then
  echo "with-postgres: PostgreSQL binaries not found, running without a database server" >&2
  "$@"
  exit $?
fi

# initdb refuses to run as root: the cluster then belongs to the postgres user.
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id postgres >/dev/null 2>&1; then
    echo "with-postgres: running as root and no postgres user, running without a database server" >&2
    "$@"
    exit $?
  fi
  as_owner=(runuser -u postgres --)
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/brv-pg.XXXXXX")
chmod 700 "$dir"
[ ${#as_owner[@]} -gt 0 ] && chown postgres: "$dir"
data="$dir/data"
started=0

cleanup() {
  if [ $started -eq 1 ]; then
    "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  python3 - <<'EOF' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

if ! "${as_owner[@]}" "$pg_bin/initdb" -D "$data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1; then
  cat "$dir/initdb.log" >&2
  echo "with-postgres: initdb failed" >&2
  exit 1
fi

for attempt in 1 2 3 4 5; do
  port=$(free_port)
  if "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$data" -w -t 30 -l "$dir/server.log" \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=${BRV_PG_FSYNC:-off} -c max_connections=300 ${BRV_PG_SETTINGS:-}" \
      start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [ $started -ne 1 ]; then
  cat "$dir/server.log" >&2 2>/dev/null
  echo "with-postgres: the server did not start" >&2
  exit 1
fi

db=brvtest
if ! "${as_owner[@]}" "$pg_bin/createdb" -h 127.0.0.1 -p "$port" -U postgres "$db" >/dev/null 2>&1; then
  echo "with-postgres: createdb failed" >&2
  exit 1
fi

export BRV_TEST_PG_URL="postgresql://postgres@127.0.0.1:$port/$db"
echo "with-postgres: PostgreSQL on 127.0.0.1:$port" >&2
"$@"
status=$?
exit $status
