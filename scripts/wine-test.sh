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
# The test program's own record of its cases (GoogleTest's), to tell Wine's crash from a failure.
result=$WINEPREFIX.result.xml
# What Wine says while it starts the program, to tell a start that never happened.
said=$WINEPREFIX.stderr
recorded() { [ -f "$result" ] && grep -q '</testsuites>' "$result"; }
# Wine 8 on a busy machine now and then does not end a test program that has finished (its
# record written), or ends it with a segmentation fault of its own (signal 11: a fault of
# the program's code Wine reports as a Windows exception and ends with that exception's
# code). Either is Wine's, after every case has run: the run counts as the program recorded.
run_program() {
  rm -f "$result"
  GTEST_OUTPUT="xml:Z:${result//\//\\}" wine "$@" 2> >(tee "$said" >&2) &
  local pid=$!
  finished=
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$finished" ] && recorded; then finished=$SECONDS; fi
    if [ -n "$finished" ] && [ $((SECONDS - finished)) -ge 30 ]; then
      echo "wine-test: the test program had not ended 30 s after it recorded its cases; ended" >&2
      wineserver -k9 >/dev/null 2>&1
      break
    fi
    sleep 0.5
  done
  wait "$pid"
}
# Under load Wine now and then cannot start the program at all and says so through its start
# program ("ShellExecuteEx failed", error 1359 as for the programs the tests start): such a
# start is tried again, twice at most. A program that started and failed is never run again.
for attempt in 1 2 3; do
  run_program "$@"
  rc=$?
  [ $rc != 0 ] && [ ! -f "$result" ] && grep -q 'ShellExecuteEx failed' "$said" 2>/dev/null && [ $attempt -lt 3 ] || break
  echo "wine-test: Wine could not start the test program (status $rc); starting it again" >&2
  wineserver -k9 >/dev/null 2>&1
done
rm -f "$said"
if [ $rc != 0 ] && [ -n "$finished" ] || [ $rc = 139 ]; then
  if recorded && grep -q '<testsuites [^>]*failures="0"[^>]*errors="0"' "$result"; then
    echo "wine-test: Wine ended the test program abnormally (status $rc) after every case had passed" >&2
    rc=0
  fi
fi
wineserver -k >/dev/null 2>&1
# A Wine service process that is slow to take the polite end (rpcss, under load) would hold
# ctest's output pipe and keep it waiting: whatever is left is killed outright.
wineserver -k9 >/dev/null 2>&1
exit $rc
