#!/usr/bin/env bash
# Builds the benchmarks and every program that builds, runs them under Wine on a
# virtual display and prints one table, which also goes to docs/benchmarks.md.
#   [SUITE_ARCH=x86|x64|both] scripts/bench.sh [--quick]
# Both bitnesses by default, each built in a folder of its own (build-benchmarks/ and
# build-benchmarks-x64/) and run in a prefix of its kind; the table's architecture column
# says which build a row measured, and each x64 row follows its x86 row.
# --quick takes fewer runs and only prints its table; the files keep the last full run.
# Not a test: the figures depend on the machine. A program that is not built shows n/a.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case ${SUITE_ARCH:-both} in
  both) ARCHS=(x86 x64) ;;
  x86 | x64) ARCHS=("$SUITE_ARCH") ;;
  *) echo "bench: SUITE_ARCH is x86, x64 or both, not '$SUITE_ARCH'" >&2; exit 2 ;;
esac
BENCH_BUILD_DIR=${BUILD_DIR:-$ROOT/build-benchmarks}

# bench_arch <x86|x64> <output file> [bench.exe options]: builds one bitness and runs it.
bench_arch() (
  export SUITE_ARCH=$1 BUILD_DIR=$BENCH_BUILD_DIR
  local out=$2
  shift 2
  source "$ROOT/scripts/env.sh"
  bash "$ROOT/scripts/setup.sh"
  echo "bench: the $SUITE_ARCH build, in $BUILD_DIR" >&2
  local folders=(benchmarks) f p
  for f in "${SUITE_FOLDERS[@]}"; do
    [ -f "$ROOT/$f/CMakeLists.txt" ] && folders+=("$f")
  done
  configure() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$SUITE_TOOLCHAIN_ARCH.cmake" \
      -DSUITE_SUBSYSTEMS="$1" >/dev/null
  }
  # A folder whose build files do not configure yet is left out, not the whole run.
  if ! configure "$(IFS=';'; echo "${folders[*]}")" 2>/dev/null; then
    local kept=(benchmarks)
    for f in "${folders[@]:1}"; do
      configure "$(IFS=';'; echo "${kept[*]};$f")" 2>/dev/null && kept+=("$f") || echo "bench: $f does not configure; left out" >&2
    done
    configure "$(IFS=';'; echo "${kept[*]}")"
  fi
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target bench >&2
  # Each program on its own, so that one that does not build yet only reads n/a.
  for p in "${SUITE_PROGRAMS[@]}"; do
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target "$p" >/dev/null 2>&1 || echo "bench: $p ($SUITE_ARCH) is not built; its rows read n/a" >&2
  done
  # The programs' own locale (code page 936), as scripts/run.sh gives them.
  export SUITE_LOCALE=${BENCH_LANG:-zh_CN.UTF-8}
  # Every program of subsystems.txt is measured, in its order.
  WINE_BUILD_DIR=$BUILD_DIR bash "$ROOT/scripts/wine-test.sh" bench "$BUILD_DIR/bin/bench.exe" "$@" "${SUITE_PROGRAMS[@]}" >"$out"
)

runs=()
for arch in "${ARCHS[@]}"; do
  runs+=("$(mktemp)")
  bench_arch "$arch" "${runs[-1]}" "$@"
done
# One table: the first run's notes and header, then each row of the first run followed by
# the row of the same measure and program of the others; rows only a later run has follow.
out=$(mktemp)
awk -F' [|] ' '
  function key(line,    cells) { split(line, cells, / [|] /); return cells[1] " | " cells[2] }
  FNR == 1 { run++ }
  run == 1 { if ($0 ~ /^[|] / && $0 !~ /^[|] Measure |^[|]---/) { rows[++n] = $0; k = key($0); firstOf[k] = firstOf[k] ? firstOf[k] : n } else if (n == 0) print; else tail[++t] = $0; next }
  $0 ~ /^[|] / && $0 !~ /^[|] Measure |^[|]---/ { k = key($0); if (k in firstOf) after[firstOf[k]] = after[firstOf[k]] $0 "\n"; else extra = extra $0 "\n" }
  END {
    for (i = 1; i <= n; i++) { print rows[i]; if (i in after) printf "%s", after[i] }
    printf "%s", extra
    for (i = 1; i <= t; i++) print tail[i]
  }' "${runs[@]}" >"$out"
rm -f "${runs[@]}"
if [ "${1:-}" = --quick ]; then cat "$out"; rm -f "$out"; exit 0; fi
{
  echo "# Benchmarks"
  echo
  echo "Latest run of \`scripts/bench.sh\` ($(date -u '+%Y-%m-%d %H:%M UTC'), $(wine --version 2>/dev/null || echo wine), ${ARCHS[*]})."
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
  exchanges=$(mktemp)
  rates=$(mktemp)
  # Columns: 1 measure, 2 program, 3 architecture, 4 figure, 5 bare primitive, 9 bare peer
  # showing the same.
  awk -F' [|] ' -v exchanges="$exchanges" -v rates="$rates" '
    # Milliseconds from "24849 µs", megabytes per second from "512 MB/s"; NaN (no bar) for
    # n/a or an empty cell.
    function ms(cell) { return cell ~ /^[0-9.]+ µs/ ? sprintf("%.3f", cell / 1000) : "NaN" }
    function rate(cell) { return cell ~ /^[0-9.]+ MB\/s/ ? sprintf("%.3f", cell + 0) : "NaN" }
    $1 ~ /^[|] exchange: / && $2 != "bare peer" {
      measure = substr($1, 13); sub(/ \(.*/, "", measure); sub(/, transcript full.*/, ", full transcript", measure)
      sub(/ into the (receiver|partner)$/, "", measure); sub(/ and answer/, "", measure); sub(/, (until|Ring1).*/, "", measure)
      gsub(/, /, "\\n", measure)
      printf "\"%s %s\\n%s\"\t%s\t%s\t%s\n", $2, $3, measure, ms($4), ms($5), ms($9) > exchanges
    }
    $1 ~ /^[|] throughput: / {
      measure = substr($1, 15); sub(/ \(.*/, "", measure); sub(/ messages$/, "", measure); sub(/ in 64 KB chunks/, "", measure); gsub(/, /, "\\n", measure)
      program = $2 ~ /^none/ ? "" : $2 " "
      printf "\"%s%s\\n%s\"\t%s\t%s\t%s\n", program, $3, measure, rate($4), rate($5), rate($9) > rates
    }' "$ROOT/docs/benchmarks.md"
  when=$(sed -n 's/^Latest run of `scripts\/bench.sh` (\([^,]*\),.*/\1/p' "$ROOT/docs/benchmarks.md")
  # Wide enough for every cluster of bars; the rates below the exchanges when there are any.
  clusters=$(wc -l <"$exchanges")
  [ "$(wc -l <"$rates")" -gt "$clusters" ] && clusters=$(wc -l <"$rates")
  width=$((clusters * 120 > 1500 ? clusters * 120 : 1500))
  [ "$(wc -l <"$rates")" -gt 0 ] && rate_height=700 || rate_height=0
  height=$((760 + rate_height))
  if gnuplot <<GNUPLOT
set terminal pngcairo size $width,$height font "sans,12" noenhanced
set output "$ROOT/docs/benchmarks.png"
set multiplot
set datafile separator "\t"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border rgb "#333333"
set boxwidth 0.9
set logscale y
set grid ytics
set key top left
set xtics nomirror font "sans,9"
set bmargin 6
set origin 0, $rate_height.0 / $height
set size 1, 760.0 / $height
set title "One exchange, median time (log scale), run of $when"
set yrange [0.05:*]
set ylabel "milliseconds"
# Three bars a cluster and a gap of one: bar j of row r stands at r + (j - 1) / 4.
plot "$exchanges" using 2:xtic(1) title "the program" lc rgb "#c0392b", \
     "" using 3 title "bare primitive (paints nothing)" lc rgb "#7f8c8d", \
     "" using 4 title "bare peer showing the same" lc rgb "#2980b9", \
     "" using (\$0 - 0.25):2:(\$2 >= 1000 ? sprintf("%.0f", \$2) : sprintf("%.3g", \$2)) with labels offset 0,0.7 font "sans,9" notitle, \
     "" using (\$0):3:(\$3 >= 1000 ? sprintf("%.0f", \$3) : sprintf("%.3g", \$3)) with labels offset 0,0.7 font "sans,9" notitle, \
     "" using (\$0 + 0.25):4:(\$4 >= 1000 ? sprintf("%.0f", \$4) : sprintf("%.3g", \$4)) with labels offset 0,0.7 font "sans,9" notitle, \
     "" using (\$0 + 0.25):(strcol(4) eq "NaN" ? 0.12 : NaN):("no such peer") with labels rotate by 90 left \
        font "sans,10" notitle
if ($rate_height > 0) {
  set origin 0, 0
  set size 1, $rate_height.0 / $height
  set title "Throughput of the newer transports: megabytes of text per second (log scale), one message and its answer"
  set yrange [0.01:*]
  set ylabel "MB/s"
  plot "$rates" using 2:xtic(1) title "the program" lc rgb "#c0392b", \
       "" using 3 title "bare primitive (paints nothing)" lc rgb "#7f8c8d", \
       "" using 4 title "bare peer showing the same" lc rgb "#2980b9", \
       "" using (\$0 - 0.25):2:(\$2 >= 1000 ? sprintf("%.0f", \$2) : sprintf("%.3g", \$2)) with labels offset 0,0.7 font "sans,9" notitle, \
       "" using (\$0):3:(\$3 >= 1000 ? sprintf("%.0f", \$3) : sprintf("%.3g", \$3)) with labels offset 0,0.7 font "sans,9" notitle, \
       "" using (\$0 + 0.25):4:(\$4 >= 1000 ? sprintf("%.0f", \$4) : sprintf("%.3g", \$4)) with labels offset 0,0.7 font "sans,9" notitle, \
       "" using (\$0 - 0.25):(strcol(2) eq "NaN" ? 0.012 : NaN):("the program takes 64 KB at most") with labels rotate by 90 left \
          font "sans,10" notitle
}
unset multiplot
GNUPLOT
  then echo "bench: chart written to docs/benchmarks.png" >&2
  else echo "bench: gnuplot failed; docs/benchmarks.png may be stale" >&2
  fi
  rm -f "$exchanges" "$rates"
fi
