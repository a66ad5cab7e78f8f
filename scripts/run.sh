#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the server with demo
# data and opens the screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
echo "brv-server and the screen are not built yet." >&2
exit 1
