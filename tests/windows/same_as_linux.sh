#!/bin/sh
# Runs the Linux build's quenlow-cli and the Windows build's quenlow-cli.exe (under Wine) on copies
# of the same project and fails unless both give the same exit status, the same stdout and stderr
# bytes and the same files afterwards, byte for byte: a repair, a second repair, --check, --list,
# --restore and --skip-clean, as text and as JSON Lines. The JSON is read with python3's parser
# (json_lines.py); its paths, which name each system's own copy of the project, are compared
# relative to the project folder, every other byte as it is.
# Usage: same_as_linux.sh LINUX-CLI WINDOWS-CLI.exe PROJECT-FOLDER PROJECT-FILE WINE-RUN...
set -u
linux=$1
windows=$2
source=$3
project=$4
shift 4  # the rest: the Wine wrapper and its arguments

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"
cp -R "$source/." "$work/linux/"
cp -R "$source/." "$work/windows/"

failed=0
step=0
here=$(cd "$(dirname "$0")" && pwd)
for args in "" "" "--check" "--list" "--check --quiet" "--json --check" "--json --list" "--json" \
    "--check --restore" "--restore --json" "--json --check" "--json --skip-clean" "--skip-clean" "--restore"; do
  step=$((step + 1))
  # Each run from inside its project folder, with the project named as the user names it there.
  (cd "$work/linux" && "$linux" $args "$project" >"$work/l.out" 2>"$work/l.err"; echo $? >"$work/l.status")
  (cd "$work/windows" && "$@" "$windows" $args "$project" >"$work/w.out" 2>"$work/w.err"; echo $? >"$work/w.status")
  case " $args " in
    *" --json "*)
      for side in l:linux w:windows; do
        if ! python3 "$here/json_lines.py" "$work/${side%%:*}.out" "${side#*:}" >"$work/${side%%:*}.json"; then
          echo "run $step (quenlow-cli $args $project): the ${side#*:} build's JSON Lines are not as promised"
          failed=1
        fi
        # The lines as written, their paths as the normalized ones.
        mv "$work/${side%%:*}.json" "$work/${side%%:*}.out"
      done
      ;;
  esac
  for part in status out err; do
    if ! cmp -s "$work/l.$part" "$work/w.$part"; then
      echo "run $step (quenlow-cli $args $project): the $part differs"
      diff -u "$work/l.$part" "$work/w.$part" | head -20
      failed=1
    fi
  done
  if [ "$step" = 1 ] && { [ "$(cat "$work/l.status")" != 0 ] || diff -rq "$source" "$work/linux" >/dev/null; }; then
    echo "run 1: the Linux build repaired nothing (status $(cat "$work/l.status")): nothing to compare"
    failed=1
  fi
  if ! diff -r "$work/linux" "$work/windows" >"$work/files.diff"; then
    echo "run $step (quenlow-cli $args $project): the files differ"
    head -20 "$work/files.diff"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "Linux and Windows builds agree byte for byte on $project ($step runs)"
exit "$failed"
