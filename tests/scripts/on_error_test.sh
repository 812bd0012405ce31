#!/usr/bin/env bash
# scripts/lib/on-error.sh, the report of the project's scripts: a small script per case sources it
# under `set -euo pipefail` and fails one way. A failure that ends the script must name the script,
# the line, the functions it went through, the command and the status, and leave the status as it
# was; a failure the script handles itself, or an exit of its own, says nothing.
# Usage: on_error_test.sh ON-ERROR-LIBRARY
set -euo pipefail
library=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source "$library"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check NAME STATUS REPORT LINE...: the script of LINEs (after its first two, set and source: from
# line 3 on) ends with STATUS, and its stderr holds REPORT (a fixed string; "" for no report at all).
failed=0
check() {
  local name=$1 expected=$2 report=$3 status=0 problem=
  shift 3
  { echo 'set -euo pipefail'; echo "source '$library'"; printf '%s\n' "$@"; } >"$work/case.sh"
  (cd "$work" && bash case.sh >"$work/out" 2>"$work/err") || status=$?
  if [ "$status" != "$expected" ]; then
    problem="status $status, not $expected"
  elif grep -q reached "$work/out"; then
    problem="the script went on after the failure"
  elif [ -z "$report" ] && grep -v "the script's own message" "$work/err" >"$work/reports"; then
    problem="a report where there should be none"
  elif [ -n "$report" ] && ! grep -qF -- "$report" "$work/err"; then
    problem="no report holding: $report"
  fi
  if [ -n "$problem" ]; then
    echo "$name: $problem; the script:"
    cat -n "$work/case.sh"
    echo "its stderr:"
    cat "$work/err"
    failed=1
  fi
  cases=$((cases + 1))
}
cases=0

# A pipe into head that finds nothing: the way a search for files ended scripts without a word.
first='sources=$(ls /nonexistent/*.sources 2>/dev/null | head -n 1)'  # on purpose: an early reader
check 'a command substitution in an assignment' 2 \
  "case.sh: line 3: failed (status 2): ${first/2>/2> }" "$first" 'echo reached'
check 'the pipeline inside it, with its statuses' 2 \
  "case.sh: line 3: failed (status 2; the pipeline's statuses: 2 0; in a subshell): head -n 1" "$first"
check 'a function, with the line it was called from' 1 \
  'case.sh: line 3, in step (called from line 5): failed (status 1): false' \
  'step() { false; }' ':' 'step' 'echo reached'
check 'functions within functions' 2 \
  'case.sh: line 3, in inner (called from line 4), in outer (called from line 6): failed (status 2): ls /nonexistent' \
  'inner() { ls /nonexistent; }' 'outer() { inner; echo reached; }' ':' 'outer'
check 'a pipeline' 3 \
  "case.sh: line 3: failed (status 3; the pipeline's statuses: 3 0): cat" \
  '(exit 3) | cat' 'echo reached'
check 'a substitution ends at its first failure' 1 \
  'case.sh: line 3: failed (status 1; in a subshell): false' \
  'x=$(false; echo reached)' 'echo "$x"'
check 'a program ended by a signal' 143 \
  "case.sh: line 3: failed (status 143, SIGTERM): sh -c 'kill -TERM \$\$'" \
  "sh -c 'kill -TERM \$\$'" 'echo reached'
check 'handled failures say nothing' 0 '' \
  'false || true' 'if ! false; then :; fi' 'x=$(false) || x=handled' \
  'set +e' 'false' 'status=$?' 'set -e' '[ "$status" = 1 ]'
check 'an exit of its own says nothing' 3 '' \
  "echo \"the script's own message\" >&2" 'exit 3'
[ "$failed" = 0 ] && echo "on-error: $cases scripts as expected"
exit "$failed"
