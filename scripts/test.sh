#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: installs what is missing, builds, makes
# the Wine prefix and runs every test under Wine, each on a virtual display of its own.
#   scripts/test.sh [ctest arguments]     e.g. scripts/test.sh -R text_relay
# TEST_JOBS=<n> runs n tests side by side (default: one per processor; two for every three
# processors between the runs of a full run).
set -euo pipefail
# SUITE_ARCH=both (the default) runs the 32-bit programs in a 32-bit and in a 64-bit prefix
# (as on 64-bit Windows) and the 64-bit programs, each in a 64-bit prefix also with their
# mixed pairs: each program of one build with its partner of the other build (the only kind
# of prefix that runs both). The three runs go side by side once both builds are made.
# SUITE_ARCH=x86 runs only the 32-bit programs in a 32-bit prefix, x64 only the 64-bit ones.
# SUITE_MIX=1 runs only the mixed pairs, SUITE_MIX=0 leaves them out.
case ${SUITE_ARCH:-both} in
  x86) runs=("x86 win32") mix=${SUITE_MIX:-0} ;;
  x64) runs=("x64 win64") mix=${SUITE_MIX:-0} ;;
  both) runs=("x86 win32" "x86 win64" "x64 win64") mix=${SUITE_MIX:-also} ;;
  *) echo "error: SUITE_ARCH is x86, x64 or both, not '$SUITE_ARCH'" >&2; exit 2 ;;
esac
case $mix in
  0) ;;
  1) runs=("x86 win64" "x64 win64") ;;
  also) ;;
  *) echo "error: SUITE_MIX is 0 or 1, not '$mix'" >&2; exit 2 ;;
esac
unset SUITE_ARCH SUITE_MIX
caller_wine_dir=${WINE_DIR:-}
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/setup.sh"

# The build folder of a bitness.
build_dir_of() { (export SUITE_ARCH=$1; unset SUITE_PREFIX_ARCH; source "$ROOT/scripts/env.sh"; echo "$BUILD_DIR"); }

# Every build a run needs, made before any run starts. A mixed run needs both: each names
# the other's programs to its tests (SUITE_PARTNER_BIN), which gives them their entries
# labelled mixed.
archs=()
for run in "${runs[@]}"; do
  read -r arch _ <<<"$run"
  [[ " ${archs[*]} " == *" $arch "* ]] || archs+=("$arch")
done
[ "$mix" = 0 ] || archs=(x86 x64)
# Configured first, built last: nothing of a tree may change once its tests run.
if [ "$mix" != 0 ]; then
  for arch in x86 x64; do
    other=x64
    [ $arch = x64 ] && other=x86
    (export SUITE_ARCH=$arch; bash "$ROOT/scripts/build.sh" --configure-only)
    cmake -S "$ROOT" -B "$(build_dir_of $arch)" -DSUITE_PARTNER_BIN="$(build_dir_of $other)/bin" >/dev/null
  done
fi
for arch in "${archs[@]}"; do
  (export SUITE_ARCH=$arch; bash "$ROOT/scripts/build.sh") || { echo "test: the $arch build failed" >&2; exit 1; }
done

# One run: the tests of one build in prefixes of one kind. Its ctest works in a folder of
# its own beside the build's tests (test-runs/<kind>), so that two runs of one build keep
# their records apart.
run_suite() {
  export SUITE_ARCH=$1 SUITE_PREFIX_ARCH=$2
  shift 2
  # The prefixes' folder follows the run's prefix kind, not the first run's: a 64-bit base
  # made where the 32-bit prefixes live would be copied into every 32-bit test.
  WINE_DIR=$caller_wine_dir
  [ -n "$WINE_DIR" ] || unset WINE_DIR
  source "$ROOT/scripts/env.sh"
  # A 32-bit prefix runs no mixed pair; a 64-bit one runs them beside the rest, or alone.
  local selection=(-LE mixed) what="the $SUITE_ARCH programs in a $SUITE_PREFIX_ARCH prefix"
  if [ "$SUITE_PREFIX_ARCH" = win64 ] && [ "$mix" = 1 ]; then
    selection=(-L mixed) what="the mixed pairs of the $SUITE_ARCH tests"
  elif [ "$SUITE_PREFIX_ARCH" = win64 ] && [ "$mix" = also ]; then
    selection=() what="$what, with the mixed pairs"
  fi
  echo "test: $what" >&2
  # Made here rather than by the first test, so that its wait is not counted in a test's time.
  # Its own virtual display: wineboot must not open windows on the caller's desktop.
  (
    unset DISPLAY
    start_xvfb
    trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
    ensure_base_prefix
  ) || return 1
  local folder=$BUILD_DIR/test-runs/$SUITE_PREFIX_ARCH
  mkdir -p "$folder"
  printf 'subdirs("%s")\n' "$BUILD_DIR" >"$folder/CTestTestfile.cmake"
  local jobs=${TEST_JOBS:-$(nproc)}
  if [ -n "${TEST_SLOTS:-}" ]; then
    echo "test: running the tests, $TEST_SLOTS at a time between the runs" >&2
  else
    echo "test: running the tests, $jobs side by side" >&2
  fi
  local status=0
  (cd "$folder" && ctest --output-on-failure -j "$jobs" "${selection[@]}" "$@") || status=$?
  echo "test: the build folder $BUILD_DIR takes $(du -sh "$BUILD_DIR" | cut -f1); scripts/clean.sh removes it" >&2
  return $status
}

# One run prints as it goes. Several go side by side, each into a log of its own, and each
# log is shown whole once its run and the runs before it have ended.
if [ ${#runs[@]} -eq 1 ]; then
  read -r arch prefix <<<"${runs[0]}"
  (run_suite "$arch" "$prefix" "$@")
  exit
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# The runs share the machine: TEST_JOBS tests at a time between them (wine-test.sh takes a
# place for each), so that one run's last tests leave the others room instead of cores idle.
# By default two for every three processors (at least two): each test keeps several Wine
# processes busy, and a full machine of them slows every cross-process call past the limits
# the programs set against hostile peers.
processors=$(nproc)
export TEST_SLOTS=${TEST_JOBS:-$(( processors * 2 / 3 > 2 ? processors * 2 / 3 : 2 ))} TEST_SLOTS_DIR=$logs/places
mkdir -p "$TEST_SLOTS_DIR"
pids=()
for i in "${!runs[@]}"; do
  read -r arch prefix <<<"${runs[$i]}"
  (run_suite "$arch" "$prefix" "$@") >"$logs/$i" 2>&1 &
  pids+=($!)
  echo "test: started the run of the $arch programs in a $prefix prefix" >&2
done
status=0
for i in "${!runs[@]}"; do
  run_status=0
  wait "${pids[$i]}" || run_status=$?
  cat "$logs/$i" >&2
  echo "test: that run $([ $run_status = 0 ] && echo passed || echo failed)" >&2
  [ $run_status = 0 ] || status=1
done
echo "test: $([ $status = 0 ] && echo "every run passed" || echo "a run failed; see above")" >&2
exit $status
