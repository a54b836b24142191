#!/usr/bin/env bash
# Draws the sequence diagrams of docs/techniques.md as pictures, docs/diagrams/<folder>.svg,
# for readers without a Mermaid viewer (the zip carries them beside the guide).
#   scripts/diagrams.sh           makes the pictures anew; commit them with the guide
#   scripts/diagrams.sh --check   fails when a committed picture is not what the guide makes
# ROOT=<tree> works on another tree (the tests give it a small one).
set -euo pipefail
ROOT=${ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
command -v python3 >/dev/null || { echo "diagrams: python3 is missing; scripts/setup.sh installs it" >&2; exit 1; }
check=()
[ "${1:-}" = --check ] && check=(--check)
exec python3 "$(dirname "$0")/diagrams.py" "${check[@]}" "$ROOT/docs/techniques.md" "$ROOT/docs/diagrams"
