#!/usr/bin/env bash
# The desktop program without a display it can reach: it says so, points to quenlow-cli, and ends
# with status 2 (not Qt's abort and its advice to reinstall).
# Usage: no_display_test.sh QUENLOW
set -uo pipefail
program=$1
failed=0
check() {
  local what=$1 output status
  shift
  output=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" timeout 20 "$program" 2>&1)
  status=$?
  if [ "$status" != 2 ] || [[ $output != *"needs a graphical session"* ]] || [[ $output != *quenlow-cli* ]] ||
     [[ $output == *Reinstalling* ]]; then
    echo "no display ($what): status $status, said: $output" >&2
    failed=1
  fi
}
check "none named" -u DISPLAY
check "an empty DISPLAY" DISPLAY=
check "xcb asked for, none named" -u DISPLAY QT_QPA_PLATFORM=xcb
check "a display that is not there" DISPLAY=:97
exit $failed
