#!/usr/bin/env bash
# Prints the apt sources files of an apt folder (default /etc/apt), one a line, in the order apt
# reads them, for mmdebstrap to take as MIRROR arguments: sources.list, then each *.list and
# *.sources file of sources.list.d, every one that holds an entry (a one-line "deb" or "deb-src"
# line in a .list file, a deb822 stanza's Types: field in a .sources file). The one-line form, the
# deb822 form and both together are all a Debian machine may have; mmdebstrap takes a .list file as
# one-line entries and a .sources file as deb822 stanzas, each into a file of its own in the root.
# Fails, naming the folder, when no file there holds an entry.
# Usage: packaging/apt_sources.sh [APT-FOLDER]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/on-error.sh"
apt=${1:-/etc/apt}
fail() { echo "apt_sources.sh: $*" >&2; exit 1; }
[ -d "$apt" ] || fail "no apt folder $apt"

# Whether FILE has a line matching PATTERN (extended, any case); an unreadable file is an error.
holds() {
  local status=0
  grep -Eqi -- "$1" "$2" || status=$?
  [ "$status" -le 1 ] || fail "cannot read $2"
  return "$status"
}

shopt -s nullglob
found=0
for file in "$apt/sources.list" "$apt"/sources.list.d/*; do
  [ -f "$file" ] || continue
  case "$file" in
    *.list) pattern='^[[:space:]]*deb(-src)?[[:space:]]' ;;
    *.sources) pattern='^types:' ;;
    *) continue ;;  # apt reads no other file there (*.save, *.disabled, ...)
  esac
  if holds "$pattern" "$file"; then
    echo "$file"
    found=1
  fi
done
[ "$found" = 1 ] || fail "no apt sources in $apt: neither sources.list nor a *.list or *.sources file of $apt/sources.list.d holds an entry"
