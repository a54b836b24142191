#!/usr/bin/env bash
# Runs package_tests.exe on the release package: packs the zip as scripts/package.sh
# does, checks its checksum and that it holds exactly what a release holds, unpacks it
# into a fresh Wine prefix under C:\$PACKAGE_FOLDER, checks that the unpacked course is
# whole (links, the guide's names, WINDOWS.md, the sources configure) and runs the test there.
# Arguments as scripts/wine-test.sh: <prefix name> <test executable>.
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
[ -n "${WINE_BUILD_DIR:-}" ] && WINE_DIR=$WINE_BUILD_DIR/$WINE_FOLDER && BUILD_DIR=$WINE_BUILD_DIR
name=$1; exe=$2
fail() { echo "package_test: $*" >&2; exit 1; }

# One folder per kind of prefix: the 32-bit build's runs in both kinds go side by side.
dist=$BUILD_DIR/package-test/$SUITE_PREFIX_ARCH
rm -rf "$dist"
PACKAGE_BUILD=0 BUILD_DIR=$BUILD_DIR DIST_DIR=$dist bash "$ROOT/scripts/package.sh" >/dev/null
zip=$dist/$PACKAGE_NAME.zip
[ -f "$zip" ] || fail "scripts/package.sh made no $PACKAGE_NAME.zip"
(cd "$dist" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match the zip"

# The course: the programs, each in its subsystem's folder beside the sources it is built
# from and the folder's README; the suite's README, WINDOWS.md and the LICENSE; the guide,
# its diagrams as pictures and the screenshots; the shared layer, the benchmarks, the CMake
# files, the scripts and the guide's checks; all in one folder named like the zip, nothing else.
source_folders=(common benchmarks cmake scripts docs/tests "${SUITE_FOLDERS[@]}")
sources_in() {  # the files of a folder that the package carries as sources
  (cd "$ROOT" && find "$1" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.idl' -o -name '*.rc' \
    -o -name '*.in' -o -name '*.manifest' -o -name '*.cmake' -o -name CMakeLists.txt -o -name '*.md' \
    -o -name '*.sh' -o -name '*.py' \))
}
expected=$(
  {
    printf '%s\n' LICENSE README.md WINDOWS.md CMakeLists.txt subsystems.txt docs/techniques.md docs/windows.md \
      docs/benchmarks.md \
      docs/benchmarks.png docs/CMakeLists.txt docs/screenshots/room-chat-144dpi.png \
      docs/screenshots/room-chat-mixed.png docs/screenshots/object-passing-mixed.png
    for folder in "${source_folders[@]}"; do sources_in "$folder"; done
    for folder in "${SUITE_FOLDERS[@]}"; do
      printf '%s\n' "docs/screenshots/$folder.png" "docs/diagrams/$folder.svg"
      for program in $(programs_of "$folder"); do echo "$folder/$program.exe"; done
    done
  } | sort -u
)
entries=$(cmake -E tar tf "$zip" | grep -v '/$')
outside=$(grep -v "^$PACKAGE_NAME/" <<<"$entries" || true)
[ -z "$outside" ] || fail "files outside the folder $PACKAGE_NAME/: $outside"
actual=$(sed "s|^$PACKAGE_NAME/||" <<<"$entries" | sort)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the zip does not hold exactly the release files (< missing, > extra)"
fi
# A file of a kind the package does not carry (a resource, an icon) would leave the packed
# sources short of what the build reads: every file git tracks in those folders is packed.
if tracked=$(cd "$ROOT" && git ls-files -- "${source_folders[@]}" 2>/dev/null) && [ -n "$tracked" ]; then
  unpacked=$(comm -23 <(sort <<<"$tracked") <(echo "$actual"))
  [ -z "$unpacked" ] || fail "the zip leaves out these sources: $unpacked"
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
unpacked=$folder/$PACKAGE_NAME
# Every picture and page a packed README links to is in the package too.
while IFS= read -r readme; do
  while IFS= read -r target; do
    [ -e "$(dirname "$readme")/$target" ] || fail "${readme#"$unpacked"/} links to $target, which the zip does not hold"
  done < <(grep -oE '\]\([^)#]+\)' "$readme" | sed -E 's/^\]\((.*)\)$/\1/' | grep -vE '^[a-z]+:' || true)
done < <(find "$folder" -name '*.md')
# Every file and function the packed guide names is in the packed sources, and each packed
# README carries the guide's diagram.
guide=$(bash "$ROOT/scripts/check_guide.sh" "$unpacked" 2>&1) || fail "in the zip: $guide"
# WINDOWS.md says how to start the programs of every subsystem.
windows=$(bash "$ROOT/docs/tests/check_windows.sh" "$unpacked/WINDOWS.md" "$unpacked/subsystems.txt") ||
  fail "in the zip: $windows"
cmp -s "$unpacked/WINDOWS.md" "$unpacked/docs/windows.md" || fail "WINDOWS.md differs from docs/windows.md in the zip"
# The packed sources are a whole CMake project: it configures from the zip alone (every
# folder, module and source file that the build names is there).
configured=$dist/configured
cmake -S "$unpacked" -B "$configured" \
  -DCMAKE_TOOLCHAIN_FILE="$unpacked/cmake/${SUITE_TOOLCHAIN:-mingw}-$SUITE_TOOLCHAIN_ARCH.cmake" \
  >"$dist/configure.log" 2>&1 || fail "the packed sources do not configure: $(tail -n 20 "$dist/configure.log")"
# And they compile: one program, Korvel_54_A, with the shared layer and its automation
# interface compiled from the packed .idl (all the programs would take minutes).
cmake --build "$configured" --target Korvel_54_A -j "${BUILD_JOBS:-$(nproc)}" >"$dist/build.log" 2>&1 ||
  fail "the packed sources do not build: $(grep -m 5 -iE 'error|no such file' "$dist/build.log")"
exec bash "$ROOT/scripts/wine-test.sh" "$name" "$exe"
