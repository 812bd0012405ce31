#!/usr/bin/env bash
# Tests the Windows installer: its tables and files as msitools read them, then under Wine an
# install, a start of the installed program, an upgrade by a newer installer, the replacement by
# the installer of the same version for the other architecture (in a 64-bit prefix: the x86 and
# x64 installers are one product), and the removal. Wine's menu builder is off, and a home folder of
# the test's own shows that nothing was written there (no menu entries, icons or .menu files).
# Usage: msi_test.sh MSI WXS STAGE-FOLDER ARCH VERSION WINE-PREFIX WINE-ARCH WINE-RUN
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/on-error.sh"
msi=$1 wxs=$2 stage=$3 arch=$4 version=$5 prefix=$6 winearch=$7 winerun=$8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "msi test: $*" >&2; exit 1; }
wine_() { sh "$winerun" "$prefix" "$winearch" "$@"; }
# No desktop menu entries for what the installers put in the Start menu.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
IFS=. read -r major minor patch <<<"$version"
next_of() { local a b c; IFS=. read -r a b c <<<"$1"; echo "$a.$b.$((c + 1))"; }
# Builds the installer of "version" for "arch" from the staged programs into "output".
build_msi() {
  local arch=$1 version=$2 output=$3 folder=ProgramFiles64Folder
  [ "$arch" = x86 ] && folder=ProgramFilesFolder
  (cd "$stage" && wixl -a "$arch" -D Version="$version" -D NextVersion="$(next_of "$version")" \
    -D ProgramFiles=$folder -D Icon=quenlow.ico -D Program=quenlow.exe -D CommandLine=quenlow-cli.exe \
    -o "$output" "$wxs" 2>/dev/null)
  [ "$cli" = 0 ] || bash "$(dirname "${BASH_SOURCE[0]}")/msi_path.sh" "$output"
}
product_of() { msiinfo export "$1" Property | tr -d '\r' | grep -oP '^ProductCode\t\K.*'; }
shortcuts() { find "$prefix/drive_c" -name 'Quenlow.lnk' | wc -l; }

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
if [ "$cli" = 1 ]; then
  grep -qP '^\S+\t=-\*PATH\t\[~\];\[INSTALLDIR\]\tCommandLine$' <<<"$(table Environment)" ||
    fail "no Environment row that puts quenlow-cli's folder on the PATH"
fi
shortcut=$(table Shortcut | tail -n +4)
echo "$shortcut"
awk -F'\t' '$2 == "ProgramMenuFolder" && $3 == "Quenlow" && $9 == "quenlow.ico" { found = 1 } END { exit !found }' \
  <<<"$shortcut" || fail "no Start-menu shortcut named Quenlow with the program's icon"
icons=$(table Icon)
grep -q '^quenlow.ico' <<<"$icons" || fail "the icon is not in the package"
properties=$(table Property)
grep -qP '^ProductVersion\t'"$version"'$' <<<"$properties" || fail "ProductVersion is not $version"
upgrade=$(grep -oP '^UpgradeCode\t\K.*' <<<"$properties")
product=$(grep -oP '^ProductCode\t\K.*' <<<"$properties")
upgrades=$(table Upgrade)
grep -qF "$upgrade" <<<"$upgrades" || fail "no Upgrade row for the upgrade code"
mkdir "$work/extract"
(cd "$work/extract" && msiextract "$msi" >/dev/null)
cmp "$work/extract/Program Files/Quenlow/quenlow.exe" "$stage/quenlow.exe" 2>/dev/null ||
  cmp "$(find "$work/extract" -name quenlow.exe -print -quit)" "$stage/quenlow.exe" ||
  fail "the packaged quenlow.exe is not the built one"

# --- Under Wine, in a prefix made afresh: nothing of an earlier run is installed.
rm -rf "$prefix"
winmsi=$(wine_ winepath -w "$msi" 2>/dev/null | tr -d '\r')
installed="$prefix/drive_c/Program Files/Quenlow"
# The list of installed programs: the Uninstall keys of the machine's registry, which Wine keeps in
# system.reg once the Wine server has written it out.
settle() { WINEPREFIX="$prefix" wineserver -w; }
# (a 32-bit installer's entry in a 64-bit prefix is under Wow6432Node).
registered() {
  grep -qF "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\$1]" "$prefix/system.reg" ||
    grep -qF "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\$1]" "$prefix/system.reg"
}

wine_ msiexec /i "$winmsi" /qn || fail "msiexec /i failed"
settle
[ -f "$installed/quenlow.exe" ] || fail "quenlow.exe is not in Program Files"
[ "$cli" = 0 ] || [ -f "$installed/quenlow-cli.exe" ] || fail "quenlow-cli.exe is not in Program Files"
[ -n "$(find "$prefix/drive_c" -name 'Quenlow.lnk' -path '*Start Menu*' -print -quit)" ] || fail "no Start-menu shortcut"
registered "$product" || fail "Quenlow is not in the list of installed programs"
# The system's PATH as a program started now gets it, and how often the installed folder is on it.
on_path() { (cd "$work" && wine_ cmd /c 'echo %PATH%' 2>/dev/null) | tr -d '\r' | tr ';' '\n' | grep -ciE '\\Quenlow\\?$' || true; }
if [ "$cli" = 1 ]; then
  [ "$(on_path)" = 1 ] || fail "the installed folder is $(on_path) times on the PATH"
  found=$(cd "$work" && wine_ cmd /c 'quenlow-cli --version' 2>/dev/null | tr -d '\r') || true
  grep -q "$version" <<<"$found" || fail "quenlow-cli is not found on the PATH: $found"
fi

# The installed program starts and keeps running: its window waits for input until it is ended.
set +e
QUENLOW_WINE_DISPLAY=1 timeout 15 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  sh "$winerun" "$prefix" "$winearch" 'C:\Program Files\Quenlow\quenlow.exe'
status=$?
set -e
[ "$status" = 124 ] || fail "the installed quenlow.exe ended by itself (status $status)"
wine_ wineserver -k >/dev/null 2>&1 || true
if [ "$cli" = 1 ]; then
  cli_version=$(wine_ 'C:\Program Files\Quenlow\quenlow-cli.exe' --version) || fail "quenlow-cli --version failed"
  grep -q "$version" <<<"$cli_version" || fail "quenlow-cli --version: $cli_version"
fi

# A newer installer with the same upgrade code replaces this one.
newer=$(next_of "$version")
build_msi "$arch" "$newer" "$work/newer.msi"
newer_product=$(product_of "$work/newer.msi")
wine_ msiexec /i "$(wine_ winepath -w "$work/newer.msi" 2>/dev/null | tr -d '\r')" /qn || fail "the upgrade failed"
settle
registered "$newer_product" || fail "the newer version is not installed"
! registered "$product" || fail "the older version is still installed beside the newer one"
[ -f "$installed/quenlow.exe" ] || fail "the upgrade lost quenlow.exe"
[ "$(shortcuts)" = 1 ] || fail "$(shortcuts) Start-menu shortcuts after the upgrade"
[ "$cli" = 0 ] || [ "$(on_path)" = 1 ] || fail "the installed folder is $(on_path) times on the PATH after the upgrade"
last=$work/newer.msi

# The installer of the same version for the other architecture replaces this one: one entry in the
# list of installed programs, one shortcut, and its removal leaves none. (A 32-bit prefix runs no
# x64 installer.)
if [ "$winearch" = win64 ]; then
  other=x86
  [ "$arch" = x86 ] && other=x64
  build_msi "$other" "$newer" "$work/other.msi"
  other_product=$(product_of "$work/other.msi")
  wine_ msiexec /i "$(wine_ winepath -w "$work/other.msi" 2>/dev/null | tr -d '\r')" /qn ||
    fail "the $other installer failed"
  settle
  registered "$other_product" || fail "the $other installer did not install"
  ! registered "$newer_product" || fail "the $arch installation is still there beside the $other one"
  [ "$(shortcuts)" = 1 ] || fail "$(shortcuts) Start-menu shortcuts with the $other installation"
  [ "$cli" = 0 ] || [ "$(on_path)" = 1 ] || fail "the installed folder is $(on_path) times on the PATH with the $other installation"
  [ -n "$(find "$prefix/drive_c" -path '*/Quenlow/quenlow.exe' -print -quit)" ] || fail "no quenlow.exe after the $other installer"
  # And an older installer does not replace a newer one of either architecture.
  set +e
  wine_ msiexec /i "$winmsi" /qn
  status=$?
  set -e
  [ "$status" != 0 ] || fail "the older $arch installer replaced the newer $other one"
  settle
  registered "$other_product" || fail "the older installer removed the newer one"
  ! registered "$product" || fail "the older installer installed beside the newer one"
  last=$work/other.msi
  newer_product=$other_product
fi

# Removal.
wine_ msiexec /x "$(wine_ winepath -w "$last" 2>/dev/null | tr -d '\r')" /qn || fail "msiexec /x failed"
settle
remaining=$(find "$prefix/drive_c" -path '*/Quenlow/quenlow*.exe')
[ -z "$remaining" ] || fail "the programs are still installed: $remaining"
! registered "$newer_product" || fail "the entry is still in the list of installed programs"
[ "$(shortcuts)" = 0 ] || fail "the Start-menu shortcut is still there"
[ "$(on_path)" = 0 ] || fail "the removed folder is still on the PATH"
path=$(cd "$work" && wine_ cmd /c 'echo %PATH%' 2>/dev/null | tr -d '\r')
grep -qi 'C:\\windows\\system32' <<<"$path" || fail "the removal took more than its own folder off the PATH: $path"

# Nothing in the home folder: no menu entries, icons or .menu files of Wine's menu builder.
left=$(find "$HOME" -type f \( -path '*/.local/share/*' -o -path '*/.config/menus/*' \) 2>/dev/null)
[ -z "$left" ] || fail "files were left in the home folder: $left"
echo "msi test: passed"
