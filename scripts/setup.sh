#!/usr/bin/env bash
# Installs what the suite needs on a Debian machine: the cross compilers, a 32-bit Wine,
# a virtual X server, the fonts and the tools for screenshots, and the two locales the
# programs run in. Does nothing when all is there.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
# as_root <command...>: runs it as root, or says how when neither root nor sudo is at hand.
as_root() {
  if [ -n "$SUDO" ] && ! command -v sudo >/dev/null; then
    echo "setup: error: '$*' needs root; run the command again as root, or install sudo" >&2
    exit 1
  fi
  $SUDO "$@"
}
need=()
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(mingw-w64)
command -v i686-w64-mingw32-widl >/dev/null || need+=(mingw-w64-tools)
# The second compiler (SUITE_TOOLCHAIN=clang, cmake/clang-i686.cmake); it links with
# mingw-w64's GNU ld.
if [ "${SUITE_TOOLCHAIN:-}" = clang ]; then
  command -v clang++ >/dev/null || need+=(clang)
fi
# The layout check of .ci/run (scripts/check-format.sh).
if [ "${SUITE_CHECK_FORMAT:-}" = 1 ]; then
  command -v clang-format >/dev/null || need+=(clang-format)
fi
[ -d /usr/include/wine/wine/windows ] || need+=(libwine-dev)
[ -x /usr/lib/wine/wine ] || [ -x /usr/bin/wine ] || need+=(wine)
# 64-bit prefixes and programs (SUITE_ARCH=x64 or both).
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)
# Wine draws the title-bar buttons with Marlett from fonts-wine; without it they read "0 1 r".
dpkg -s fonts-wine >/dev/null 2>&1 || need+=(fonts-wine)
command -v Xvfb >/dev/null || need+=(xvfb)
[ -e /usr/share/fonts/truetype/wqy/wqy-microhei.ttc ] || need+=(fonts-wqy-microhei)
command -v import >/dev/null || need+=(imagemagick)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xwininfo >/dev/null || need+=(x11-utils)
command -v cmake >/dev/null || need+=(cmake)
# scripts/diagrams.sh draws the guide's diagrams as pictures (standard library only).
command -v python3 >/dev/null || need+=(python3)
# cmake only recommends make, and recommends are not installed here.
command -v make >/dev/null || need+=(make)
[ -d /usr/src/googletest ] || need+=(googletest)
[ -d /usr/share/i18n/locales ] || need+=(locales)
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}; a few minutes the first time" >&2
  as_root dpkg --add-architecture i386
  as_root apt-get update -q >/dev/null
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi
# Wine takes the ANSI code page from the glibc locale that LANG names, and only when that
# locale exists: without zh_CN.UTF-8 a program runs in 1252 instead of 936, and without a
# UTF-8 locale it cannot open files with non-ASCII names.
for locale in zh_CN en_US; do
  if ! locale -a 2>/dev/null | grep -qix "$locale.utf-\?8"; then
    echo "setup: generating the locale $locale.UTF-8" >&2
    # localedef also fails on mere warnings (-c writes the locale anyway): what counts is
    # whether the locale is there afterwards.
    as_root localedef -i "$locale" -c -f UTF-8 -A /usr/share/locale/locale.alias "$locale.UTF-8" || true
    if ! locale -a 2>/dev/null | grep -qix "$locale.utf-\?8"; then
      echo "setup: error: the locale $locale.UTF-8 could not be generated, and the programs need it" >&2
      echo "  try by hand: localedef -i $locale -c -f UTF-8 $locale.UTF-8 (package locales)" >&2
      exit 1
    fi
  fi
done
