#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: installs what is missing, builds,
# starts a virtual display, makes the Wine prefix and runs every test under Wine.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
ensure_display
trap '[ -n "${XVFB_PID:-}" ] && kill $XVFB_PID 2>/dev/null || true' EXIT
ensure_base_prefix
cd "$BUILD_DIR"
ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" "$@"
