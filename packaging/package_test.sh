#!/usr/bin/env bash
# Builds the Debian packages from a build folder (quenlow-cli, and quenlow where the desktop program
# is built), checks them with lintian, unpacks each into a scratch folder and runs what it installed
# (quenlow-cli --version, the manual pages, the bash completion, the desktop entry and the AppStream
# file), then installs each into a fresh Debian root, made with mmdebstrap from the machine's own
# apt sources (packaging/apt_sources.sh: one-line, deb822 or both), and runs it there
# (packaging/fresh_root_check.sh).
# Usage: packaging/package_test.sh BUILD-FOLDER HAS-WINDOW(0|1)
# The packages are built again from another source and build folder and compared (QUENLOW_SECOND_BUILD=0
# leaves that out).
# QUENLOW_FRESH_ROOT=0 leaves the fresh roots out; they are left out, with a note, without mmdebstrap.
# The packages the roots download are kept in BUILD-FOLDER/packaging/apt-cache for the next run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib/on-error.sh"
build=$(cd "$1" && pwd)
window=${2:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# Built twice with the same SOURCE_DATE_EPOCH (the time of the newest changelog entry, as Debian's
# tools give it), the packages are the same bytes.
epoch=$(date -u -d "$(sed -n '/^ -- .*>  /{s///p;q}' "$here/changelog")" +%s) || fail "no date in the changelog"
for out in out again; do
  if ! SOURCE_DATE_EPOCH=$epoch cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/$out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
  fi
done
for deb in "$work"/out/*.deb; do
  cmp -s "$deb" "$work/again/$(basename "$deb")" || fail "$(basename "$deb") is not the same when built again"
done

# Built from another source folder into another build folder, with the same settings, the packages
# are the same bytes too: no path of either folder is left in the programs (their build IDs among
# them). QUENLOW_SECOND_BUILD=0 leaves this out.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ "${QUENLOW_SECOND_BUILD:-1}" != 0 ]; then
  source_dir=$(cache_value CMAKE_HOME_DIRECTORY)
  [ -d "$source_dir" ] || fail "no source folder in $build/CMakeCache.txt"
  other=$work/elsewhere/quenlow-source
  mkdir -p "$other"
  # The tree without its build folders, its history and its tests (the second build has none).
  for entry in "$source_dir"/* "$source_dir"/.[!.]*; do
    [ -e "$entry" ] || continue
    name=$(basename "$entry")
    case "$name" in .git | tests) continue ;; esac
    [ -f "$entry/CMakeCache.txt" ] && continue
    cp -a "$entry" "$other/"
  done
  gui=OFF
  [ "$window" = 1 ] && gui=ON
  targets=(quenlow-cli quenlow_install_files)
  [ "$window" = 1 ] && targets+=(quenlow quenlow_icons)
  second=$work/elsewhere/another-build
  if ! { cmake -S "$other" -B "$second" -G "$(cache_value CMAKE_GENERATOR)" -DBUILD_TESTING=OFF \
           -DCMAKE_BUILD_TYPE="$(cache_value CMAKE_BUILD_TYPE)" -DCMAKE_CXX_COMPILER="$(cache_value CMAKE_CXX_COMPILER)" \
           -DCMAKE_CXX_FLAGS="$(cache_value CMAKE_CXX_FLAGS)" -DQUENLOW_GUI="$gui" -DQUENLOW_SITE_CAPTION="$(cache_value QUENLOW_SITE_CAPTION)" \
           -DQUENLOW_LINK_URL="$(cache_value QUENLOW_LINK_URL)" &&
         cmake --build "$second" --target "${targets[@]}" &&
         SOURCE_DATE_EPOCH=$epoch cpack --config "$second/CPackConfig.cmake" -G DEB -B "$work/elsewhere/out"
       } >"$work/second.log" 2>&1; then
    cat "$work/second.log" >&2
    fail "the build in another folder failed"
  fi
  for deb in "$work"/out/*.deb; do
    name=$(basename "$deb")
    if ! cmp -s "$deb" "$work/elsewhere/out/$name"; then
      dpkg -x "$deb" "$work/elsewhere/here" && dpkg -x "$work/elsewhere/out/$name" "$work/elsewhere/there"
      diff -rq "$work/elsewhere/here" "$work/elsewhere/there" >&2 || true
      fail "$name built in another folder is not the same bytes"
    fi
  done
  echo "package test: the packages built from $source_dir and from another folder are the same bytes"
  rm -rf "$work/elsewhere"
fi

mkdir "$work/debs"
mv "$work"/out/*.deb "$work/debs/"
cli_debs=("$work"/debs/quenlow-cli_*.deb)
gui_debs=("$work"/debs/quenlow_*.deb)
[ ${#cli_debs[@]} -eq 1 ] && [ -f "${cli_debs[0]}" ] || fail "expected one quenlow-cli_*.deb, found: $(ls "$work/debs")"
cli_deb=${cli_debs[0]}
debs=("$cli_deb")
if [ "$window" = 1 ]; then
  [ ${#gui_debs[@]} -eq 1 ] && [ -f "${gui_debs[0]}" ] || fail "expected one quenlow_*.deb, found: $(ls "$work/debs")"
  gui_deb=${gui_debs[0]}
  debs+=("$gui_deb")
else
  [ ! -f "${gui_debs[0]}" ] || fail "a quenlow package without the desktop program"
fi
for deb in "${debs[@]}"; do echo "built $(basename "$deb")"; done

# lintian: no error, no warning, and no hardening tag at any level (the one tag that cannot apply to
# these programs is overridden, with the reason, in packaging/lintian/).
lintian --fail-on error,warning --display-info "${debs[@]}" | tee "$work/lintian.txt" || fail "lintian reports errors or warnings"
! grep -E '^[EWIP]: .*hardening-' "$work/lintian.txt" || fail "lintian reports hardening tags"

# The programs are built hardened: stack protector, read-only relocations bound at start, and every
# compilation with _FORTIFY_SOURCE=2 where optimised.
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$work/hardened"
done
for program in "$work"/hardened/usr/bin/*; do
  elf=$(readelf -W -d -l --dyn-syms "$program")
  grep -q 'BIND_NOW' <<<"$elf" || fail "$(basename "$program") is not linked with -z now"
  grep -q 'GNU_RELRO' <<<"$elf" || fail "$(basename "$program") has no read-only relocations"
  grep -q '__stack_chk_fail' <<<"$elf" || fail "$(basename "$program") has no stack protector"
done
if grep -qE '^CMAKE_BUILD_TYPE:STRING=(Release|RelWithDebInfo|MinSizeRel)$' "$build/CMakeCache.txt"; then
  unfortified=$(awk '/"command"/ && !/-D_FORTIFY_SOURCE=2/' "$build/compile_commands.json")
  [ -z "$unfortified" ] || fail "a compilation without -D_FORTIFY_SOURCE=2: ${unfortified%%$'\n'*}"
fi

# The dependencies: quenlow-cli needs only the C and C++ libraries; quenlow needs quenlow-cli of its
# own version, Qt 6 and the face its layouts were made for.
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
echo "quenlow-cli Depends: $cli_depends"
[[ $cli_depends == *libc6* && $cli_depends == *libstdc++6* ]] || fail "the C and C++ libraries are missing from Depends"
[[ $cli_depends != *qt* && $cli_depends != *font* ]] || fail "quenlow-cli depends on more than the C and C++ libraries"
version=$(dpkg-deb -f "$cli_deb" Version)
if [ "$window" = 1 ]; then
  gui_depends=$(dpkg-deb -f "$gui_deb" Depends)
  echo "quenlow Depends: $gui_depends"
  for needed in "quenlow-cli (= $version)" libqt6widgets6 fonts-liberation2; do
    [[ $gui_depends == *"$needed"* ]] || fail "$needed is missing from quenlow's Depends"
  done
fi

root=$work/root
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$root"
done
expected=(usr/bin/quenlow-cli usr/share/man/man1/quenlow-cli.1.gz
          usr/share/bash-completion/completions/quenlow-cli
          usr/share/doc/quenlow-cli/copyright usr/share/doc/quenlow-cli/changelog.gz)
if [ "$window" = 1 ]; then
  expected+=(usr/bin/quenlow usr/share/man/man1/quenlow.1.gz usr/share/doc/quenlow/copyright
             usr/share/doc/quenlow/changelog.gz usr/share/applications/org.example.quenlow.desktop
             usr/share/metainfo/org.example.quenlow.metainfo.xml)
  for size in 16 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x$size/apps/quenlow.png"); done
  expected+=(usr/share/icons/hicolor/scalable/apps/quenlow.svg)
fi
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "the packages have no /$file"
done
# Each package holds only its own files.
cli_files=$(dpkg-deb -c "$cli_deb")
! grep -qE '/usr/bin/quenlow$|/icons/|/applications/' <<<"$cli_files" || fail "quenlow-cli holds files of the desktop program"

if [ "$window" = 1 ]; then
  # The icons, at the size their folder names.
  for size in 16 32 48 64 128 256; do
    described=$(file "$root/usr/share/icons/hicolor/${size}x$size/apps/quenlow.png")
    grep -q "PNG image data, $size x $size" <<<"$described" || fail "the ${size}x$size icon is not a PNG of that size"
  done
  # Each PNG is compressed (no stored deflate blocks), and each large one is drawn at its size: not
  # an enlargement, whose pixels would come in equal blocks of two by two or more.
  python3 - "$root/usr/share/icons/hicolor" <<'PYTHON' || fail "the icons are not as drawn"
import struct, sys, zlib
def pixels(path):
    data = open(path, "rb").read()
    width, height = struct.unpack(">II", data[16:24])
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    if idat[2] & 0b110 == 0:
        sys.exit(f"{path}: stored, not compressed")
    raw, rows, previous = zlib.decompress(idat), [], bytes(width * 4)
    for y in range(height):
        line = raw[y * (width * 4 + 1):(y + 1) * (width * 4 + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(len(row)):
            a = row[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            p = a + b - c
            predicted = [0, a, b, (a + b) // 2,
                         a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][kind]
            row[i] = (row[i] + predicted) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, rows
for size in (16, 32, 48, 64, 128, 256):
    width, rows = pixels(f"{sys.argv[1]}/{size}x{size}/apps/quenlow.png")
    if size >= 64:
        blocks = all(rows[y][x * 4:x * 4 + 4] == rows[y][(x + 1) * 4:(x + 2) * 4] == rows[y + 1][x * 4:x * 4 + 4]
                     for y in range(0, size, 2) for x in range(0, size, 2))
        if blocks:
            sys.exit(f"the {size} px icon is an enlargement")
PYTHON
  grep -q '^<svg ' "$root/usr/share/icons/hicolor/scalable/apps/quenlow.svg" || fail "the scalable icon is no SVG"
  # The desktop entry and the AppStream file, as the tools that read them check them.
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/org.example.quenlow.desktop" || fail "desktop-file-validate"
  fi
  grep -q '^Keywords=' "$root/usr/share/applications/org.example.quenlow.desktop" || fail "the desktop entry has no Keywords"
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.quenlow.metainfo.xml" ||
    fail "appstreamcli validate"
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.quenlow.metainfo.xml" ||
    fail "the AppStream file names no release $version"
fi
# The copyright file is machine-readable (DEP-5).
format=
IFS= read -r format <"$root/usr/share/doc/quenlow-cli/copyright" || true
[ "$format" = 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] || fail "copyright is not DEP-5"

version=$("$root/usr/bin/quenlow-cli" --version)
[[ $version =~ ^quenlow-cli\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "unexpected --version output: $version"
echo "$version"

# Each page bears the version of the programs and the date of the newest entry of the changelog.
changelog=$(zcat "$root/usr/share/doc/quenlow-cli/changelog.gz")
released=$(date -u -d "$(sed -n '/^ -- .*>  /{s///p;q}' <<<"$changelog")" +%F) || fail "no date in the changelog"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  source_text=$(zcat "$page")
  heading=$(grep -m 1 '^\.TH ' <<<"$source_text") || fail "$(basename "$page") has no .TH line"
  [[ $heading == *" $released \"Quenlow ${version#quenlow-cli }\" "* ]] ||
    fail "$(basename "$page") is not dated $released for ${version#quenlow-cli }: $heading"
  MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" || fail "man failed on $page"
  [ ! -s "$work/page.err" ] || { cat "$work/page.err" >&2; fail "man warns on $(basename "$page")"; }
  grep -q "^SYNOPSIS" "$work/page.txt" || fail "$(basename "$page") renders no SYNOPSIS"
done

# The installed completion: options after "-", projects (.hpj in any case) and folders otherwise;
# on its own and with the bash-completion library loaded, as an interactive shell has it.
mkdir -p "$work/project/sub"
touch "$work/project/a.hpj" "$work/project/B.HPJ" "$work/project/C.Hpj" "$work/project/d.hPj" "$work/project/c.rtf"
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
  completions=$'--check\nB.HPJ C.Hpj a.hpj d.hPj sub \n[]\n[]\n[--jobs --jobs=]\n[]\nB.HPJ C.Hpj a.hpj d.hPj sub '
  [ "$completion" = "$completions" ] || fail "unexpected completions with $library: $completion"
done

# Each package into a fresh Debian root, installed with apt-get as a user installs it.
if [ "${QUENLOW_FRESH_ROOT:-1}" = 0 ]; then
  echo "package test: fresh roots left out (QUENLOW_FRESH_ROOT=0)"
elif ! command -v mmdebstrap >/dev/null || [ "$(id -u)" -ne 0 ]; then
  echo "package test: fresh roots left out: they need mmdebstrap and root"
else
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$suite" ] || fail "no Debian suite (VERSION_CODENAME) in /etc/os-release for the fresh roots"
  # Every sources file of the machine, one-line and deb822 alike, each a MIRROR of mmdebstrap's.
  listed=$(bash "$here/apt_sources.sh" /etc/apt) || fail "no apt sources for the fresh roots"
  mapfile -t sources <<<"$listed"
  echo "package test: the fresh roots' apt sources: ${sources[*]}"
  cache=$build/packaging/apt-cache
  mkdir -p "$cache"
  kinds=(cli)
  [ "$window" = 1 ] && kinds+=(gui)
  for kind in "${kinds[@]}"; do
    mmdebstrap --variant=apt --mode=root --quiet --skip=download/empty \
      --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && cp -a '$cache'/. \"\$1/var/cache/apt/archives/\"" \
      --customize-hook="bash '$here/fresh_root_check.sh' \"\$1\" $kind '$work/debs' '$here/../examples/demo'" \
      --customize-hook="cp -a \"\$1/var/cache/apt/archives/.\" '$cache/' && rm -f '$cache'/lock && rm -rf '$cache'/partial" \
      "$suite" "$work/fresh-$kind" "${sources[@]}" >"$work/mmdebstrap-$kind.log" 2>&1 ||
      { cat "$work/mmdebstrap-$kind.log" >&2; fail "the fresh root for $kind failed"; }
    grep '^fresh root' "$work/mmdebstrap-$kind.log" || true
    rm -rf "$work/fresh-$kind"
  done
fi
echo "package test passed"
