#!/usr/bin/env bash
# Tests the portable zip: the programs as staged, a README for Windows users and the licence, both
# with Windows line ends, and nothing else.
# Usage: zip_test.sh ZIP STAGE-FOLDER LICENCE VERSION
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/on-error.sh"
zip=$1 stage=$2 licence=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "zip test: $*" >&2; exit 1; }

names=$(zipinfo -1 "$zip" | sort | tr '\n' ' ')
[ "$names" = "LICENSE.txt README.txt quenlow-cli.exe quenlow.exe " ] || fail "the zip holds: $names"
unzip -q "$zip" -d "$work"
for program in quenlow.exe quenlow-cli.exe; do
  cmp -s "$work/$program" "$stage/$program" || fail "$program is not the staged one"
done
for text in README.txt LICENSE.txt; do
  # Every line ends with CR LF: no LF without its CR, and the last line ended too.
  if grep -q $'[^\r]$' "$work/$text" || grep -q '^$' "$work/$text" || [ "$(tail -c 2 "$work/$text" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
    fail "$text has a line not ended by CR LF"
  fi
done
tr -d '\r' <"$work/LICENSE.txt" | cmp -s - "$licence" || fail "LICENSE.txt is not the licence"
head -n 1 "$work/README.txt" | grep -qF "Quenlow $version for Windows" || fail "README.txt names no version $version"
grep -qF 'quenlow-cli /?' "$work/README.txt" || fail "README.txt does not say how to see the options"
echo "zip test: ok"
