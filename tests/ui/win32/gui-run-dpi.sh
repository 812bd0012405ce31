#!/bin/sh
# Runs a Windows GUI program as gui-run.sh does, in the Wine prefix PREFIX set to DPI pixels per
# inch (the screen's density that Windows reports to programs, here the registry's LogPixels).
# Usage: gui-run-dpi.sh DPI PREFIX ARCH PROGRAM.exe [ARGUMENTS...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dpi=$1
prefix=$2
arch=$3
shift 3
run="$here/../../../cmake/wine-run.sh"
if [ ! -f "$prefix/.quenlow-dpi-$dpi" ]; then
  sh "$run" "$prefix" "$arch" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  sh "$run" "$prefix" "$arch" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  WINEPREFIX="$prefix" wineserver -w
  touch "$prefix/.quenlow-dpi-$dpi"
fi
exec sh "$here/gui-run.sh" "$prefix" "$arch" "$@"
