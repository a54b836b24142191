#!/usr/bin/env bash
# Configures and builds every program and test with the mingw-w64 toolchain (or Clang's,
# SUITE_TOOLCHAIN=clang), 32-bit or with SUITE_ARCH=x64 64-bit.
#   BUILD_DIR=<folder> (default build/, build-x64/ for x64)
#   SUITE_SUBSYSTEMS="room-chat;text-relay" (default all)
#   build.sh --configure-only   configures and builds nothing
set -euo pipefail
source "$(dirname "$0")/env.sh"
echo "build: configuring $BUILD_DIR" >&2
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/${SUITE_TOOLCHAIN:-mingw}-$SUITE_TOOLCHAIN_ARCH.cmake" \
  -DSUITE_WARNINGS_AS_ERRORS="${SUITE_WARNINGS_AS_ERRORS:-OFF}" \
  -DSUITE_SUBSYSTEMS="${SUITE_SUBSYSTEMS:-}" >/dev/null
[ "${1:-}" = --configure-only ] && exit 0
echo "build: compiling, about two minutes the first time and seconds after" >&2
cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-$(nproc)}"
