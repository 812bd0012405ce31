#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for a bounded time, all at once. Fails when a target finds a crash, a leak, a timeout or
# a difference from its model; prints the executions of each target.
# Usage: fuzz/run.sh [seconds per target (default 60)] [build folder (default build-fuzz)]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/on-error.sh
seconds=${1:-60}
build=${2:-build-fuzz}
targets=(text hpj paths)

# The preset fuzz (CMakePresets.json): clang 14, the fuzz targets and nothing else.
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

# New inputs go to a working corpus in the build folder; the seeds in fuzz/corpus are only read.
work="$build/fuzz-run"
rm -rf "$work"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  "$build/fuzz/fuzz_$target" "$work/$target/corpus" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$target/artifacts/" >"$work/$target/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/$target/log" | tail -n 1)
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$target/artifacts")" ]; then
    echo "fuzz_$target: FAILED (exit $status) after ${runs:-?} executions; log and input:" >&2
    tail -n 40 "$work/$target/log" >&2
    ls "$work/$target/artifacts" >&2
    failed=1
  else
    echo "fuzz_$target: ${runs:-?} executions in ${took:-?} s, no finding"
  fi
done
exit "$failed"
