#!/usr/bin/env bash
# Configures and builds every program and test with the mingw-w64 i686 toolchain.
#   BUILD_DIR=<folder> (default build/)  SUITE_SUBSYSTEMS="room-chat;text-relay" (default all)
set -euo pipefail
source "$(dirname "$0")/env.sh"
echo "build: configuring $BUILD_DIR" >&2
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/${SUITE_TOOLCHAIN:-mingw}-i686.cmake" \
  -DSUITE_WARNINGS_AS_ERRORS="${SUITE_WARNINGS_AS_ERRORS:-OFF}" \
  -DSUITE_SUBSYSTEMS="${SUITE_SUBSYSTEMS:-}" >/dev/null
echo "build: compiling, about two minutes the first time and seconds after" >&2
cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-$(nproc)}"
