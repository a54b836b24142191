# Shared settings of the scripts: where the build, the Wine prefixes and the display live.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
WINE_DIR=${WINE_DIR:-$BUILD_DIR/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win32
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# A Wine prefix made once per build folder; every test copies it (faster than wineboot).
ensure_base_prefix() {
  if [ ! -f "$WINE_DIR/base/.ready" ]; then
    rm -rf "$WINE_DIR/base"
    mkdir -p "$WINE_DIR"
    WINEPREFIX="$WINE_DIR/base" wineboot -i >/dev/null 2>&1
    # One virtual desktop for all programs of a prefix: windows get frames and captions,
    # and closing one does not wait for a window manager that Xvfb does not have.
    WINEPREFIX="$WINE_DIR/base" wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    WINEPREFIX="$WINE_DIR/base" wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1000 /f >/dev/null 2>&1
    WINEPREFIX="$WINE_DIR/base" wineserver -w
    touch "$WINE_DIR/base/.ready"
  fi
}

# Starts a virtual X display unless one is usable; sets DISPLAY.
ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return; fi
  local n=${XVFB_DISPLAY:-97}
  while [ -e "/tmp/.X$n-lock" ] && ! DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; do n=$((n + 1)); done
  if ! DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  fi
  export DISPLAY=":$n"
}
