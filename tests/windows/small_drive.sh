#!/bin/sh
# Gives the Windows tests' Wine prefix a drive Q: of 1 MB, a tmpfs, for the full-disk test, or takes
# it away again. Mounting needs root: elsewhere nothing is mapped and the test says why it skips.
# Usage: small_drive.sh mount|unmount FOLDER WINE-RUN PREFIX ARCH
set -u
action=$1
folder=$2
wine_run=$3
prefix=$4
arch=$5

case "$action" in
mount)
  # The prefix must exist before a drive is added to it: the first program it runs makes it.
  "$wine_run" "$prefix" "$arch" cmd /c exit >/dev/null 2>&1 || true
  if [ "$(id -u)" != 0 ]; then
    echo "small_drive.sh: not root: no small drive for the full-disk test"
    exit 0
  fi
  mkdir -p "$folder"
  if ! mountpoint -q "$folder" && ! mount -t tmpfs -o size=1m quenlow-small "$folder"; then
    echo "small_drive.sh: cannot mount a tmpfs on $folder: no small drive for the full-disk test"
    exit 0
  fi
  ln -sfn "$folder" "$prefix/dosdevices/q:"
  ;;
unmount)
  rm -f "$prefix/dosdevices/q:"
  if mountpoint -q "$folder"; then umount "$folder"; fi
  ;;
esac
exit 0
