#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Safe to run again: only missing packages are fetched.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libasio-dev libssl-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql
  libsodium-dev
  libsimdjson-dev rapidjson-dev
  haproxy
  qt6-base-dev qt6-translations-l10n libgl-dev xvfb xauth x11-apps imagemagick xdotool
  clang libclang-rt-14-dev clang-format-14 clang-tidy-14
  libboost-dev chromium
  lintian
)
# Node for the browser tests: Debian's, unless a node is there already.
command -v node >/dev/null 2>&1 || pkgs+=(nodejs npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The browser tests' npm modules (puppeteer-core, which drives the system's
# Chromium and downloads no browser), once, from the lock file.
web_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
if [ -f "$web_tests/package-lock.json" ] && [ ! -d "$web_tests/node_modules/puppeteer-core" ] &&
   command -v npm >/dev/null 2>&1; then
  (cd "$web_tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null)
fi
