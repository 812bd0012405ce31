#!/bin/sh
# Runs a Windows program under Wine in a Wine prefix of its own, making the prefix on first use.
# Usage: wine-run.sh PREFIX ARCH PROGRAM.exe [ARGUMENTS...]   (ARCH: win64 or win32)
# The test programs of a Windows build run this way (the build's cross-compiling emulator), all in
# the one prefix under the build folder: its first start takes several seconds, later ones do not.
set -eu
prefix=$1
arch=$2
shift 2

export WINEPREFIX="$prefix" WINEARCH="$arch"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: the programs need neither, and without this the first start asks to download them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# The programs need no display, except the desktop program's tests, which ask for the one they run on.
if [ -z "${QUENLOW_WINE_DISPLAY:-}" ]; then unset DISPLAY WAYLAND_DISPLAY; fi

if [ ! -f "$prefix/.quenlow-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  # Tests run in parallel: the first makes the prefix, the others wait for it.
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.quenlow-ready" ]; then
    rm -rf "$prefix"
    wineboot --init >/dev/null 2>&1 || { echo "wine-run.sh: wineboot could not make $prefix" >&2; exit 125; }
    wineserver --wait
    touch "$prefix/.quenlow-ready"
  fi
  exec 9>&-
fi
exec wine "$@"
