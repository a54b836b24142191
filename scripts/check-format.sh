#!/usr/bin/env bash
# Checks that every C++ file is laid out as .clang-format says; prints the files that are
# not. `scripts/check-format.sh --fix` lays them out instead.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SUITE_CHECK_FORMAT=1 bash "$ROOT/scripts/setup.sh"
cd "$ROOT"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
echo "format: checking ${#files[@]} files against .clang-format" >&2
if ! clang-format --dry-run --Werror --style=file "${files[@]}" 2>/dev/null; then
  echo "format: these files are not laid out as .clang-format says:" >&2
  for f in "${files[@]}"; do
    clang-format --style=file "$f" | cmp -s - "$f" || echo "  $f" >&2
  done
  echo "format: run scripts/check-format.sh --fix, then look at the diff and commit it" >&2
  exit 1
fi
