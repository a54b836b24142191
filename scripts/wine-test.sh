#!/usr/bin/env bash
# Runs one test executable under Wine in the named prefix (a copy of the base prefix),
# on a virtual display of its own, then ends whatever the test left running in that prefix.
#   wine-test.sh <prefix name> <test.exe> [arguments...]
# The test runs in the locale SUITE_LOCALE names (ctest sets it per test), C.UTF-8 when
# none is named, never in the caller's: a test must not pass or fail with the shell it
# was started from.
set -uo pipefail
source "$(dirname "$0")/env.sh"
[ -n "${WINE_BUILD_DIR:-}" ] && WINE_DIR=$WINE_BUILD_DIR/$WINE_FOLDER
name=$1; shift
export WINEPREFIX="$WINE_DIR/$name"
use_locale "${SUITE_LOCALE:-C.UTF-8}"
# A display of its own, so that tests running side by side never share keyboard focus.
start_xvfb || exit 1
trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
if [ ! -f "$WINEPREFIX/.ready" ]; then
  ensure_base_prefix || exit 1
  copy_prefix "$WINEPREFIX" || { echo "error: could not copy the Wine prefix to $WINEPREFIX (disk full?)" >&2; exit 1; }
fi
wine "$@"
rc=$?
wineserver -k >/dev/null 2>&1
# A Wine service process that is slow to take the polite end (rpcss, under load) would hold
# ctest's output pipe and keep it waiting: whatever is left is killed outright.
wineserver -k9 >/dev/null 2>&1
exit $rc
