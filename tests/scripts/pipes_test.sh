#!/usr/bin/env bash
# The project's bash scripts run under `set -o pipefail`, where a pipe into a reader that may stop
# early (grep -q, grep -m, head) can fail although the reader found what it looked for: the reader
# ends, the writer dies of SIGPIPE, and the pipeline's status is the writer's. Under `!` or `if`
# that turns a match into its absence; in an assignment it ends the script. Such scripts read a
# command's output from a variable (<<<) or a file instead; this lists every pipe of that kind.
# Usage: pipes_test.sh SOURCE-FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/on-error.sh"
source_folder=$(cd "$1" && pwd)

# The scripts: every *.sh and .ci/run, but not what build folders and Git keep (in the tree: the
# tree itself may be in a folder named build-something).
scripts=$(find "$source_folder" -mindepth 1 \( -name 'build*' -o -name .git \) -prune -o -type f \
  \( -name '*.sh' -o -path "$source_folder/.ci/run" \) -print | sort)
# A pipe (not ||) into grep with -q or -m among its options, or into head; comments left out, and
# lines that say they mean it ("# on purpose: an early reader", as a test of the fault has).
pipe='(^|[^|])[|][[:space:]]*(grep([[:space:]]+-[[:alnum:]-]+)*[[:space:]]+-[[:alpha:]]*[qm]|head)([[:space:]]|$)'
found=0 checked=0
while IFS= read -r script; do
  grep -q 'pipefail' "$script" || continue
  checked=$((checked + 1))
  offenders=$(awk -v pipe="$pipe" '$0 ~ pipe && $0 !~ /^[[:space:]]*#/ && $0 !~ /# on purpose: an early reader$/ { print FNR ": " $0 }' "$script")
  if [ -n "$offenders" ]; then
    while IFS= read -r offender; do echo "${script#"$source_folder"/}:$offender"; done <<<"$offenders"
    found=1
  fi
done <<<"$scripts"
[ "$checked" -gt 0 ] || { echo "no script under pipefail found in $source_folder"; exit 1; }
[ "$found" = 0 ] && echo "pipes: none into an early reader in $checked scripts under pipefail"
exit "$found"
