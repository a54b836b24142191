#!/usr/bin/env python3
"""Draws each Mermaid sequence diagram of the guide as an SVG picture, for readers without a
Mermaid viewer: docs/diagrams/<folder>.svg, the folder named in the heading above the block.

  diagrams.py <guide.md> <output folder>            writes the pictures
  diagrams.py --check <guide.md> <output folder>    fails when a picture is missing, differs
                                                    from what the guide makes, or has no diagram

Only Python's standard library; the output depends on nothing but the guide, so that the
committed pictures can be compared byte for byte. The subset of Mermaid drawn: participant and
actor (with "as" labels), messages ->> -->> -> --> -x --x -) --), self-messages, Note (over,
left of, right of), the frames loop, alt/else, opt, par/and, critical, break, and <br/> as a
line break.
"""
import os
import re
import sys
import tempfile
import unicodedata
from xml.sax.saxutils import escape

FONT_SIZE = 13
LINE = 16  # the height of one line of text
BOX_PAD = 10  # inside a participant's box, left and right
MIN_BOX = 90
GAP = 24  # between two participants' boxes
LABEL_WRAP = 280  # a message's label is wrapped beyond this width
NOTE_WRAP = 260
MARGIN = 20

HEADING = re.compile(r"^### .*\(`([a-z-]+)/`\)")
ARROW = re.compile(r"^([^\s:>-][^:]*?)\s*(-->>|->>|-->|->|--x|-x|--\)|-\))\s*[+-]?([^:]+?)\s*:\s*(.*)$")
PARTICIPANT = re.compile(r"^(participant|actor)\s+(\S+?)(?:\s+as\s+(.*))?$")
NOTE = re.compile(r"^Note\s+(over|left of|right of)\s+([^:]+?)\s*:\s*(.*)$", re.IGNORECASE)
FRAME = re.compile(r"^(loop|alt|opt|par|critical|break|rect)\b\s*(.*)$")
SPLIT = re.compile(r"^(else|and|option)\b\s*(.*)$")


def char_width(c):
    if unicodedata.east_asian_width(c) in ("W", "F"):
        return FONT_SIZE
    if c in "il.,:;|!'()[]`":
        return 4
    if c.isupper() or c in "mwMW_@%":
        return 9
    return 7


def text_width(text):
    return sum(char_width(c) for c in text)


def lines_of(text):
    return [part.strip() for part in re.split(r"<br\s*/?>", text)]


def wrap(text, limit):
    """The label's lines: its own <br/> breaks, then words wrapped to the width."""
    out = []
    for line in lines_of(text):
        current = ""
        for word in line.split(" "):
            candidate = word if not current else current + " " + word
            if current and text_width(candidate) > limit:
                out.append(current)
                current = word
            else:
                current = candidate
        out.append(current)
    return out


def guide_blocks(path):
    """The Mermaid blocks of the guide, as (folder, lines), the folder from the heading above."""
    folder, inside, block, blocks = None, False, [], []
    with open(path, encoding="utf-8") as guide:
        for raw in guide:
            line = raw.rstrip("\n")
            match = HEADING.match(line)
            if match:
                folder = match.group(1)
            if line == "```mermaid":
                inside, block = True, []
            elif inside and line == "```":
                inside = False
                blocks.append((folder, block))
            elif inside:
                block.append(line)
    return blocks


class Diagram:
    def __init__(self, lines):
        self.participants = []  # (id, label, is_actor)
        self.events = []  # parsed statements, in order
        for raw in lines:
            line = raw.strip()
            if not line or line.startswith("%%") or line in ("sequenceDiagram", "autonumber"):
                continue
            match = PARTICIPANT.match(line)
            if match:
                self.participant(match.group(2), match.group(3) or match.group(2), match.group(1) == "actor")
                continue
            match = NOTE.match(line)
            if match:
                names = [n.strip() for n in match.group(2).split(",")]
                for name in names:
                    self.participant(name)
                self.events.append(("note", match.group(1).lower(), names, match.group(3)))
                continue
            match = ARROW.match(line)
            if match:
                source, kind, target, text = match.groups()
                self.participant(source.strip())
                self.participant(target.strip())
                self.events.append(("message", source.strip(), target.strip(), kind, text))
                continue
            match = FRAME.match(line)
            if match:
                self.events.append(("frame", match.group(1), match.group(2)))
                continue
            match = SPLIT.match(line)
            if match:
                self.events.append(("split", match.group(1), match.group(2)))
                continue
            if line == "end":
                self.events.append(("end",))
                continue
            raise ValueError("a line this drawing does not know: " + line)

    def participant(self, name, label=None, actor=False):
        if any(p[0] == name for p in self.participants):
            return
        self.participants.append((name, label if label is not None else name, actor))

    def index(self, name):
        return [p[0] for p in self.participants].index(name)


def layout_columns(diagram):
    """The centre of each participant's lifeline, far enough apart for every label between."""
    widths = [max(MIN_BOX, max(text_width(l) for l in lines_of(p[1])) + 2 * BOX_PAD) for p in diagram.participants]
    centres = []
    x = MARGIN
    for w in widths:
        centres.append(x + w // 2)
        x += w + GAP
    # (left participant, right participant, distance needed between their centres)
    needs = []
    for event in diagram.events:
        if event[0] == "message":
            a, b = diagram.index(event[1]), diagram.index(event[2])
            label = max(text_width(l) for l in wrap(event[4], LABEL_WRAP))
            if a == b:
                if a + 1 < len(centres):
                    needs.append((a, a + 1, label + 40 + widths[a + 1] // 2))
            else:
                needs.append((min(a, b), max(a, b), label + 30))
        elif event[0] == "note" and event[1] == "right of":
            a = diagram.index(event[2][0])
            if a + 1 < len(centres):
                width = max(text_width(l) for l in wrap(event[3], NOTE_WRAP)) + 20
                needs.append((a, a + 1, width + 20 + widths[a + 1] // 2))
    for a, b, need in sorted(needs, key=lambda n: n[1] - n[0]):
        short = need - (centres[b] - centres[a])
        if short > 0:
            # Spread over the gaps in between, so one long label does not push a single column.
            span = b - a
            for k in range(a + 1, len(centres)):
                centres[k] += short * min(k - a, span) // span
    return widths, centres


def render(diagram):
    widths, centres = layout_columns(diagram)
    box_height = max(len(lines_of(p[1])) for p in diagram.participants) * LINE + 14
    out = []  # the drawing, in the order it is painted
    frames_out = []
    y = MARGIN + box_height + 20
    stack = []  # open frames: [kind, text, top, min column, max column, splits, leftmost x, rightmost x]

    def touch(*columns):
        for frame in stack:
            frame[3] = min([frame[3]] + list(columns))
            frame[4] = max([frame[4]] + list(columns))

    def reach(left, right):  # what a frame must enclose beyond its columns' boxes
        for frame in stack:
            frame[6] = min(frame[6], left)
            frame[7] = max(frame[7], right)

    def text_lines(x, top, lines, anchor="middle", css="label"):
        for i, line in enumerate(lines):
            out.append('<text x="%d" y="%d" text-anchor="%s" class="%s">%s</text>'
                       % (x, top + (i + 1) * LINE - 4, anchor, css, escape(line)))

    for event in diagram.events:
        if event[0] == "message":
            _, source, target, kind, text = event
            a, b = diagram.index(source), diagram.index(target)
            touch(a, b)
            lines = wrap(text, LABEL_WRAP)
            dashed = ' stroke-dasharray="5,4"' if kind.startswith("--") else ""
            head = {">>": "arrow", "x": "cross", ")": "open"}.get(kind.lstrip("-"), "")
            marker = ' marker-end="url(#%s)"' % head if head else ""
            if a == b:
                x = centres[a]
                text_lines(x + 12, y, lines, "start")
                reach(x, x + 12 + max(text_width(l) for l in lines) + 8)
                y += len(lines) * LINE + 4
                out.append('<path d="M%d,%d H%d V%d H%d" class="message"%s%s/>'
                           % (x, y, x + 30, y + 20, x + 4, dashed, marker))
                y += 34
            else:
                text_lines((centres[a] + centres[b]) // 2, y, lines)
                y += len(lines) * LINE + 6
                end = centres[b] - 2 if b > a else centres[b] + 2
                out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" class="message"%s%s/>'
                           % (centres[a], y, end, y, dashed, marker))
                y += 16
        elif event[0] == "note":
            _, where, names, text = event
            columns = [diagram.index(n) for n in names]
            touch(*columns)
            lines = wrap(text, NOTE_WRAP)
            width = max(text_width(l) for l in lines) + 20
            left, right = centres[min(columns)], centres[max(columns)]
            if where == "over":
                width = max(width, right - left + 40)
                x = (left + right) // 2 - width // 2
            elif where == "left of":
                x = left - 16 - width
            else:
                x = right + 16
            height = len(lines) * LINE + 8
            out.append('<rect x="%d" y="%d" width="%d" height="%d" class="note"/>' % (x, y, width, height))
            reach(x - 8, x + width + 8)
            text_lines(x + width // 2, y + 4, lines)
            y += height + 14
        elif event[0] == "frame":
            stack.append([event[1], event[2], y, len(centres), -1, [], 1 << 30, -(1 << 30)])
            y += LINE + 14
        elif event[0] == "split":
            if stack:
                stack[-1][5].append((y, event[2]))
            y += LINE + 10
        elif event[0] == "end":
            if not stack:
                raise ValueError("an end without a frame")
            kind, text, top, first, last, splits, leftmost, rightmost = stack.pop()
            if last < 0:
                first, last = 0, len(centres) - 1
            depth = len(stack)
            x1 = centres[first] - widths[first] // 2 - 4 + depth * 8
            x2 = centres[last] + widths[last] // 2 + 4 - depth * 8
            # A frame reaches as far as any self-message or note inside it.
            x1, x2 = min(x1, leftmost), max(x2, rightmost)
            frames_out.append((kind, text, top, y, x1, x2, splits))
            touch(first, last)
            reach(x1 - 8, x2 + 8)
            y += 12
    bottom_top = y + 10
    height = bottom_top + box_height + MARGIN
    right_edge = max(centres[i] + widths[i] // 2 for i in range(len(centres)))
    width = right_edge + MARGIN
    for element in out:
        for found in re.finditer(r'(?:x2?|x1)="(-?\d+)"', element):
            width = max(width, int(found.group(1)) + MARGIN)
    for match in re.finditer(r'<rect x="(-?\d+)" y="\d+" width="(\d+)"', "".join(out)):
        width = max(width, int(match.group(1)) + int(match.group(2)) + MARGIN)
    for match in re.finditer(r'<text x="(\d+)" y="\d+" text-anchor="start" class="label">([^<]*)<', "".join(out)):
        label = match.group(2).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
        width = max(width, int(match.group(1)) + text_width(label) + MARGIN)

    for kind, text, top, bottom, x1, x2, splits in frames_out:
        conditions = [text] + [split_text for _, split_text in splits]
        label = max(text_width("[%s]" % " ".join(lines_of(c))) for c in conditions)
        width = max(width, x2 + MARGIN, x1 + text_width(kind) + 24 + label + MARGIN)

    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (width, height, width, height),
           "<style>",
           "text { font-family: 'Segoe UI', 'Microsoft YaHei', 'Noto Sans CJK SC', 'DejaVu Sans', sans-serif;"
           " font-size: %dpx; fill: #222; }" % FONT_SIZE,
           ".box { fill: #eaeaf8; stroke: #5a5a9a; stroke-width: 1.2; }",
           ".actor { fill: #f3f0e0; stroke: #8a7a3a; stroke-width: 1.2; }",
           ".lifeline { stroke: #9a9aaa; stroke-width: 1; stroke-dasharray: 3,3; }",
           ".message { fill: none; stroke: #333; stroke-width: 1.3; }",
           ".note { fill: #fff8c4; stroke: #b8a850; stroke-width: 1; }",
           ".frame { fill: none; stroke: #7a7a7a; stroke-width: 1; }",
           ".tab { fill: #e8e8e8; stroke: #7a7a7a; stroke-width: 1; }",
           ".split { stroke: #7a7a7a; stroke-width: 1; stroke-dasharray: 4,3; }",
           ".kind { font-weight: bold; }",
           "</style>",
           "<defs>",
           '<marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="8" markerHeight="8"'
           ' orient="auto"><path d="M0,0 L10,5 L0,10 z" fill="#333"/></marker>',
           '<marker id="open" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="8" markerHeight="8"'
           ' orient="auto"><path d="M0,0 L10,5 L0,10" fill="none" stroke="#333"/></marker>',
           '<marker id="cross" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="8" markerHeight="8"'
           ' orient="auto"><path d="M0,0 L10,10 M10,0 L0,10" stroke="#333" stroke-width="1.5"/></marker>',
           "</defs>",
           '<rect x="0" y="0" width="%d" height="%d" fill="#ffffff"/>' % (width, height)]
    for kind, text, top, bottom, x1, x2, splits in frames_out:
        svg.append('<rect x="%d" y="%d" width="%d" height="%d" class="frame"/>' % (x1, top, x2 - x1, bottom - top))
        tab = text_width(kind) + 16
        svg.append('<path d="M%d,%d H%d V%d L%d,%d H%d z" class="tab"/>'
                   % (x1, top, x1 + tab, top + 12, x1 + tab - 6, top + 18, x1, ))
        svg.append('<text x="%d" y="%d" class="kind">%s</text>' % (x1 + 6, top + 13, escape(kind)))
        if text:
            svg.append('<text x="%d" y="%d">[%s]</text>' % (x1 + tab + 8, top + 13, escape(" ".join(lines_of(text)))))
        for split_y, split_text in splits:
            svg.append('<line x1="%d" y1="%d" x2="%d" y2="%d" class="split"/>' % (x1, split_y, x2, split_y))
            if split_text:
                svg.append('<text x="%d" y="%d">[%s]</text>' % (x1 + 8, split_y + 15, escape(split_text)))
    for i, (_, label, actor) in enumerate(diagram.participants):
        svg.append('<line x1="%d" y1="%d" x2="%d" y2="%d" class="lifeline"/>'
                   % (centres[i], MARGIN + box_height, centres[i], bottom_top))
    for i, (_, label, actor) in enumerate(diagram.participants):
        for top in (MARGIN, bottom_top):
            x = centres[i] - widths[i] // 2
            svg.append('<rect x="%d" y="%d" width="%d" height="%d" rx="%d" class="%s"/>'
                       % (x, top, widths[i], box_height, 10 if actor else 3, "actor" if actor else "box"))
            lines = lines_of(label)
            first = top + (box_height - len(lines) * LINE) // 2
            for k, line in enumerate(lines):
                svg.append('<text x="%d" y="%d" text-anchor="middle">%s</text>'
                           % (centres[i], first + (k + 1) * LINE - 4, escape(line)))
    svg.extend(out)
    svg.append("</svg>")
    return "\n".join(svg) + "\n"


def pictures(guide):
    """Each folder's picture, by the folder's name."""
    made = {}
    for folder, lines in guide_blocks(guide):
        if folder is None:
            raise ValueError("a diagram outside a folder's section")
        if folder in made:
            raise ValueError("two diagrams in the section of " + folder)
        made[folder] = render(Diagram(lines))
    return made


def main(argv):
    check = argv[:1] == ["--check"]
    if check:
        argv = argv[1:]
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    guide, folder = argv
    try:
        made = pictures(guide)
    except ValueError as error:
        print("diagrams: %s: %s" % (guide, error), file=sys.stderr)
        return 1
    if not check:
        os.makedirs(folder, exist_ok=True)
        for name, svg in made.items():
            with open(os.path.join(folder, name + ".svg"), "w", encoding="utf-8", newline="\n") as picture:
                picture.write(svg)
        return 0
    failures = 0
    present = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".svg")) if os.path.isdir(folder) else []
    for name in sorted(made):
        path = os.path.join(folder, name + ".svg")
        if name not in present:
            print("diagrams: %s is missing; scripts/diagrams.sh makes it" % path)
            failures += 1
            continue
        with open(path, encoding="utf-8") as picture:
            if picture.read() != made[name]:
                print("diagrams: %s differs from the diagram in %s; scripts/diagrams.sh makes it anew" % (path, guide))
                failures += 1
    for name in present:
        if name not in made:
            print("diagrams: %s has no diagram in %s any more" % (os.path.join(folder, name + ".svg"), guide))
            failures += 1
    print("diagrams: %d pictures, %d failed" % (len(made), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
