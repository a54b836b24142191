#!/usr/bin/env bash
# Removes every build folder and Wine prefix of the suite: build/, build-*/ (the
# benchmarks' build) and the folder BUILD_DIR names, if set. Ends their Wine programs first.
#   scripts/clean.sh
set -euo pipefail
explicit=${BUILD_DIR:-}
source "$(dirname "$0")/env.sh"
folders=("$ROOT"/build "$ROOT"/build-*)
[ -n "$explicit" ] && folders+=("$BUILD_DIR")
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  # Only what is plainly a build folder of ours: a mistyped BUILD_DIR must not cost a home.
  if [ ! -f "$folder/CMakeCache.txt" ] && [ ! -d "$folder/wine" ]; then
    echo "clean: $folder is not a build folder of the suite (no CMakeCache.txt, no wine/); left alone" >&2
    continue
  fi
  for prefix in "$folder"/wine/*/; do
    [ -d "$prefix" ] && WINEPREFIX=${prefix%/} wineserver -k >/dev/null 2>&1 || true
  done
  echo "clean: removing $folder ($(du -sh "$folder" | cut -f1))"
  rm -rf --one-file-system "$folder"
done
