#!/usr/bin/env bash
# Builds the suite and packs the releases: dist/ipc-suite-<version>-win32.zip (the 32-bit
# programs) and dist/ipc-suite-<version>-win64.zip (the 64-bit ones), each the whole
# course: the programs beside their subsystems' sources and READMEs, WINDOWS.md, the
# guide with its diagrams as pictures, the shared layer and the build's files (see
# cmake/Package.cmake), and one dist/SHA256SUMS for both. SUITE_ARCH=x86 or x64 packs one of them only.
# PACKAGE_BUILD=0 packs what BUILD_DIR already holds (one bitness: SUITE_ARCH's);
# DIST_DIR names another place for the files.
set -euo pipefail
case ${SUITE_ARCH:-both} in
  both) archs=(x86 x64) ;;
  x86 | x64) archs=("$SUITE_ARCH") ;;
  *) echo "error: SUITE_ARCH is x86, x64 or both, not '$SUITE_ARCH'" >&2; exit 2 ;;
esac
unset SUITE_ARCH
source "$(dirname "$0")/env.sh"
DIST_DIR=${DIST_DIR:-$ROOT/dist}
mkdir -p "$DIST_DIR"
made=()
for arch in "${archs[@]}"; do
  # Each bitness in a shell of its own; it prints the name of the zip it made.
  zip=$(
    export SUITE_ARCH=$arch
    unset SUITE_PREFIX_ARCH
    source "$ROOT/scripts/env.sh"
    if [ "${PACKAGE_BUILD:-1}" != 0 ]; then
      bash "$ROOT/scripts/build.sh" >&2
    fi
    platform=win32
    [ "$arch" = x64 ] && platform=win64
    staging=$(mktemp -d)
    trap 'rm -rf "$staging"' EXIT
    (cd "$BUILD_DIR" && cpack -G ZIP -B "$staging" >/dev/null)
    zips=("$staging"/ipc-suite-*-"$platform".zip)
    if [ ${#zips[@]} -ne 1 ] || [ ! -f "${zips[0]}" ]; then
      echo "package: cpack made no ipc-suite-<version>-$platform.zip in $staging" >&2
      exit 1
    fi
    mv "${zips[0]}" "$DIST_DIR/"
    basename "${zips[0]}"
  )
  made+=("$zip")
done
(cd "$DIST_DIR" && sha256sum "${made[@]}" >SHA256SUMS)
for zip in "${made[@]}"; do echo "package: $DIST_DIR/$zip"; done
