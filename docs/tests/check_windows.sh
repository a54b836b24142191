#!/usr/bin/env bash
# The Windows page of the release (docs/windows.md, WINDOWS.md in the zip) must have a
# section "## <title> (`<folder>/`)" for every subsystem of subsystems.txt, naming each of
# its programs as <program>.exe, so that a subsystem added to the list is not forgotten.
#   docs/tests/check_windows.sh <windows page> <subsystems.txt>
set -uo pipefail
page=$1 list=$2
[ -f "$page" ] || { echo "check_windows: $page is missing"; exit 1; }
failures=0
while read -r folder programs; do
  [[ -z $folder || $folder == \#* ]] && continue
  # The section: from its heading to the next heading of the same level.
  section=$(awk -v heading="(\`$folder/\`)" '
    /^## / { inside = substr($0, length($0) - length(heading) + 1) == heading; next }
    inside' "$page")
  if ! grep -qF "(\`$folder/\`)" <(grep '^## ' "$page"); then
    echo "check_windows: $(basename "$page") has no section \"## ... (\`$folder/\`)\" on how to start its programs"
    failures=$((failures + 1))
    continue
  fi
  for program in $programs; do
    if ! grep -qF "$program.exe" <<<"$section"; then
      echo "check_windows: the $folder section of $(basename "$page") does not say how to start $program.exe"
      failures=$((failures + 1))
    fi
  done
done <"$list"
echo "check_windows: $failures failed"
[ "$failures" -eq 0 ]
