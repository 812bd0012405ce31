#!/usr/bin/env bash
# Installs what is missing, builds Quenlow and runs the whole test suite: the Linux build, then the
# Windows builds (64-bit and 32-bit, cross-built with MinGW-w64) under Wine.
# Usage: ./test.sh [build-folder]   (default: build; the Windows builds go to build-windows-x64 and
#        build-windows-x86 beside it). QUENLOW_WINDOWS=0 leaves the Windows builds out;
#        QUENLOW_WERROR=ON makes every warning an error.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/lib/on-error.sh
build=${1:-build}
werror=()
[ -n "${QUENLOW_WERROR:-}" ] && werror=(-DQUENLOW_WERROR="$QUENLOW_WERROR")

# Runs a step and says how long it took, so that a slow machine shows where its time goes, or
# which step failed, with its status, and ends the run there.
timed() {
  local began=$SECONDS status=0
  "$@" || status=$?
  if [ "$status" != 0 ]; then
    echo "test.sh: the step \`$*\` failed (status $status) after $(( SECONDS - began )) s" >&2
    exit "$status"
  fi
  echo "test.sh: $1 ${2:-} took $(( SECONDS - began )) s" >&2
}

timed bash scripts/install-deps.sh
# The preset linux (CMakePresets.json) in the folder given; the Windows builds through theirs.
timed cmake --preset linux -B "$build" "${werror[@]}"
timed cmake --build "$build"
timed ctest --preset linux --test-dir "$build" -j "$(nproc)"

if [ "${QUENLOW_WINDOWS:-1}" != 0 ]; then
  for arch in x64 x86; do
    timed bash scripts/test-windows.sh "$arch" "$build-windows-$arch" "${werror[@]}" \
      -DQUENLOW_LINUX_CLI="$PWD/$build/cli/quenlow-cli"
  done
fi
