#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: installs what is missing, builds, makes
# the Wine prefix and runs every test under Wine, each on a virtual display of its own.
#   scripts/test.sh [ctest arguments]     e.g. scripts/test.sh -R text_relay
# TEST_JOBS=<n> runs n tests side by side (default: one and a half per processor).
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

# Each run lists its tests for one ctest, which runs every run's tests side by side: the
# longest first whichever run they belong to, none of a run's tests waiting while the
# machine has room. Its folder (test-runs) keeps the times ctest orders them by.
runs_dir=$(build_dir_of "${runs[0]%% *}")/test-runs
mkdir -p "$runs_dir"
listings=() pids=()
for run in "${runs[@]}"; do
  read -r arch prefix <<<"$run"
  (
    export SUITE_ARCH=$arch SUITE_PREFIX_ARCH=$prefix
    # The prefixes' folder follows the run's prefix kind, not the first run's: a 64-bit base
    # made where the 32-bit prefixes live would be copied into every 32-bit test.
    WINE_DIR=$caller_wine_dir
    [ -n "$WINE_DIR" ] || unset WINE_DIR
    source "$ROOT/scripts/env.sh"
    # A 32-bit prefix runs no mixed pair; a 64-bit one runs them beside the rest, or alone.
    selection=(-LE mixed) what="the $arch programs in a $prefix prefix"
    if [ "$prefix" = win64 ] && [ "$mix" = 1 ]; then
      selection=(-L mixed) what="the mixed pairs of the $arch tests"
    elif [ "$prefix" = win64 ] && [ "$mix" = also ]; then
      selection=() what="$what, with the mixed pairs"
    fi
    echo "test: $what" >&2
    # Made here rather than by the first test, so that its wait is not counted in a test's
    # time. Its own virtual display: wineboot must not open windows on the caller's desktop.
    (
      unset DISPLAY
      start_xvfb
      trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
      ensure_base_prefix
    ) || exit 1
    cd "$BUILD_DIR" && ctest --show-only=json-v1 "${selection[@]}" >"$runs_dir/$arch-$prefix.json"
  ) &
  pids+=($!)
  listings+=("$arch-$prefix=$runs_dir/$arch-$prefix.json")
done
for pid in "${pids[@]}"; do
  wait "$pid" || { echo "test: a run could not be prepared (see above)" >&2; exit 1; }
done
python3 "$ROOT/scripts/test_runs.py" "$runs_dir" "${listings[@]}"

# Half as many again as processors: a test spends most of its time waiting for windows and
# partners rather than computing, and the longest ones start first.
jobs=${TEST_JOBS:-$(( $(nproc) * 3 / 2 ))}
echo "test: running the tests, $jobs side by side; each is named <programs>-<prefix kind>/<entry>" >&2
status=0
(cd "$runs_dir" && ctest --output-on-failure -j "$jobs" "$@") || status=$?
for arch in "${archs[@]}"; do
  dir=$(build_dir_of "$arch")
  echo "test: the build folder $dir takes $(du -sh "$dir" | cut -f1); scripts/clean.sh removes it" >&2
done
exit $status
