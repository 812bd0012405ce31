#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks it with lintian, unpacks it into a scratch
# root and runs what it installed: quenlow-cli --version, the manual pages, the bash completion.
# Usage: packaging/package_test.sh BUILD-FOLDER HAS-WINDOW(0|1)
set -euo pipefail
build=$(cd "$1" && pwd)
window=${2:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$work"/out/quenlow_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one quenlow_*.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

# lintian: no error (warnings and notes are shown, not failed on).
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

# The dependencies come from the binaries' shared libraries.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "the C and C++ libraries are missing from Depends"
if [ "$window" = 1 ]; then
  [[ $depends == *libqt6widgets6* ]] || fail "Qt 6 Widgets is missing from Depends"
fi

dpkg -x "$deb" "$work/root"
root=$work/root
expected=(usr/bin/quenlow-cli usr/share/man/man1/quenlow-cli.1.gz
          usr/share/bash-completion/completions/quenlow-cli
          usr/share/doc/quenlow/copyright usr/share/doc/quenlow/changelog.gz)
if [ "$window" = 1 ]; then
  expected+=(usr/bin/quenlow usr/share/man/man1/quenlow.1.gz usr/share/pixmaps/quenlow.xpm
             usr/share/applications/quenlow.desktop)
fi
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "the package has no /$file"
done

version=$("$root/usr/bin/quenlow-cli" --version)
[[ $version =~ ^quenlow-cli\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "unexpected --version output: $version"
echo "$version"

# Each page bears the version of the programs and the date of the newest entry of the changelog.
released=$(date -u -d "$(zcat "$root/usr/share/doc/quenlow/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -n 1)" +%F) ||
  fail "no date in the changelog"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  heading=$(zcat "$page" | grep -m 1 '^\.TH ')
  [[ $heading == *" $released \"Quenlow ${version#quenlow-cli }\" "* ]] ||
    fail "$(basename "$page") is not dated $released for ${version#quenlow-cli }: $heading"
  MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" || fail "man failed on $page"
  [ ! -s "$work/page.err" ] || { cat "$work/page.err" >&2; fail "man warns on $(basename "$page")"; }
  grep -q "^SYNOPSIS" "$work/page.txt" || fail "$(basename "$page") renders no SYNOPSIS"
done

# The installed completion: options after "-", projects (.hpj in any case) and folders otherwise;
# on its own and with the bash-completion library loaded, as an interactive shell has it.
mkdir -p "$work/project/sub"
touch "$work/project/a.hpj" "$work/project/B.HPJ" "$work/project/c.rtf"
libraries=(/dev/null)
[ -f /usr/share/bash-completion/bash_completion ] && libraries+=(/usr/share/bash-completion/bash_completion)
for library in "${libraries[@]}"; do
  completion=$(cd "$work/project" && bash -c '
    source "$1"
    source "$2"
    complete -p quenlow-cli >/dev/null || exit 1
    COMP_WORDS=(quenlow-cli --ch); COMP_CWORD=1; _quenlow_cli; echo "${COMPREPLY[*]}"
    COMP_WORDS=(quenlow-cli -q ""); COMP_CWORD=2; _quenlow_cli; printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "; echo
    COMP_WORDS=(quenlow-cli -- -); COMP_CWORD=2; _quenlow_cli; echo "[${COMPREPLY[*]}]"
    COMP_WORDS=(quenlow-cli --jobs ""); COMP_CWORD=2; _quenlow_cli; echo "[${COMPREPLY[*]}]"
    COMP_WORDS=(quenlow-cli --jo); COMP_CWORD=1; _quenlow_cli; echo "[${COMPREPLY[*]}]"
    COMP_WORDS=(quenlow-cli --jobs = ""); COMP_CWORD=3; _quenlow_cli; echo "[${COMPREPLY[*]}]"
    COMP_WORDS=(quenlow-cli -j4 ""); COMP_CWORD=2; _quenlow_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "; echo
  ' _ "$library" "$root/usr/share/bash-completion/completions/quenlow-cli")
  completions=$'--check\nB.HPJ a.hpj sub \n[]\n[]\n[--jobs --jobs=]\n[]\nB.HPJ a.hpj sub '
  [ "$completion" = "$completions" ] || fail "unexpected completions with $library: $completion"
done
echo "package test passed"
