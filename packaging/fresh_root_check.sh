#!/usr/bin/env bash
# Run by package_test.sh as a customize hook of mmdebstrap, on the host, with the fresh Debian root
# ROOT (its /dev, /proc and /sys mounted): installs the packages of KIND from DEBS with apt-get, as
# a user does, and runs what they installed there.
#   cli: quenlow-cli alone; it brings nothing of Qt, repairs a copy of the example project DEMO.
#   gui: quenlow with quenlow-cli; the window starts (offscreen) and keeps running.
# Usage: fresh_root_check.sh ROOT KIND DEBS DEMO
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/on-error.sh"
root=$1 kind=$2 debs=$3 demo=$4
fail() { echo "fresh root ($kind): $*" >&2; exit 1; }
in_root() { chroot "$root" "$@"; }

mkdir -p "$root/tmp/debs"
cp "$debs"/*.deb "$root/tmp/debs/"
installed() { in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }'; }
before=$(installed | wc -l)
case "$kind" in
  cli) patterns=("quenlow-cli_*.deb") ;;
  gui) patterns=("quenlow-cli_*.deb" "quenlow_*.deb") ;;
  *) fail "unknown kind" ;;
esac
packages=()
for pattern in "${patterns[@]}"; do
  for file in "$root"/tmp/debs/$pattern; do packages+=("/tmp/debs/$(basename "$file")"); done
done
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" \
  >"$root/tmp/apt.log" 2>&1 || { cat "$root/tmp/apt.log" >&2; fail "apt-get install failed"; }
after=$(installed | wc -l)
echo "fresh root ($kind): apt-get installed $((after - before)) packages"

version=$(in_root quenlow-cli --version) || fail "quenlow-cli --version failed"
echo "fresh root ($kind): $version"
case "$kind" in
  cli)
    qt=$(installed | awk '/^libqt6/ { printf "%s ", $0 }')
    [ -z "$qt" ] || fail "quenlow-cli brought Qt: $qt"
    [ ! -e "$root/usr/bin/quenlow" ] || fail "quenlow-cli installed the desktop program"
    cp -r "$demo" "$root/tmp/demo"
    report=$(in_root quenlow-cli /tmp/demo/demo.hpj) || fail "the repair failed: $report"
    echo "$report"
    [[ $report == *"All done!"* ]] || fail "the repair did not end with All done!"
    cmp -s "$demo/intro.rtf" "$root/tmp/demo/intro.rtk" || fail "no backup of intro.rtf"
    ;;
  gui)
    in_root dpkg-query -W fonts-liberation2 >/dev/null || fail "fonts-liberation2 is not installed"
    [ -f "$root/usr/share/applications/org.example.quenlow.desktop" ] || fail "no desktop entry"
    set +e
    in_root env QT_QPA_PLATFORM=offscreen HOME=/tmp timeout 5 quenlow >"$root/tmp/quenlow.log" 2>&1
    status=$?
    set -e
    [ "$status" = 124 ] || { cat "$root/tmp/quenlow.log" >&2; fail "quenlow ended by itself (status $status)"; }
    echo "fresh root ($kind): the window ran until it was ended"
    ;;
esac
