#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: installs what is missing, builds, makes
# the Wine prefix and runs every test under Wine, each on a virtual display of its own.
#   scripts/test.sh [ctest arguments]     e.g. scripts/test.sh -R text_relay
# TEST_JOBS=<n> runs n tests side by side (default: one per processor).
set -euo pipefail
# SUITE_ARCH=both (the default) runs the 32-bit programs in a 32-bit and in a 64-bit prefix
# (as on 64-bit Windows) and the 64-bit programs, then the mixed pairs: each program of the
# 32-bit build with its partner of the 64-bit build and the other way round, both from the
# 32-bit tests and from the 64-bit ones, in a 64-bit prefix (the only kind that runs both).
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
  1) runs=() ;;
  also) ;;
  *) echo "error: SUITE_MIX is 0 or 1, not '$mix'" >&2; exit 2 ;;
esac
[ "$mix" = 0 ] || runs+=("x86 win64 mixed" "x64 win64 mixed")
unset SUITE_ARCH SUITE_MIX
caller_wine_dir=${WINE_DIR:-}
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/setup.sh"

# The build folder of a bitness.
build_dir_of() { (export SUITE_ARCH=$1; unset SUITE_PREFIX_ARCH; source "$ROOT/scripts/env.sh"; echo "$BUILD_DIR"); }

# A mixed run needs both builds before either runs: each names the other's programs to its
# tests (SUITE_PARTNER_BIN), which gives them their entries labelled mixed.
if [ "$mix" != 0 ]; then
  for arch in x86 x64; do
    other=x64
    [ $arch = x64 ] && other=x86
    (export SUITE_ARCH=$arch; bash "$ROOT/scripts/build.sh")
    cmake -S "$ROOT" -B "$(build_dir_of $arch)" -DSUITE_PARTNER_BIN="$(build_dir_of $other)/bin" >/dev/null
  done
fi

# One run: the programs of one bitness built and tested in a prefix of one kind.
run_suite() {
  export SUITE_ARCH=$1 SUITE_PREFIX_ARCH=$2
  local kind=$3
  shift 3
  # The prefixes' folder follows the run's prefix kind, not the first run's: a 64-bit base
  # made where the 32-bit prefixes live would be copied into every 32-bit test.
  WINE_DIR=$caller_wine_dir
  [ -n "$WINE_DIR" ] || unset WINE_DIR
  source "$ROOT/scripts/env.sh"
  local selection=(-LE mixed)
  if [ "$kind" = mixed ]; then
    echo "test: the mixed pairs of the $SUITE_ARCH tests in a $SUITE_PREFIX_ARCH prefix" >&2
    selection=(-L mixed)
  else
    echo "test: the $SUITE_ARCH programs in a $SUITE_PREFIX_ARCH prefix" >&2
    bash "$ROOT/scripts/build.sh" || return 1
  fi
  # Made here rather than by the first test, so that its wait is not counted in a test's time.
  # Its own virtual display: wineboot must not open windows on the caller's desktop.
  (
    unset DISPLAY
    start_xvfb
    trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
    ensure_base_prefix
  ) || return 1
  local jobs=${TEST_JOBS:-$(nproc)}
  echo "test: running the tests, $jobs side by side" >&2
  local status=0
  (cd "$BUILD_DIR" && ctest --output-on-failure -j "$jobs" "${selection[@]}" "$@") || status=$?
  echo "test: the build folder $BUILD_DIR takes $(du -sh "$BUILD_DIR" | cut -f1); scripts/clean.sh removes it" >&2
  return $status
}

status=0
for run in "${runs[@]}"; do
  read -r arch prefix kind <<<"$run"
  (run_suite "$arch" "$prefix" "${kind:-programs}" "$@") || status=1
done
[ ${#runs[@]} -gt 1 ] && echo "test: $([ $status = 0 ] && echo "every run passed" || echo "a run failed; see above")" >&2
exit $status
