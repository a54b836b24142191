#!/usr/bin/env bash
# Configures and builds every program and test with the mingw-w64 i686 toolchain.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/${SUITE_TOOLCHAIN:-mingw}-i686.cmake" -DSUITE_WARNINGS_AS_ERRORS="${SUITE_WARNINGS_AS_ERRORS:-OFF}" \
  -DSUITE_SUBSYSTEMS="${SUITE_SUBSYSTEMS:-}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
