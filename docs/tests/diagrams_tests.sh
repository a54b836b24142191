#!/usr/bin/env bash
# scripts/diagrams.sh on a small guide: each kind of statement the guide's diagrams use shows
# in the picture, and --check catches a picture that is missing, stale or left over.
set -uo pipefail
DIAGRAMS=$(cd "$(dirname "$0")/../../scripts" && pwd)/diagrams.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ROOT=$work
mkdir -p "$work/docs"
cat >"$work/docs/techniques.md" <<'GUIDE'
# Guide

### The pair (`pair/`)

```mermaid
sequenceDiagram
    actor User
    participant A as first<br/>(the sender)
    participant B as "Box" & <B>
    User->>A: presses Send
    A->>B: PostMessageW 1024
    B-->>A: the answer, dashed
    loop Timer1, every 100 ms
        B->>B: Poll() reads
    end
    alt a partner
        A->>B: Send()
    else none
        Note over A: nothing sent
    end
    opt when asked
        Note right of B: a note<br/>on two lines
    end
```
GUIDE
failed=0
expect() {  # description, command that must succeed
  if ! eval "$2"; then echo "FAILED: $1"; failed=$((failed + 1)); fi
}
bash "$DIAGRAMS" || { echo "FAILED: diagrams.sh made no pictures"; exit 1; }
svg=$work/docs/diagrams/pair.svg
expect "the picture is made for the section's folder" "[ -f '$svg' ]"
expect "an actor is drawn as the actor's box" "grep -q 'class=\"actor\"' '$svg'"
expect "<br/> in a label breaks the line" "grep -q '>first</text>' '$svg' && grep -q '>(the sender)</text>' '$svg'"
expect "texts are escaped for XML" "grep -qF '>&quot;Box&quot; &amp; &lt;B&gt;</text>' '$svg' || grep -qF '>\"Box\" &amp; &lt;B&gt;</text>' '$svg'"
expect "each message carries its label" "grep -q '>PostMessageW 1024</text>' '$svg' && grep -q '>presses Send</text>' '$svg'"
expect "-->> is dashed, ->> is not" "[ \$(grep -c 'class=\"message\" stroke-dasharray' '$svg') -eq 1 ]"
expect "a self-message turns back to its lifeline" "grep -q '<path d=\"M[0-9]*,[0-9]* H[0-9]* V[0-9]* H[0-9]*\" class=\"message\"' '$svg'"
expect "loop, alt and opt are frames with their conditions" "grep -q '>loop</text>' '$svg' && grep -q '>alt</text>' '$svg' && grep -q '>opt</text>' '$svg' && grep -q '>\[Timer1, every 100 ms\]</text>' '$svg'"
expect "else divides its frame" "grep -q 'class=\"split\"' '$svg' && grep -q '>\[none\]</text>' '$svg'"
expect "notes are drawn, over and beside" "[ \$(grep -c 'class=\"note\"' '$svg') -eq 2 ] && grep -q '>on two lines</text>' '$svg'"
expect "the picture is well-formed XML" "python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' '$svg'"
expect "a second run makes the same bytes" "cp '$svg' '$work/first.svg' && bash '$DIAGRAMS' && cmp -s '$svg' '$work/first.svg'"

# --check: the cases, each a change and what the check must say.
cases=(
  ":|1 pictures, 0 failed"
  "sed -i 's/1024/1025/' docs/techniques.md|pair.svg differs from the diagram"
  "rm docs/diagrams/pair.svg|pair.svg is missing"
  "cp docs/diagrams/pair.svg docs/diagrams/gone.svg|gone.svg has no diagram"
  "sed -i 's/^    loop.*/    loopy Timer1/' docs/techniques.md|a line this drawing does not know: loopy Timer1"
)
for entry in "${cases[@]}"; do
  change=${entry%%|*} expected=${entry#*|}
  cp "$work/first.svg" "$svg"; rm -f "$work/docs/diagrams/gone.svg"
  cp "$work/docs/techniques.md" "$work/guide.keep"
  (cd "$work" && eval "$change")
  output=$(bash "$DIAGRAMS" --check 2>&1); status=$?
  want=1; [ "$change" = ":" ] && want=0
  if [[ $output != *"$expected"* ]] || [ $status -ne $want ]; then
    echo "FAILED: after '$change' expected '$expected' and exit $want, got exit $status: $output"
    failed=$((failed + 1))
  fi
  cp "$work/guide.keep" "$work/docs/techniques.md"
done
echo "diagrams_tests: $failed failed"
[ "$failed" -eq 0 ]
