#!/usr/bin/env bash
# Starts one subsystem's programs side by side under Wine and lets them talk.
#   scripts/run.sh [--update-docs] [--dpi N] [--mixed] <subsystem>...   e.g. scripts/run.sh named-mapping
#   scripts/run.sh [--update-docs] [--dpi N] [--mixed] all              every subsystem in turn
# On a desktop (DISPLAY set) the programs open there and run until you close them; with
# "all", the next subsystem starts when the last window of the one before has closed.
# Without DISPLAY, they run on a virtual display of their own and a screenshot is saved to
# <build folder>/screenshots/<subsystem>.png, or with --update-docs to the README's
# docs/screenshots/<subsystem>.png.
# --dpi N sets the screen's resolution, as the display settings do (96 is 100 %, 144 is
# 150 %); the Wine desktop grows with it, and a screenshot is named <subsystem>-<N>dpi.png.
# --mixed runs a mixed pair in a 64-bit prefix, as on 64-bit Windows: a pair's second program
# (the middle copy of talmor and korvel_54) is the 64-bit build's, the rest 32-bit; a
# screenshot is named <subsystem>-mixed.png.
set -euo pipefail
caller_wine_dir=${WINE_DIR:-}
source "$(dirname "$0")/env.sh"

subsystems=("${SUITE_FOLDERS[@]}")

# What each demo shows, and what to try by hand next: the last line of its run.
closing_line() {
  case $1 in
    room-chat) echo "three copies renamed themselves, greeted the room and one whispered to another; try: type '\\rename <name>' or pick one copy in the list and press Ctrl+Enter" ;;
    guid-messenger) echo "three copies found each other, the first said hello to the second, which answered in Chinese, and the third wrote to itself; try: pick a friend, type a text and press Enter" ;;
    shared-string-chat) echo "Bemlo and Ardan greeted each other through the shared string and exchanged three lines; try: type a line and press Enter, then close one window and watch the other leave" ;;
    object-passing) echo "Korvel_54_A sent a picture and Korvel_54_B the recordset, so both windows show the same; try: pick another picture file and send it" ;;
    text-relay) echo "Fennow2 found Fennow1 through the rendezvous file and the two wrote into each other's text box; try: type a text and press the button, or start a third copy" ;;
    named-mapping) echo "send wrote 9527 into the named block and get read it back; try: write another number with send, then read it with get" ;;
    clipboard-pair) echo "Vallo1 and Vallo2 passed a text each way over the clipboard; try: type a text into one and send it" ;;
    dde-calculation) echo "Client asked Server for six square roots over DDE: 2, -4, 2abc, 1 6, a full-width ９ (which Server logs as it came and reads as no number, so Client shows 0) and 9; try: type a number into Client and press the button" ;;
    named-pipe) echo "PipeServer and two PipeClients greeted each other over the session's named pipe, each line naming the sending process; try: start another PipeClient, or close PipeServer and start it again" ;;
    copydata-pair) echo "CopyData1 and CopyData2 passed a text each way in WM_COPYDATA, each listed with the process the receiver verified, and CopyData2 refused a message forged in CopyData1's name; try: type a text into one and press Enter, or close one and send from the other" ;;
    shared-ring) echo "Ring1 and Ring2 passed a text each way through their shared rings and Ring1 streamed 100 MB; try: close one, send from the other, then start it again and watch what waited arrive" ;;
    loopback-socket) echo "SocketCaller found SocketListener's port in the user's rendezvous file, presented its token, and a text went each way; try: type a text and press Enter, or close SocketListener and start it again" ;;
    *) echo "see $1/README.md for what to try" ;;
  esac
}

usage() {
  echo "usage: scripts/run.sh [--update-docs] [--dpi N] [--mixed] <subsystem>... | all" >&2
  echo "  subsystems: ${subsystems[*]}" >&2
  echo "  --dpi N: the screen's resolution, 96 (100 %) to 480 (500 %)" >&2
  echo "  --mixed: each pair's second program (the middle copy of three) 64-bit, the rest 32-bit" >&2
}

update_docs=0
mixed=
dpi=
chosen=()
while [ $# -gt 0 ]; do
  arg=$1
  shift
  case $arg in
    --update-docs) update_docs=1 ;;
    --mixed) mixed=1 ;;
    --dpi)
      dpi=${1:-}
      shift || true
      if ! [[ $dpi =~ ^[0-9]+$ ]] || [ "$dpi" -lt 96 ] || [ "$dpi" -gt 480 ]; then
        echo "--dpi takes a resolution from 96 to 480, not '$dpi'" >&2
        usage
        exit 2
      fi ;;
    -h|--help) usage; exit 0 ;;
    all) chosen+=("${subsystems[@]}") ;;
    *)
      name=${arg%/}  # tab completion adds the slash
      if [[ " ${subsystems[*]} " != *" $name "* ]]; then
        echo "unknown subsystem $arg" >&2
        usage
        exit 2
      fi
      chosen+=("$name") ;;
  esac
done
if [ ${#chosen[@]} -eq 0 ]; then usage; exit 2; fi

# The caller's display, when there is one and it opens; a fresh virtual one otherwise.
headless=0
if [ -n "${DISPLAY:-}" ]; then
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "error: cannot open the display DISPLAY=$DISPLAY" >&2
    echo "  run on the desktop that DISPLAY names, or 'unset DISPLAY' for a headless run with screenshots" >&2
    exit 1
  fi
  if [ "$update_docs" = 1 ]; then
    echo "error: --update-docs saves screenshots, which only a headless run makes; 'unset DISPLAY' first" >&2
    exit 2
  fi
else
  headless=1
fi

# A mixed run: the 64-bit build beside the 32-bit one, and a 64-bit prefix for both.
if [ -n "$mixed" ]; then
  WINE_DIR=$caller_wine_dir
  [ -n "$WINE_DIR" ] || unset WINE_DIR
  export SUITE_PREFIX_ARCH=win64
  source "$ROOT/scripts/env.sh"
fi

bash "$ROOT/scripts/setup.sh"
log="$BUILD_DIR/build.log"
mkdir -p "$BUILD_DIR"
echo "building into $BUILD_DIR, about two minutes the first time (output in $log)"
if ! bash "$ROOT/scripts/build.sh" >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "error: the build failed; the whole output is in $log" >&2
  exit 1
fi
if [ -n "$mixed" ]; then
  partner_build=$BUILD_DIR-x64
  echo "building the 64-bit partners into $partner_build (output in $log)"
  if ! (export SUITE_ARCH=x64 BUILD_DIR; unset SUITE_PREFIX_ARCH; bash "$ROOT/scripts/build.sh") >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "error: the 64-bit build failed; the whole output is in $log" >&2
    exit 1
  fi
  # The demos take the named programs from there (the test library's partner build).
  export SUITE_PARTNER_BIN=$partner_build/bin
fi

current_prefix=
cleanup() {
  if [ -n "$current_prefix" ]; then WINEPREFIX=$current_prefix wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The Wine desktop of the base prefix is 1280x1000; at another DPI it grows with it, so
# that the windows, which grow too, keep their room.
desktop_width=1280 desktop_height=1000
if [ -n "$dpi" ]; then
  desktop_width=$((1280 * dpi / 96)) desktop_height=$((1000 * dpi / 96))
fi
if [ "$headless" = 1 ]; then
  start_xvfb "${desktop_width}x$((desktop_height + 24))"
  shots="$BUILD_DIR/screenshots"
  [ "$update_docs" = 1 ] && shots="$ROOT/docs/screenshots"
  mkdir -p "$shots"
fi
ensure_base_prefix
# The programs' own locale: Chinese, so that the code page is 936 as the programs expect.
use_locale "${RUN_LANG:-zh_CN.UTF-8}"

for subsystem in "${chosen[@]}"; do
  # A fresh prefix per run: nothing an earlier run left behind (a rendezvous file, a
  # registered class of a killed server) changes what this one shows.
  export WINEPREFIX="$WINE_DIR/run-$subsystem"
  rm -rf "$WINEPREFIX"
  copy_prefix "$WINEPREFIX"
  current_prefix=$WINEPREFIX
  if [ -n "$dpi" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "${desktop_width}x$desktop_height" /f >/dev/null 2>&1
    wineserver -w
  fi
  partners=
  if [ -n "$mixed" ]; then
    read -ra programs <<<"$(programs_of "$subsystem")"
    # A pair's second program; a program run as several copies decides in its demo.
    partners=${programs[1]:-}
    export SUITE_PARTNER_PROGRAMS=${partners:+$partners.exe}
    echo "$subsystem: a mixed pair: 64-bit ${partners:-middle copy of ${programs[0]}}, the rest 32-bit"
  fi
  echo "$subsystem: starting the programs and a short exchange"
  # Wine says on the error output that it cannot read the volume label of Z: (the root
  # folder) when a file dialog lists the drives: platform noise, not the demo's.
  if ! wine "$BUILD_DIR/bin/$subsystem-demo.exe" 2> >(grep -v --line-buffered 'Read access denied for device' >&2); then
    echo "error: the $subsystem demo failed (see above); its programs are ended" >&2
    exit 1
  fi
  if [ "$headless" = 1 ]; then
    sleep "${SCREENSHOT_DELAY:-2}"
    # The Wine desktop fills the top left of the screen; keep the part with windows on it.
    shot="$shots/$subsystem${dpi:+-${dpi}dpi}${mixed:+-mixed}.png"
    import -window root "png:$shot.tmp"
    convert "png:$shot.tmp" -crop "${desktop_width}x$desktop_height+0+0" +repage -trim +repage \
      -bordercolor "$(convert "png:$shot.tmp" -format '%[pixel:p{1,1}]' info:)" -border 16 "$shot"
    rm -f "$shot.tmp"
    echo "$subsystem: screenshot ${shot#"$ROOT"/}"
    wineserver -k || true
    echo "$subsystem: $(closing_line "$subsystem")"
  else
    echo "$subsystem: the programs run until you close their windows"
    echo "$subsystem: $(closing_line "$subsystem")"
    wineserver -w || true
  fi
  current_prefix=
done
