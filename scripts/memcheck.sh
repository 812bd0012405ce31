#!/usr/bin/env bash
# Runs the engine tests of a build under valgrind's memcheck, as many at once as there are
# processors (memcheck runs a program on one thread); fails on any error or definite leak, and
# prints the log of each part that failed.
# The long tests that tests/costs.cmake names (it tells ctest to start them first) run each in a
# process of its own, started first, longest first; the others are split into one part per
# processor, which start as the long ones end. (Split round-robin with them, one part held all the
# long tests and ran for minutes after the others.)
# Usage: scripts/memcheck.sh [build folder (default build)]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/on-error.sh
build=${1:-build}
program=$build/tests/engine_tests
workers=$(nproc)

# The program's tests ("Suite." lines, then an indented line per test), as Suite.Test names.
tests=$("$program" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
long=()
while IFS= read -r name; do
  grep -qxF -- "$name" <<<"$tests" && long+=("$name")
done < <(sed -n 's/^set_tests_properties(\([^ ]*\) PROPERTIES COST \([0-9]*\)).*/\2 \1/p' tests/costs.cmake |
         sort -rn | cut -d' ' -f2)

# The parts, as GTEST_FILTER and GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX: each long test, then the rest.
filters=() shards=() indexes=()
for name in "${long[@]}"; do
  filters+=("$name") shards+=(1) indexes+=(0)
done
rest="*"
[ ${#long[@]} -gt 0 ] && rest="-$(IFS=:; echo "${long[*]}")"
for (( i = 0; i < workers; ++i )); do
  filters+=("$rest") shards+=("$workers") indexes+=("$i")
done

declare -A part_of=()
failed=0
# Waits for one part to end and reports it when it failed.
wait_one() {
  local pid status=0 part
  wait -n -p pid || status=$?
  part=${part_of[$pid]}
  unset "part_of[$pid]"
  if [ "$status" != 0 ]; then
    echo "memcheck: part $part (${filters[$part]}, shard ${indexes[$part]} of ${shards[$part]}) failed:" >&2
    cat "$build/memcheck-$part.log" >&2
    failed=1
  fi
}
for part in "${!filters[@]}"; do
  [ ${#part_of[@]} -lt "$workers" ] || wait_one
  GTEST_FILTER=${filters[$part]} GTEST_TOTAL_SHARDS=${shards[$part]} GTEST_SHARD_INDEX=${indexes[$part]} \
    valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --trace-children=no "$program" >"$build/memcheck-$part.log" 2>&1 &
  part_of[$!]=$part
done
while [ ${#part_of[@]} -gt 0 ]; do wait_one; done
[ "$failed" = 0 ] || exit 1

# Every test the program lists ran in one of the parts.
listed=$(grep -c . <<<"$tests")
ran=0
for part in "${!filters[@]}"; do
  count=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$build/memcheck-$part.log")
  ran=$(( ran + ${count:-0} ))
done
if [ "$ran" != "$listed" ]; then
  echo "memcheck: the parts ran $ran tests of the $listed that $program lists" >&2
  exit 1
fi
echo "memcheck: $ran tests in ${#filters[@]} parts (${#long[@]} long tests alone), no error"
