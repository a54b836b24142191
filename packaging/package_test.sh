#!/usr/bin/env bash
# Runs package_tests.exe on the release package: packs the zip as scripts/package.sh
# does, checks its checksum and that it holds exactly what a release holds, unpacks it
# into a fresh Wine prefix under C:\$PACKAGE_FOLDER and runs the test there.
# Arguments as scripts/wine-test.sh: <prefix name> <test executable>.
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
[ -n "${WINE_BUILD_DIR:-}" ] && WINE_DIR=$WINE_BUILD_DIR/$WINE_FOLDER && BUILD_DIR=$WINE_BUILD_DIR
name=$1; exe=$2
fail() { echo "package_test: $*" >&2; exit 1; }

dist=$BUILD_DIR/package-test
rm -rf "$dist"
PACKAGE_BUILD=0 BUILD_DIR=$BUILD_DIR DIST_DIR=$dist bash "$ROOT/scripts/package.sh" >/dev/null
zip=$dist/$PACKAGE_NAME.zip
[ -f "$zip" ] || fail "scripts/package.sh made no $PACKAGE_NAME.zip"
(cd "$dist" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match the zip"

# The fourteen programs, each beside its subsystem's README, the suite's README and the
# LICENSE, the guide and the pictures, all in one folder named like the zip; nothing else.
expected=$(
  {
    printf '%s\n' LICENSE README.md docs/techniques.md docs/benchmarks.md docs/benchmarks.png docs/screenshots/room-chat-144dpi.png
    for folder in "${SUITE_FOLDERS[@]}"; do
      printf '%s\n' "$folder/README.md" "docs/screenshots/$folder.png"
      for program in $(programs_of "$folder"); do echo "$folder/$program.exe"; done
    done
  } | sort
)
entries=$(cmake -E tar tf "$zip" | grep -v '/$')
outside=$(grep -v "^$PACKAGE_NAME/" <<<"$entries" || true)
[ -z "$outside" ] || fail "files outside the folder $PACKAGE_NAME/: $outside"
actual=$(sed "s|^$PACKAGE_NAME/||" <<<"$entries" | sort)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the zip does not hold exactly the release files (< missing, > extra)"
fi

# A fresh prefix, made as every test's (a throw-away run), so that nothing of an
# earlier run is registered; then the zip unpacked into it.
export WINE_BUILD_DIR=$BUILD_DIR
rm -rf "${WINE_DIR:?}/$name"
bash "$ROOT/scripts/wine-test.sh" "$name" cmd /c exit 0 >/dev/null
folder=$WINE_DIR/$name/drive_c/$PACKAGE_FOLDER
[ -d "$WINE_DIR/$name/drive_c" ] || fail "no prefix $WINE_DIR/$name"
mkdir -p "$folder"
(cd "$folder" && cmake -E tar xf "$zip")
# Every picture and page a packed README links to is in the package too.
while IFS= read -r readme; do
  while IFS= read -r target; do
    [ -e "$(dirname "$readme")/$target" ] || fail "${readme#"$folder"/} links to $target, which the zip does not hold"
  done < <(grep -oE '\]\([^)#]+\)' "$readme" | sed -E 's/^\]\((.*)\)$/\1/' | grep -vE '^[a-z]+:' || true)
done < <(find "$folder" -name '*.md')
exec bash "$ROOT/scripts/wine-test.sh" "$name" "$exe"
