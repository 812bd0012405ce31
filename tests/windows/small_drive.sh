#!/bin/sh
# Mounts a 1 MB tmpfs on FOLDER for the Windows full-disk test, which reaches it through Wine's
# drive Z:, or unmounts it again. (A drive letter of its own in the prefix made 32-bit Wine
# programs started meanwhile crash.) Mounting needs root: elsewhere nothing is mounted and the
# test says why it skips.
# Usage: small_drive.sh mount|unmount FOLDER
set -u
action=$1
folder=$2

case "$action" in
mount)
  if [ "$(id -u)" != 0 ]; then
    echo "small_drive.sh: not root: no small file system for the full-disk test"
    exit 0
  fi
  mkdir -p "$folder"
  if ! mountpoint -q "$folder" && ! mount -t tmpfs -o size=1m quenlow-small "$folder"; then
    echo "small_drive.sh: cannot mount a tmpfs on $folder: no small file system for the full-disk test"
    exit 0
  fi
  ;;
unmount)
  if mountpoint -q "$folder"; then umount "$folder"; fi
  ;;
esac
exit 0
