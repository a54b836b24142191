#!/usr/bin/env bash
# Builds the suite and packs the release: dist/ipc-suite-<version>-win32.zip (the
# fourteen programs, each beside its subsystem's README, the suite's README and the
# LICENSE) and dist/SHA256SUMS. PACKAGE_BUILD=0 packs what BUILD_DIR already holds;
# DIST_DIR names another place for the two files.
set -euo pipefail
source "$(dirname "$0")/env.sh"
DIST_DIR=${DIST_DIR:-$ROOT/dist}
if [ "${PACKAGE_BUILD:-1}" != 0 ]; then
  bash "$ROOT/scripts/build.sh"
fi
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
(cd "$BUILD_DIR" && cpack -G ZIP -B "$staging" >/dev/null)
zips=("$staging"/ipc-suite-*-win32.zip)
if [ ${#zips[@]} -ne 1 ] || [ ! -f "${zips[0]}" ]; then
  echo "package: cpack made no ipc-suite-<version>-win32.zip in $staging" >&2
  exit 1
fi
mkdir -p "$DIST_DIR"
zip=$(basename "${zips[0]}")
mv "${zips[0]}" "$DIST_DIR/$zip"
(cd "$DIST_DIR" && sha256sum "$zip" >SHA256SUMS)
echo "package: $DIST_DIR/$zip"
