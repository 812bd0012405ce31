#!/usr/bin/env bash
# The package test's apt sources for mmdebstrap (packaging/apt_sources.sh), against scratch folders
# standing in for /etc/apt: the deb822 form of a fresh install, the one-line sources.list of a root
# made by debootstrap or of an upgraded machine, both together, files apt does not read, files that
# hold no entry, and folders with no source at all, where it must fail and name the folder.
# Usage: apt_sources_test.sh APT-SOURCES-SCRIPT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/on-error.sh"
discover=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

one_line='deb http://deb.debian.org/debian bookworm main'
security='deb http://deb.debian.org/debian-security bookworm-security main'
deb822=$'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg'
commented=$'# deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD Binary-1]/ bookworm main\n\n#deb http://deb.debian.org/debian bookworm main'
moved='# Debian sources have moved to /etc/apt/sources.list.d/debian.sources'

# Each case: its name, the files expected on stdout (relative to the apt folder, in order, space
# separated; "fails" where the script must fail naming the folder), then the files of the folder
# as PATH=CONTENT ("-" alone: no sources.list.d folder).
cases=(
  "deb822 only|sources.list.d/debian.sources|sources.list.d/debian.sources=$deb822"
  "one-line only|sources.list|sources.list=$one_line"
  "one-line, no sources.list.d|sources.list|-|sources.list=$one_line"
  "both forms|sources.list sources.list.d/debian.sources sources.list.d/security.list|sources.list=$one_line|sources.list.d/security.list=$security|sources.list.d/debian.sources=$deb822"
  "sources.list of comments beside deb822|sources.list.d/debian.sources|sources.list=$commented|sources.list.d/debian.sources=$deb822"
  "moved sources.list, one-line files in sources.list.d|sources.list.d/a.list sources.list.d/b.list|sources.list=$moved|sources.list.d/b.list=$security|sources.list.d/a.list=$one_line"
  "deb-src and indented entries count|sources.list sources.list.d/src.list|sources.list=  $one_line|sources.list.d/src.list=deb-src http://deb.debian.org/debian bookworm main"
  "files apt does not read|sources.list|sources.list=$one_line|sources.list.d/old.list.save=$security|sources.list.d/x.sources.disabled=$deb822|sources.list.d/notes=$one_line"
  "an empty sources.list and an empty .sources|sources.list.d/debian.sources|sources.list=|sources.list.d/empty.sources=|sources.list.d/debian.sources=$deb822"
  "nothing at all|fails"
  "only comments|fails|sources.list=$commented|sources.list.d/old.list=# $one_line"
  "no apt folder|fails|absent"
)

failed=0
for entry in "${cases[@]}"; do
  # (The contents hold line ends: the fields are read up to the end of the entry, not of a line.)
  IFS='|' read -r -d '' -a fields < <(printf '%s' "$entry") || true
  name=${fields[0]} expected=${fields[1]}
  apt="$work/${name// /_}"
  mkdir -p "$apt/sources.list.d"
  for file in "${fields[@]:2}"; do
    case "$file" in
      -) rmdir "$apt/sources.list.d" ;;
      absent) rm -rf "$apt" ;;
      *) printf '%s\n' "${file#*=}" >"$apt/${file%%=*}" ;;
    esac
  done
  status=0
  out=$(bash "$discover" "$apt" 2>"$work/err") || status=$?
  if [ "$expected" = fails ]; then
    if [ "$status" = 0 ] || ! grep -qF "$apt" "$work/err"; then
      echo "$name: expected a failure naming $apt, got status $status, stdout [$out], stderr [$(cat "$work/err")]"
      failed=1
    fi
    continue
  fi
  want=
  for file in $expected; do want+="$apt/$file"$'\n'; done
  if [ "$status" != 0 ] || [ "$out"$'\n' != "$want" ] || [ -s "$work/err" ]; then
    echo "$name: expected [${want%$'\n'}], got status $status, stdout [$out], stderr [$(cat "$work/err")]"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "apt sources: ${#cases[@]} folders as expected"
exit "$failed"
