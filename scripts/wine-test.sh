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
# A display of its own, so that tests running side by side never share keyboard focus.
displayfile=$(mktemp)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$displayfile")"
rm -f "$displayfile"
wine "$@"
rc=$?
wineserver -k >/dev/null 2>&1
kill $xvfb 2>/dev/null
exit $rc
