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
    A->>B: Deliver(): GetWindowThreadProcessId, OpenProcess on B, VirtualAllocEx in B, WriteProcessMemory, then PostMessageW 1282 with the block
    B-->>A: the answer, dashed
    loop Timer1, every 100 ms
        B->>B: Poll() reads the string and shows it when it changed, scrolled to the end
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
expect "a long label wraps onto lines of its own" "grep -q '>Deliver(): GetWindowThreadProcessId,' '$svg' && grep -q 'with the block</text>' '$svg' && ! grep -q 'Deliver().*with the block' '$svg'"
expect "-->> is dashed, ->> is not" "[ \$(grep -c 'class=\"message\" stroke-dasharray' '$svg') -eq 1 ]"
expect "a self-message turns back to its lifeline" "grep -q '<path d=\"M[0-9]*,[0-9]* H[0-9]* V[0-9]* H[0-9]*\" class=\"message\"' '$svg'"
expect "loop, alt and opt are frames with their conditions" "grep -q '>loop</text>' '$svg' && grep -q '>alt</text>' '$svg' && grep -q '>opt</text>' '$svg' && grep -q '>\[Timer1, every 100 ms\]</text>' '$svg'"
expect "else divides its frame" "grep -q 'class=\"split\"' '$svg' && grep -q '>\[none\]</text>' '$svg'"
expect "notes are drawn, over and beside" "[ \$(grep -c 'class=\"note\"' '$svg') -eq 2 ] && grep -q '>on two lines</text>' '$svg'"
expect "the picture is well-formed XML" "python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' '$svg'"
# Readable: no two texts of a picture overlap, none crosses an arrow or a frame's border, none
# leaves the picture
# (texts measured as the drawing measures them); here and in the guide's own pictures.
overlaps() {  # svg files
  PYTHONDONTWRITEBYTECODE=1 python3 - "$(dirname "$DIAGRAMS")" "$@" <<'CHECK'
import re, sys
from html import unescape
sys.path.insert(0, sys.argv[1])
import diagrams
bad = 0
for name in sys.argv[2:]:
    svg = open(name, encoding="utf-8").read()
    width = int(re.search(r'<svg [^>]*width="(\d+)"', svg).group(1))
    boxes = []
    for m in re.finditer(r'<text x="(\d+)" y="(\d+)"(?: text-anchor="(\w+)")?[^>]*>([^<]*)</text>', svg):
        x, y, text = int(m.group(1)), int(m.group(2)), unescape(m.group(4))
        w = diagrams.text_width(text)
        left = x - w / 2 if m.group(3) == "middle" else x
        boxes.append((left, y - 12, left + w, y + 3, text))
    arrows = [tuple(map(int, m.groups())) for m in
              re.finditer(r'<line x1="(\d+)" y1="(\d+)" x2="(\d+)" y2="\d+" class="message"', svg)]
    frames = [tuple(map(int, m.groups())) for m in
              re.finditer(r'<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" class="frame"', svg)]
    for i, a in enumerate(boxes):
        for fx, fy, fw, fh in frames:
            inside = fx <= a[0] and a[2] <= fx + fw and fy <= a[1] and a[3] <= fy + fh
            apart = a[2] <= fx or fx + fw <= a[0] or a[3] <= fy or fy + fh <= a[1]
            if not inside and not apart:
                print("%s: '%s' crosses a frame's border" % (name, a[4])); bad += 1
        if a[0] < 0 or a[2] > width:
            print("%s: '%s' leaves the picture" % (name, a[4])); bad += 1
        for b in boxes[i + 1:]:
            if a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]:
                print("%s: '%s' overlaps '%s'" % (name, a[4], b[4])); bad += 1
        for x1, y1, x2 in arrows:
            if a[1] < y1 < a[3] and min(x1, x2) < a[2] and a[0] < max(x1, x2):
                print("%s: an arrow crosses '%s'" % (name, a[4])); bad += 1
        # A message's label stands over its own arrow, not over the lifelines beyond it.
        below = [(y1, x1, x2) for x1, y1, x2 in arrows if a[3] <= y1 and abs((x1 + x2) / 2 - (a[0] + a[2]) / 2) <= 3]
        if below:
            y1, x1, x2 = min(below)
            if a[2] - a[0] > abs(x2 - x1) + 30:
                print("%s: '%s' is wider than its arrow" % (name, a[4])); bad += 1
sys.exit(1 if bad else 0)
CHECK
}
expect "the small guide's picture is readable" "overlaps '$svg'"
guide_pictures=("$(dirname "$DIAGRAMS")"/../docs/diagrams/*.svg)
expect "the guide's pictures are readable" "overlaps ${guide_pictures[*]@Q}"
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
