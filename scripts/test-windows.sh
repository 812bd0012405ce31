#!/usr/bin/env bash
# Cross-builds Quenlow for Windows with MinGW-w64 and runs the test suite under Wine.
# Usage: scripts/test-windows.sh x64|x86 [build-folder] [extra cmake arguments...]
#   (default folder: build-windows-x64 or build-windows-x86, the presets' folders)
# The tests run in a Wine prefix under the build folder, made by the first test that starts.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/on-error.sh
arch=${1:?usage: scripts/test-windows.sh x64|x86 [build-folder] [cmake arguments...]}
case "$arch" in x64|x86) ;; *) echo "unknown Windows architecture: $arch (x64 or x86)" >&2; exit 2 ;; esac
build=${2:-build-windows-$arch}
shift $(( $# < 2 ? $# : 2 ))

bash scripts/install-windows-deps.sh
cmake --preset "windows-$arch" -B "$build" "$@"
cmake --build "$build"
# One Wine server for the whole run: left to itself it ends whenever no test program is running and
# starts again with the next, and a program that comes as it ends fails ("recvmsg: Connection reset
# by peer"), which a busy machine with few cores meets. The prefix is made first; the server's
# services are started by a program of this script's, so that no test's output stays open in them.
case "$build" in /*) prefix="$build/wine-prefix" ;; *) prefix="$PWD/$build/wine-prefix" ;; esac
wine_arch=$([ "$arch" = x64 ] && echo win64 || echo win32)
# Now and then a program that ends itself under Wine never ends: one thread is left stuck in Wine's
# own process exit, which no Windows call and no "wineserver -k" ends, and which keeps the server
# alive. Such leftovers of the build's prefixes are ended with SIGKILL before the run and after it.
end_leftovers() {
  local environ pid
  for environ in /proc/[0-9]*/task/[0-9]*/environ; do
    if grep -qzF "WINEPREFIX=$prefix" "$environ" 2>/dev/null; then
      pid=${environ#/proc/}
      pid=${pid%%/*}
      [ "$pid" = $$ ] || kill -9 "$pid" 2>/dev/null || true
    fi
  done
}
end_leftovers
cmake/wine-run.sh "$prefix" "$wine_arch" cmd /c exit </dev/null >/dev/null 2>&1
WINEPREFIX="$prefix" wineserver -w
WINEPREFIX="$prefix" wineserver -p
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; end_leftovers' EXIT
cmake/wine-run.sh "$prefix" "$wine_arch" cmd /c exit </dev/null >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
