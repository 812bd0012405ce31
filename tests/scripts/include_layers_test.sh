#!/usr/bin/env bash
# The engine's includes run one way: repair and restore (engine/) over the project (engine/project/),
# the project over the file layer (engine/files/), the file layer over the text routines
# (engine/text/), those over the base (engine/base/: failures, objects kept per thread, large pages),
# and all of them over the text helpers of encoding/. A file may include its own layer and those
# below it, never one above, nor a program's headers (cli/, ui/); code under posix/ never includes
# code under win32/, nor the other way round.
# Usage: include_layers_test.sh <source folder>
set -euo pipefail
root=${1:?usage: include_layers_test.sh <source folder>}
cd "$root"

# The layer of a path under the source folder: higher includes lower; "" for none of the engine's.
layer() {
  case $1 in
    encoding/*) echo 0 ;;
    engine/base/*) echo 1 ;;
    engine/text/*) echo 2 ;;
    engine/files/*) echo 3 ;;
    engine/project/*) echo 4 ;;
    engine/*) echo 5 ;;
    *) echo "" ;;
  esac
}

checked=0
faults=0
while IFS= read -r file; do
  checked=$((checked + 1))
  from=$(layer "$file")
  while IFS= read -r included; do
    [ -n "$included" ] || continue
    to=$(layer "$included")
    if [ -z "$to" ]; then
      echo "$file includes $included, which is no header of the engine or of encoding/" >&2
      faults=$((faults + 1))
    elif [ "$to" -gt "$from" ]; then
      echo "$file includes $included, a layer above its own" >&2
      faults=$((faults + 1))
    fi
    case "$file:$included" in
      */posix/*:*/win32/* | */win32/*:*/posix/*)
        echo "$file includes $included, the other system's code" >&2
        faults=$((faults + 1)) ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find encoding engine -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$checked" -eq 0 ]; then
  echo "no sources found under $root/encoding and $root/engine" >&2
  exit 1
fi
if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) run against the layers" >&2
  exit 1
fi
echo "the includes of $checked files run one way"
