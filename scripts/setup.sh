#!/usr/bin/env bash
# Installs what the suite needs on a Debian machine: the cross compilers, a 32-bit Wine,
# a virtual X server, a CJK font and the tools for screenshots. Does nothing when all is there.
set -euo pipefail
need=()
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(mingw-w64)
command -v i686-w64-mingw32-widl >/dev/null || need+=(mingw-w64-tools)
# The second compiler (SUITE_TOOLCHAIN=clang, cmake/clang-i686.cmake): Clang and its linker.
if [ "${SUITE_TOOLCHAIN:-}" = clang ]; then
  command -v clang++ >/dev/null || need+=(clang)
  command -v ld.lld >/dev/null || need+=(lld)
fi
[ -d /usr/include/wine/wine/windows ] || need+=(libwine-dev)
[ -x /usr/lib/wine/wine ] || [ -x /usr/bin/wine ] || need+=(wine wine64)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)
command -v Xvfb >/dev/null || need+=(xvfb)
[ -e /usr/share/fonts/truetype/wqy/wqy-microhei.ttc ] || need+=(fonts-wqy-microhei)
command -v import >/dev/null || need+=(imagemagick)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xwininfo >/dev/null || need+=(x11-utils)
command -v cmake >/dev/null || need+=(cmake)
# cmake only recommends make, and recommends are not installed here.
command -v make >/dev/null || need+=(make)
[ -d /usr/src/googletest ] || need+=(googletest)
[ -d /usr/share/i18n/locales ] || need+=(locales)
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi
# Wine takes the ANSI code page from the glibc locale that LANG names, and only when that
# locale exists: without zh_CN.UTF-8 a program runs in 1252 instead of 936, and without a
# UTF-8 locale it cannot open files with non-ASCII names.
for locale in zh_CN en_US; do
  if ! locale -a 2>/dev/null | grep -qix "$locale.utf-\?8"; then
    echo "setup: generating the locale $locale.UTF-8"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO localedef -i "$locale" -c -f UTF-8 -A /usr/share/locale/locale.alias "$locale.UTF-8" || true
  fi
done
