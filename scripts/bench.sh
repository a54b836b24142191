#!/usr/bin/env bash
# Builds the benchmarks and every program that builds, runs them under Wine on a
# virtual display and prints one table, which also goes to docs/benchmarks.md.
#   scripts/bench.sh [--quick]
# --quick takes fewer runs and only prints its table; the files keep the last full run.
# Not a test: the figures depend on the machine. A program that is not built shows n/a.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$ROOT/build-benchmarks}
source "$ROOT/scripts/env.sh"
bash "$ROOT/scripts/setup.sh"

folders=(benchmarks)
for f in room-chat guid-messenger shared-string-chat object-passing text-relay named-mapping \
         clipboard-pair dde-calculation; do
  [ -f "$ROOT/$f/CMakeLists.txt" ] && folders+=("$f")
done
configure() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DSUITE_SUBSYSTEMS="$1" >/dev/null
}
# A folder whose build files do not configure yet is left out, not the whole run.
if ! configure "$(IFS=';'; echo "${folders[*]}")" 2>/dev/null; then
  kept=(benchmarks)
  for f in "${folders[@]:1}"; do
    configure "$(IFS=';'; echo "${kept[*]};$f")" 2>/dev/null && kept+=("$f") || echo "bench: $f does not configure; left out" >&2
  done
  configure "$(IFS=';'; echo "${kept[*]}")"
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target bench >&2
# Each program on its own, so that one that does not build yet only reads n/a.
for p in talmor korvel_54 Ardan Bemlo Korvel_54_A Korvel_54_B Fennow1 Fennow2 send get \
         Vallo1 Vallo2 Server Client; do
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target "$p" >/dev/null 2>&1 || echo "bench: $p is not built; its rows read n/a" >&2
done

# The programs' own locale (code page 936), as scripts/run.sh gives them.
export SUITE_LOCALE=${BENCH_LANG:-zh_CN.UTF-8}
out=$(mktemp)
WINE_BUILD_DIR=$BUILD_DIR bash "$ROOT/scripts/wine-test.sh" bench "$BUILD_DIR/bin/bench.exe" "$@" >"$out"
if [ "${1:-}" = --quick ]; then cat "$out"; rm -f "$out"; exit 0; fi
{
  echo "# Benchmarks"
  echo
  echo "Latest run of \`scripts/bench.sh\` ($(date -u '+%Y-%m-%d %H:%M UTC'), $(wine --version 2>/dev/null || echo wine))."
  echo
  cat "$out"
} >"$ROOT/docs/benchmarks.md"
rm -f "$out"
# The READMEs show the latest table too, between their two markers.
for readme in "$ROOT/README.md" "$ROOT/benchmarks/README.md"; do
  if grep -q '<!-- bench:begin -->' "$readme"; then
    awk -v table="$ROOT/docs/benchmarks.md" '
      /<!-- bench:begin -->/ { print; skip = 1; n = 0
                               while ((getline line < table) > 0) if (n++ >= 2) print line
                               next }
      /<!-- bench:end -->/   { skip = 0 }
      !skip' "$readme" >"$readme.new" && mv "$readme.new" "$readme"
  fi
done
cat "$ROOT/docs/benchmarks.md"
