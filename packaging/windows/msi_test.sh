#!/usr/bin/env bash
# Tests the Windows installer: its tables and files as msitools read them, then under Wine an
# install, a start of the installed program, an upgrade by a newer installer and the removal.
# Usage: msi_test.sh MSI WXS STAGE-FOLDER ARCH VERSION WINE-PREFIX WINE-ARCH WINE-RUN
set -euo pipefail
msi=$1 wxs=$2 stage=$3 arch=$4 version=$5 prefix=$6 winearch=$7 winerun=$8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "msi test: $*" >&2; exit 1; }
wine_() { sh "$winerun" "$prefix" "$winearch" "$@"; }

# --- What the package holds.
files=$(msiextract -l "$msi")
echo "$files"
grep -qE '(^|/)Quenlow/quenlow.exe$' <<<"$files" || fail "quenlow.exe is not in the package"
# quenlow-cli.exe, where the build makes it.
cli=0
[ -f "$stage/quenlow-cli.exe" ] && cli=1
if [ "$cli" = 1 ]; then
  grep -qE '(^|/)Quenlow/quenlow-cli.exe$' <<<"$files" || fail "quenlow-cli.exe is not in the package"
fi
# msiinfo writes its tables with CR LF line ends.
table() { msiinfo export "$msi" "$1" | tr -d '\r'; }
shortcut=$(table Shortcut | tail -n +4)
echo "$shortcut"
awk -F'\t' '$2 == "ProgramMenuFolder" && $3 == "Quenlow" && $9 == "quenlow.ico" { found = 1 } END { exit !found }' \
  <<<"$shortcut" || fail "no Start-menu shortcut named Quenlow with the program's icon"
table Icon | grep -q '^quenlow.ico' || fail "the icon is not in the package"
properties=$(table Property)
grep -qP '^ProductVersion\t'"$version"'$' <<<"$properties" || fail "ProductVersion is not $version"
upgrade=$(grep -oP '^UpgradeCode\t\K.*' <<<"$properties")
product=$(grep -oP '^ProductCode\t\K.*' <<<"$properties")
table Upgrade | grep -qF "$upgrade" || fail "no Upgrade row for the upgrade code"
mkdir "$work/extract"
(cd "$work/extract" && msiextract "$msi" >/dev/null)
cmp "$work/extract/Program Files/Quenlow/quenlow.exe" "$stage/quenlow.exe" 2>/dev/null ||
  cmp "$(find "$work/extract" -name quenlow.exe | head -n 1)" "$stage/quenlow.exe" ||
  fail "the packaged quenlow.exe is not the built one"

# --- Under Wine.
winmsi=$(wine_ winepath -w "$msi" 2>/dev/null | tr -d '\r')
installed="$prefix/drive_c/Program Files/Quenlow"
# The list of installed programs: the Uninstall keys of the machine's registry, which Wine keeps in
# system.reg once the Wine server has written it out.
settle() { WINEPREFIX="$prefix" wineserver -w; }
registered() { grep -qF "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\$1]" "$prefix/system.reg"; }

wine_ msiexec /i "$winmsi" /qn || fail "msiexec /i failed"
settle
[ -f "$installed/quenlow.exe" ] || fail "quenlow.exe is not in Program Files"
[ "$cli" = 0 ] || [ -f "$installed/quenlow-cli.exe" ] || fail "quenlow-cli.exe is not in Program Files"
find "$prefix/drive_c" -name 'Quenlow.lnk' -path '*Start Menu*' | grep -q . || fail "no Start-menu shortcut"
registered "$product" || fail "Quenlow is not in the list of installed programs"

# The installed program starts and keeps running: its window waits for input until it is ended.
set +e
QUENLOW_WINE_DISPLAY=1 timeout 15 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  sh "$winerun" "$prefix" "$winearch" 'C:\Program Files\Quenlow\quenlow.exe'
status=$?
set -e
[ "$status" = 124 ] || fail "the installed quenlow.exe ended by itself (status $status)"
wine_ wineserver -k >/dev/null 2>&1 || true
if [ "$cli" = 1 ]; then
  wine_ 'C:\Program Files\Quenlow\quenlow-cli.exe' --version | grep -q "$version" || fail "quenlow-cli --version"
fi

# A newer installer with the same upgrade code replaces this one.
IFS=. read -r major minor patch <<<"$version"
newer="$major.$minor.$((patch + 1))"
program_files=ProgramFiles64Folder
[ "$arch" = x86 ] && program_files=ProgramFilesFolder
(cd "$stage" && wixl -a "$arch" -D Version="$newer" -D ProgramFiles=$program_files -D Icon=quenlow.ico \
  -D Program=quenlow.exe -D CommandLine=quenlow-cli.exe -o "$work/newer.msi" "$wxs" 2>/dev/null)
newer_product=$(msiinfo export "$work/newer.msi" Property | tr -d '\r' | grep -oP '^ProductCode\t\K.*')
wine_ msiexec /i "$(wine_ winepath -w "$work/newer.msi" 2>/dev/null | tr -d '\r')" /qn || fail "the upgrade failed"
settle
registered "$newer_product" || fail "the newer version is not installed"
! registered "$product" || fail "the older version is still installed beside the newer one"
[ -f "$installed/quenlow.exe" ] || fail "the upgrade lost quenlow.exe"

# Removal.
wine_ msiexec /x "$(wine_ winepath -w "$work/newer.msi" 2>/dev/null | tr -d '\r')" /qn || fail "msiexec /x failed"
settle
[ ! -e "$installed/quenlow.exe" ] && [ ! -e "$installed/quenlow-cli.exe" ] || fail "the programs are still installed"
! registered "$newer_product" || fail "the entry is still in the list of installed programs"
! find "$prefix/drive_c" -name 'Quenlow.lnk' | grep -q . || fail "the Start-menu shortcut is still there"
echo "msi test: passed"
