#!/usr/bin/env bash
# Keeps docs/techniques.md true to the code: every `folder/file:Function` it names must
# still be defined or called in that file, every call written Name() in a diagram must
# still occur in the sources, and each folder README must carry the guide's diagram of
# that folder unchanged. Prints what no longer holds; fails when anything does not.
#   scripts/check_guide.sh [ROOT]
set -uo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
GUIDE=$ROOT/docs/techniques.md
# The suite's folders, from its list of subsystems.
read -ra FOLDERS <<<"$(awk '!/^#/ && NF { printf "%s ", $1 }' "$ROOT/subsystems.txt" 2>/dev/null)"
# The tests of this check run it on a small tree of their own.
[ -n "${GUIDE_FOLDERS:-}" ] && read -ra FOLDERS <<<"$GUIDE_FOLDERS"
failures=0
checks=0
fail() { echo "check_guide: $*"; failures=$((failures + 1)); }

[ -f "$GUIDE" ] || { echo "check_guide: $GUIDE is missing"; exit 1; }

# True when NAME (A::B or B) is defined or called in the files: "A::B(" itself, or "B("
# with the qualifier present as a word, since members are often defined inside the class.
name_occurs() {
  local name=$1; shift
  local last=${name##*::}
  grep -qE "(^|[^A-Za-z0-9_])${last}[[:space:]]*\(" "$@" 2>/dev/null || return 1
  [ "$last" = "$name" ] && return 0
  grep -qF "${name}(" "$@" 2>/dev/null && return 0
  local qualifier=${name%::*}
  qualifier=${qualifier##*::}
  grep -qwF "$qualifier" "$@" 2>/dev/null
}

sources_of() {  # the C++ sources of folders, common/ always among them
  local dirs=("$ROOT/common")
  for d in "$@"; do dirs+=("$ROOT/$d"); done
  find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null
}

# 1. `path:Function` and bare `path` references in the guide.
while IFS= read -r ref; do
  checks=$((checks + 1))
  path=${ref%%:*}
  if [ ! -f "$ROOT/$path" ]; then fail "docs/techniques.md names $path, which does not exist"; continue; fi
  if [[ $ref == *:* ]]; then
    name=${ref#*:}
    name_occurs "$name" "$ROOT/$path" || fail "docs/techniques.md names $name in $path, which has no such function"
  fi
done < <(grep -oE '`[a-z-]+/[A-Za-z0-9_./-]+\.(cpp|h|sh|md)(:[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)*)?`' "$GUIDE" |
         tr -d '`' | sort -u)

# The Mermaid blocks of a Markdown file, each as one record, led by the folder it
# belongs to: in the guide the folder named in the heading above it, in a README its own.
mermaid_blocks() {  # file default-folder
  awk -v folder="$2" '
    /^### / && match($0, /\(`[a-z-]+\/`\)/) { folder = substr($0, RSTART + 2, RLENGTH - 5) }
    /^```mermaid$/ { inside = 1; block = ""; next }
    inside && /^```$/ { inside = 0; printf "%s\t%s\034", folder, block; next }
    inside { block = block $0 "\n" }' "$1"
}

# 2. Calls named in the diagrams, against the sources of the diagram's folder.
check_calls() {  # file default-folder
  local file=$1 folder block
  while IFS=$'\t' read -r -d $'\034' folder block; do
    [ -n "$folder" ] || { fail "$file: a diagram outside a folder's section"; continue; }
    mapfile -t files < <(sources_of "$folder")
    while IFS= read -r name; do
      checks=$((checks + 1))
      name=${name%()}
      name_occurs "$name" "${files[@]}" || fail "${file#$ROOT/}: the $folder diagram calls $name(), which $folder/ no longer has"
    done < <(printf '%s' "$block" | grep -oE '[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)*\(\)' | sort -u)
  done < <(mermaid_blocks "$file" "$2")
}
check_calls "$GUIDE" ""

# 3. Each folder: one section with a diagram in the guide, the same diagram in its README.
for folder in "${FOLDERS[@]}"; do
  checks=$((checks + 1))
  guide_block=$(mermaid_blocks "$GUIDE" "" | awk -v f="$folder" 'BEGIN { RS = "\034"; FS = "\t" } $1 == f { print $2; exit }')
  if [ -z "$guide_block" ]; then fail "docs/techniques.md has no diagram for $folder/"; continue; fi
  readme=$ROOT/$folder/README.md
  [ -f "$readme" ] || { fail "$folder/README.md is missing"; continue; }
  readme_block=$(mermaid_blocks "$readme" "$folder" | awk 'BEGIN { RS = "\034"; FS = "\t" } { print $2; exit }')
  if [ -z "$readme_block" ]; then fail "$folder/README.md has no sequence diagram"; continue; fi
  [ "$guide_block" = "$readme_block" ] ||
    fail "$folder/README.md's diagram differs from the one in docs/techniques.md"
  check_calls "$readme" "$folder"
done

# 4. Figures quoted from the benchmarks: between the markers <!-- bench-figures:begin -->
# and <!-- bench-figures:end --> of the guide and the READMEs, every number in ms, µs, x
# (a ratio) or % must be a figure of docs/benchmarks.md, rounded as quoted. A number after
# "about" or "every" is no measured figure, and is not checked.
TABLE=$ROOT/docs/benchmarks.md
check_figures() {  # file
  local file=$1 line
  grep -q '<!-- bench-figures:begin -->' "$file" 2>/dev/null || return 0
  [ -f "$TABLE" ] || { fail "${file#$ROOT/} quotes figures, but docs/benchmarks.md is missing"; return; }
  while IFS= read -r line; do
    checks=$((checks + 1))
    [ "${line%% *}" = ok ] || fail "${file#$ROOT/} quotes ${line#* }, which docs/benchmarks.md does not have"
  done < <(awk '
    # The table: each cell with a unit, in milliseconds, ratios and percents.
    FNR == NR {
      n = split($0, cells, "|")
      for (i = 2; i < n; i++) {
        cell = cells[i]; gsub(/^ +| +$/, "", cell)
        if (match(cell, /^[0-9.]+ µs/)) ms[++nms] = substr(cell, 1, RLENGTH - 3) / 1000
        else if (match(cell, /^[0-9.]+ ms/)) ms[++nms] = substr(cell, 1, RLENGTH - 3) + 0
        else if (match(cell, /^[0-9.]+ %/)) pct[++npct] = substr(cell, 1, RLENGTH - 2) + 0
        else if (cell ~ /^[0-9]+[.][0-9]+$/) ratio[++nratio] = cell + 0
      }
      next
    }
    /<!-- bench-figures:begin -->/ { inside = 1; next }
    /<!-- bench-figures:end -->/ { inside = 0; next }
    !inside { next }
    {
      text = $0
      while (match(text, /[0-9]+([.][0-9]+)? ?(ms|µs|x|%)/)) {
        figure = substr(text, RSTART, RLENGTH)
        before = substr(text, 1, RSTART - 1)
        text = substr(text, RSTART + RLENGTH)
        if (before ~ /(about|every|[0-9.]) *$/ || before ~ /[A-Za-z0-9_]$/) continue
        match(figure, /^[0-9]+([.][0-9]+)?/)
        number = substr(figure, 1, RLENGTH); unit = substr(figure, RLENGTH + 1); gsub(/ /, "", unit)
        decimals = index(number, ".") ? length(number) - index(number, ".") : 0
        format = "%." decimals "f"
        found = 0
        if (unit == "ms" || unit == "µs") {
          for (i = 1; i <= nms && !found; i++) {
            value = unit == "ms" ? ms[i] : ms[i] * 1000
            found = sprintf(format, value) == number
          }
        } else if (unit == "x") {
          for (i = 1; i <= nratio && !found; i++) found = sprintf(format, ratio[i]) == number
        } else {
          for (i = 1; i <= npct && !found; i++) found = sprintf(format, pct[i]) == number
        }
        print (found ? "ok" : "missing") " \"" figure "\""
      }
    }' "$TABLE" "$file")
}
check_figures "$GUIDE"
check_figures "$ROOT/README.md"
for folder in "${FOLDERS[@]}"; do check_figures "$ROOT/$folder/README.md"; done

echo "check_guide: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
