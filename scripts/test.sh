#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: installs what is missing, builds, makes
# the Wine prefix and runs every test under Wine, each on a virtual display of its own.
#   scripts/test.sh [ctest arguments]     e.g. scripts/test.sh -R text_relay
# TEST_JOBS=<n> runs n tests side by side (default: one per processor).
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
# Made here rather than by the first test, so that its wait is not counted in a test's time.
# Its own virtual display: wineboot must not open windows on the caller's desktop.
(
  unset DISPLAY
  start_xvfb
  trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
  ensure_base_prefix
)
jobs=${TEST_JOBS:-$(nproc)}
echo "test: running the tests, $jobs side by side; under two minutes on a few cores" >&2
cd "$BUILD_DIR"
status=0
ctest --output-on-failure -j "$jobs" "$@" || status=$?
echo "test: the build folder $BUILD_DIR takes $(du -sh "$BUILD_DIR" | cut -f1); scripts/clean.sh removes it" >&2
exit $status
