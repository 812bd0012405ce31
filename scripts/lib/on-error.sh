# shellcheck shell=bash
# Sourced by the project's bash scripts, after `set -euo pipefail`: a command whose failure ends the
# script says so on stderr before it ends, with the script, the line, the functions it was called
# through, the command and its status (and each status of a pipeline), so that no script ends
# without a word. Failures the script handles itself (`||`, `if`, `!`, or under `set +e`) say
# nothing. Command substitutions and functions end at their first failure, as the script does.
set -E
shopt -s inherit_errexit

quenlow_on_error() {
  local status=$1 command=$2 line=$3 statuses=$4 where i
  # Only where the failure ends the script (or its subshell): set +e blocks test statuses themselves.
  [[ $- == *e* ]] || return 0
  where="${BASH_SOURCE[1]:-$0}: line $line"
  for (( i = 1; i < ${#FUNCNAME[@]} - 1; i++ )); do
    where+=", in ${FUNCNAME[i]} (called from line ${BASH_LINENO[i]})"
  done
  local why="status $status"
  if (( status > 128 )) && kill -l "$((status - 128))" >/dev/null 2>&1; then
    why+=", SIG$(kill -l "$((status - 128))")"
  fi
  [[ $statuses == *' '* ]] && why+="; the pipeline's statuses: $statuses"
  [ "${BASH_SUBSHELL:-0}" = 0 ] || why+="; in a subshell"
  echo "$where: failed ($why): $command" >&2
}
trap 'quenlow_on_error "$?" "$BASH_COMMAND" "$LINENO" "${PIPESTATUS[*]}"' ERR
