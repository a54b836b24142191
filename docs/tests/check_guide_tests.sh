#!/usr/bin/env bash
# scripts/check_guide.sh on a small tree: it passes while guide, README and code agree,
# and names what went wrong when a function is renamed, a file goes or a diagram drifts.
set -uo pipefail
CHECK=$(cd "$(dirname "$0")/../../scripts" && pwd)/check_guide.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GUIDE_FOLDERS=pair

diagram='```mermaid
sequenceDiagram
    A->>B: Send() → PostMessageW 1024
    B->>B: Demo::OnArrival()
```'
make_tree() {
  rm -rf "$work/root" && mkdir -p "$work/root/docs" "$work/root/common" "$work/root/pair"
  printf 'int Send() { return 0; }\nstruct Demo { void OnArrival() {} };\n' >"$work/root/pair/pair.cpp"
  printf '# Guide\n\n### The pair (`pair/`)\n\n1. `pair/pair.cpp:Send` posts, `pair/pair.cpp:Demo::OnArrival` shows.\n\n%s\n' \
    "$diagram" >"$work/root/docs/techniques.md"
  printf '# Pair\n\n## One exchange, step by step\n\n%s\n' "$diagram" >"$work/root/pair/README.md"
}

# Each case: what to break (a shell command run in the tree), and a text the check must print.
cases=(
  ":|0 failed"
  "sed -i 's/int Send(/int SendAll(/' pair/pair.cpp|names Send in pair/pair.cpp, which has no such function"
  "sed -i 's/OnArrival/OnCome/' pair/pair.cpp|the pair diagram calls Demo::OnArrival(), which pair/ no longer has"
  "rm pair/pair.cpp|names pair/pair.cpp, which does not exist"
  "sed -i 's/1024/1025/' pair/README.md|pair/README.md's diagram differs from the one in docs/techniques.md"
  "sed -i '/mermaid/,\$d' pair/README.md|pair/README.md has no sequence diagram"
  "printf '\\174 a \\174 b \\174 17274 µs \\174 1.09 \\174\\n' >docs/benchmarks.md; printf '<!-- bench-figures:begin -->\\n17.3 ms, 1.09 x, about 2 ms, 17.4 ms\\n<!-- bench-figures:end -->\\n' >>pair/README.md|pair/README.md quotes \"17.4 ms\", which docs/benchmarks.md does not have"
)
failed=0
for entry in "${cases[@]}"; do
  change=${entry%%|*}
  expected=${entry#*|}
  make_tree
  (cd "$work/root" && eval "$change")
  output=$(bash "$CHECK" "$work/root" 2>&1)
  status=$?
  want_status=1; [ "$change" = ":" ] && want_status=0
  if [[ $output != *"$expected"* ]] || [ "$status" -ne "$want_status" ]; then
    echo "FAILED: after '$change' expected '$expected' and exit $want_status, got exit $status:"
    echo "$output"
    failed=$((failed + 1))
  fi
done
echo "$(( ${#cases[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
