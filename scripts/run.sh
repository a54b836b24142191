#!/usr/bin/env bash
# Starts one subsystem's programs side by side under Wine and lets them talk.
#   scripts/run.sh <subsystem>      e.g. scripts/run.sh named-mapping
# On a desktop (DISPLAY set) the programs open there and run until you close them.
# Without one, they run on a virtual display and a screenshot is saved to
# docs/screenshots/<subsystem>.png.
set -euo pipefail
source "$(dirname "$0")/env.sh"
subsystem=${1:-}
if [ -z "$subsystem" ] || [ ! -d "$ROOT/$subsystem" ]; then
  echo "usage: $0 <subsystem>   (one of: $(cd "$ROOT" && ls -d */ | tr -d / | grep -vE '^(build|cmake|common|docs|scripts)' | tr '\n' ' '))" >&2
  exit 2
fi
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh" >/dev/null
headless=0
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then headless=1; unset DISPLAY; fi
ensure_display
ensure_base_prefix
export WINEPREFIX="$WINE_DIR/run-$subsystem"
if [ ! -f "$WINEPREFIX/.ready" ]; then rm -rf "$WINEPREFIX"; cp -a "$WINE_DIR/base" "$WINEPREFIX"; fi
# The programs' own locale: Chinese, so that the code page is 936 as the programs expect.
export LANG=${RUN_LANG:-zh_CN.UTF-8}
wine "$BUILD_DIR/bin/$subsystem-demo.exe"
if [ "$headless" = 1 ]; then
  sleep "${SCREENSHOT_DELAY:-2}"
  mkdir -p "$ROOT/docs/screenshots"
  # The Wine desktop fills 1280x1000 of the screen; keep the part with windows on it.
  shot="$ROOT/docs/screenshots/$subsystem.png"
  import -window root "$shot"
  convert "$shot" -crop 1280x1000+0+0 +repage -trim +repage -bordercolor "$(convert "$shot" -format '%[pixel:p{1,1}]' info:)" \
    -border 16 "$shot"
  echo "screenshot: docs/screenshots/$subsystem.png"
  wineserver -k
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
else
  echo "the programs run until you close them"
  wineserver -w
fi
