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
for f in "${SUITE_FOLDERS[@]}"; do
  [ -f "$ROOT/$f/CMakeLists.txt" ] && folders+=("$f")
done
configure() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$SUITE_TOOLCHAIN_ARCH.cmake" \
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
for p in "${SUITE_PROGRAMS[@]}"; do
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

# The exchanges as a picture: each program's figure beside its bare primitive and
# beside the bare peer that shows the same, read back from the table just written.
if ! command -v gnuplot >/dev/null; then
  echo "bench: installing gnuplot-nox for the chart" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  install_gnuplot() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends gnuplot-nox >&2; }
  # A fresh machine may have no package lists yet.
  install_gnuplot || { $SUDO apt-get update -q >&2 && install_gnuplot; } ||
    echo "bench: gnuplot could not be installed; docs/benchmarks.png is left as it was" >&2
fi
if command -v gnuplot >/dev/null; then
  data=$(mktemp)
  awk -F' [|] ' '
    # Milliseconds from "24849 µs"; NaN (no bar) for n/a or an empty cell.
    function ms(cell) { return cell ~ /^[0-9.]+ µs/ ? sprintf("%.3f", cell / 1000) : "NaN" }
    $1 ~ /^[|] exchange: / && $2 != "bare peer" {
      measure = substr($1, 13); sub(/ \(.*/, "", measure); sub(/, transcript full.*/, ", full transcript", measure)
      sub(/ into the (receiver|partner)$/, "", measure); sub(/ and answer/, "", measure)
      gsub(/, /, "\\n", measure)
      printf "\"%s\\n%s\"\t%s\t%s\t%s\n", $2, measure, ms($3), ms($4), ms($8)
    }' "$ROOT/docs/benchmarks.md" >"$data"
  when=$(sed -n 's/^Latest run of `scripts\/bench.sh` (\([^,]*\),.*/\1/p' "$ROOT/docs/benchmarks.md")
  if gnuplot <<GNUPLOT
set terminal pngcairo size 1500,760 font "sans,12" noenhanced
set output "$ROOT/docs/benchmarks.png"
set title "One exchange, median time (log scale), run of $when"
set datafile separator "\t"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border rgb "#333333"
set boxwidth 0.9
set logscale y
set yrange [0.1:*]
set ylabel "milliseconds"
set grid ytics
set key top left
set xtics nomirror font "sans,11"
set bmargin 6
# Three bars a cluster and a gap of one: bar j of row r stands at r + (j - 1) / 4.
plot "$data" using 2:xtic(1) title "the program" lc rgb "#c0392b", \
     "" using 3 title "bare primitive (paints nothing)" lc rgb "#7f8c8d", \
     "" using 4 title "bare peer showing the same" lc rgb "#2980b9", \
     "" using (\$0 - 0.25):2:(sprintf("%.3g", \$2)) with labels offset 0,0.7 font "sans,10" notitle, \
     "" using (\$0):3:(sprintf("%.3g", \$3)) with labels offset 0,0.7 font "sans,10" notitle, \
     "" using (\$0 + 0.25):4:(sprintf("%.3g", \$4)) with labels offset 0,0.7 font "sans,10" notitle, \
     "" using (\$0 + 0.25):(strcol(4) eq "NaN" ? 0.12 : NaN):("no such peer") with labels rotate by 90 left \
        font "sans,10" notitle
GNUPLOT
  then echo "bench: chart written to docs/benchmarks.png" >&2
  else echo "bench: gnuplot failed; docs/benchmarks.png may be stale" >&2
  fi
  rm -f "$data"
fi
