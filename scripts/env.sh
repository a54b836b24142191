# Shared settings of the scripts: where the build, the Wine prefixes and the display live.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The programs' bitness, SUITE_ARCH: x86 (32-bit, the default) or x64 (64-bit), each built
# in a folder of its own; and the kind of Wine prefix they run in, SUITE_PREFIX_ARCH: win32,
# or win64, which runs the 32-bit programs too, as 64-bit Windows does.
SUITE_ARCH=${SUITE_ARCH:-x86}
case $SUITE_ARCH in
  x86) SUITE_PREFIX_ARCH=${SUITE_PREFIX_ARCH:-win32} SUITE_TOOLCHAIN_ARCH=i686 ;;
  x64) SUITE_PREFIX_ARCH=win64 SUITE_TOOLCHAIN_ARCH=x86_64 ;;
  *) echo "error: SUITE_ARCH is x86 or x64 here, not '$SUITE_ARCH'" >&2; exit 2 ;;
esac
export SUITE_ARCH SUITE_PREFIX_ARCH
# The prefixes of a build folder, one folder per kind.
WINE_FOLDER=wine
[ "$SUITE_PREFIX_ARCH" = win64 ] && WINE_FOLDER=wine-win64
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
# A 64-bit build beside the 32-bit one: build/ and build-x64/ (or <BUILD_DIR>-x64).
[ "$SUITE_ARCH" = x64 ] && [[ $BUILD_DIR != *-x64 ]] && BUILD_DIR=$BUILD_DIR-x64
# Wine refuses a relative prefix path, so every folder is made absolute here.
BUILD_DIR=$(realpath -m "$BUILD_DIR")
WINE_DIR=$(realpath -m "${WINE_DIR:-$BUILD_DIR/$WINE_FOLDER}")
# The subsystems and their programs, from subsystems.txt: SUITE_FOLDERS and SUITE_PROGRAMS
# (arrays, in the README's order); programs_of <folder> prints one folder's programs.
SUITE_FOLDERS=()
SUITE_PROGRAMS=()
while read -r folder programs; do
  [[ -z $folder || $folder == \#* ]] && continue
  SUITE_FOLDERS+=("$folder")
  read -ra words <<<"$programs"
  SUITE_PROGRAMS+=("${words[@]}")
done <"$ROOT/subsystems.txt"
programs_of() { awk -v f="$1" '$1 == f { $1 = ""; sub(/^ /, ""); print }' "$ROOT/subsystems.txt"; }
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=$SUITE_PREFIX_ARCH
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Every locale variable besides LANG. LC_ALL and LC_* override LANG, and Wine takes its
# code page from the result, so a caller's LC_ALL=C would undo the locale a test needs.
LOCALE_OVERRIDES=(LANGUAGE LC_ALL LC_CTYPE LC_COLLATE LC_MESSAGES LC_MONETARY LC_NUMERIC LC_TIME
                  LC_ADDRESS LC_IDENTIFICATION LC_MEASUREMENT LC_NAME LC_PAPER LC_TELEPHONE)

# use_locale <locale>: the programs under Wine run in exactly this locale, whatever the
# caller's environment holds. LC_ALL too: Wine reads it before LANG.
use_locale() {
  unset "${LOCALE_OVERRIDES[@]}"
  export LANG=$1 LC_ALL=$1
}

# The files of a prefix that Wine writes in place. The wineserver rewrites a registry file
# with more than one link where it stands instead of replacing it, and programs rewrite the
# .ini files and what lies in the user's folders; a prefix copy holds its own of each.
PREFIX_OWN_FILES=(system.reg user.reg userdef.reg .update-timestamp drive_c/windows/win.ini
                  drive_c/windows/system.ini drive_c/users)

# copy_prefix <target>: a prefix of its own made from the base prefix. Files Wine only reads
# are hard links to the base's (a copy takes a few megabytes instead of 600), the rest are
# real copies. It is made under a temporary name and renamed once complete, so a copy cut
# short is never taken for a ready one.
copy_prefix() {
  local target=$1 tmp="$1.tmp.$$" f
  rm -rf "$tmp"
  cp -al "$WINE_DIR/base" "$tmp" || { rm -rf "$tmp"; return 1; }
  for f in "${PREFIX_OWN_FILES[@]}"; do
    [ -e "$WINE_DIR/base/$f" ] || continue
    rm -rf "${tmp:?}/$f"
    cp -a "$WINE_DIR/base/$f" "$tmp/$f" || { rm -rf "$tmp"; return 1; }
  done
  rm -rf "$target"
  mv -T "$tmp" "$target"
}

# add_marlett <prefix>: Wine draws the title-bar buttons with Marlett (package fonts-wine),
# but finds it only in the prefix's Fonts folder, not in its own data folder; without it the
# buttons read "0 1 r". A base made before fonts-wine was installed gets it here too.
add_marlett() {
  local font=/usr/share/wine/fonts/marlett.ttf
  if [ -f "$font" ] && [ ! -f "$1/drive_c/windows/Fonts/marlett.ttf" ]; then
    cp "$font" "$1/drive_c/windows/Fonts/marlett.ttf"
  fi
}

# A Wine prefix made once per build folder; every test copies it (faster than wineboot).
# Tests that ctest runs side by side may all ask for it at once: the first makes it, under
# a lock, and the others wait for it.
ensure_base_prefix() {
  mkdir -p "$WINE_DIR"
  (
    flock 9
    if [ -f "$WINE_DIR/base/.ready" ]; then
      add_marlett "$WINE_DIR/base"
      exit 0
    fi
    echo "making the Wine prefix, about 15 seconds the first time" >&2
    use_locale C.UTF-8
    rm -rf "$WINE_DIR/base"
    # The wineserver outlives these commands: it must not hold the lock (fd 9) as well.
    WINEPREFIX="$WINE_DIR/base" wineboot -i >/dev/null 2>&1 9>&-
    # One virtual desktop for all programs of a prefix: windows get frames and captions,
    # and closing one does not wait for a window manager that Xvfb does not have.
    WINEPREFIX="$WINE_DIR/base" wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 9>&-
    WINEPREFIX="$WINE_DIR/base" wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1000 /f >/dev/null 2>&1 9>&-
    WINEPREFIX="$WINE_DIR/base" wineserver -w 9>&-
    if [ ! -f "$WINE_DIR/base/system.reg" ]; then
      echo "error: wineboot could not make the Wine prefix $WINE_DIR/base" >&2
      echo "  try by hand: WINEPREFIX=$WINE_DIR/base wineboot -i" >&2
      exit 1
    fi
    add_marlett "$WINE_DIR/base"
    touch "$WINE_DIR/base/.ready"
  ) 9>"$WINE_DIR/.base.lock"
}

# start_xvfb [WIDTHxHEIGHT]: a virtual X display (1280x1024 unless given) on a number no
# one uses (Xvfb picks it); sets DISPLAY and XVFB_PID, or says why it could not.
start_xvfb() {
  local displayfile size=${1:-1280x1024}
  displayfile=$(mktemp)
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp 5>"$displayfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 200); do
    [ -s "$displayfile" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$displayfile" ]; then
    rm -f "$displayfile"
    kill "$XVFB_PID" 2>/dev/null
    XVFB_PID=
    echo "error: the virtual display (Xvfb) did not start; try 'Xvfb -displayfd 1' by hand" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$displayfile")"
  rm -f "$displayfile"
}
