#!/usr/bin/env bash
# Fails when a C++ file's layout is not .clang-format's, naming the places
# (clang-format 14, the version the layout was measured with: another
# version lays some lines out differently). Changes nothing; to lay a file
# out: clang-format-14 -i FILE. Reads the sources only, no build needed.
#   check-format.sh [FILE...]      (default: every tracked .cpp and .h)
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check-format: $format is not installed (Debian package clang-format, version 14)" >&2
  exit 2
fi
if ! "$format" --version | grep -q 'version 14\.'; then
  echo "check-format: $format is not version 14: $("$format" --version)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
if printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$format" --style=file:.clang-format --dry-run --Werror; then
  echo "check-format: ${#files[@]} files laid out as .clang-format says"
else
  echo "check-format: the files above differ from .clang-format (clang-format-14 -i FILE lays one out)" >&2
  exit 1
fi
