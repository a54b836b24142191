#!/usr/bin/env bash
# Runs one test executable under Wine in the named prefix (a copy of the base prefix),
# then ends whatever the test left running in that prefix.
set -uo pipefail
source "$(dirname "$0")/env.sh"
[ -n "${WINE_BUILD_DIR:-}" ] && WINE_DIR=$WINE_BUILD_DIR/wine
name=$1; shift
export WINEPREFIX="$WINE_DIR/$name"
if [ ! -f "$WINEPREFIX/.ready" ]; then
  ensure_base_prefix
  rm -rf "$WINEPREFIX"
  cp -a "$WINE_DIR/base" "$WINEPREFIX"
fi
wine "$@"
rc=$?
wineserver -k >/dev/null 2>&1
exit $rc
