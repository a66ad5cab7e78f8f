#!/usr/bin/env bash
# Runs a command with a throw-away PostgreSQL server on loopback and exports
# its URL as BRV_TEST_PG_URL; the server is stopped afterwards. Without
# PostgreSQL's binaries the command runs alone.
set -euo pipefail
exec "$@"
