#!/usr/bin/env bash
# Cross-builds Quenlow for Windows with MinGW-w64 and runs the test suite under Wine.
# Usage: scripts/test-windows.sh x64|x86 [build-folder] [extra cmake arguments...]
#   (default folder: build-windows-x64 or build-windows-x86, the presets' folders)
# The tests run in a Wine prefix under the build folder, made by the first test that starts.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?usage: scripts/test-windows.sh x64|x86 [build-folder] [cmake arguments...]}
case "$arch" in x64|x86) ;; *) echo "unknown Windows architecture: $arch (x64 or x86)" >&2; exit 2 ;; esac
build=${2:-build-windows-$arch}
shift $(( $# < 2 ? $# : 2 ))

bash scripts/install-windows-deps.sh
cmake --preset "windows-$arch" -B "$build" "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
