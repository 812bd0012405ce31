#!/bin/sh
# Runs a Windows GUI program under Wine on a virtual X display of its own (Xvfb, 1024 x 768, 24-bit
# colour), in the Wine prefix PREFIX, made on first use.
# Usage: gui-run.sh PREFIX ARCH PROGRAM.exe [ARGUMENTS...]   (ARCH: win64 or win32)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
QUENLOW_WINE_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  sh "$here/../../../cmake/wine-run.sh" "$@"
