#!/usr/bin/env bash
# The format check: the C++ lines that a change adds or alters must be laid out as clang-format 14
# lays them out by the project's .clang-format. Only those lines are checked, not whole files: code
# written before the style file keeps its hand layout where the two differ, until a change touches it.
#
# The change is what lies between a base and the working tree (its commits and what is not yet
# committed). The base is the commit given as BASE; without one, the point where HEAD left main (the
# merge base with the branch main, or with origin/main where there is no main); and where HEAD is
# on main itself (CI on a fresh clone of main), the parent of its last commit: the change that
# landed last is checked. Where no base can be found (no main, a repository of one commit, a
# shallow clone), nothing is checked, and the check says so. It always says what it compared.
#
# Usage: scripts/check-format.sh [--fix] [BASE]
#   --fix lays the changed lines out in the working tree instead of failing on them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/on-error.sh
fix=0
if [ "${1:-}" = --fix ]; then
  fix=1
  shift
fi
base=${1:-}
clang_format=${CLANG_FORMAT:-clang-format-14}
clang_format_diff=${CLANG_FORMAT_DIFF:-clang-format-diff-14}
for tool in "$clang_format" "$clang_format_diff"; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-format: $tool is missing (Debian: apt-get install clang-format-14)" >&2
    exit 1
  fi
done

if [ -n "$base" ]; then
  what="$base, as given"
  base=$(git rev-parse --verify "$base^{commit}")
else
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref") || base=
      what="where HEAD left $ref"
      break
    fi
  done
  if [ -n "$base" ] && [ "$base" = "$(git rev-parse HEAD)" ]; then
    if base=$(git rev-parse -q --verify 'HEAD^1^{commit}'); then
      what="the parent of HEAD, which is on main: the lines its last commit changed"
    else
      base=
    fi
  fi
  if [ -z "$base" ]; then
    echo "check-format: no base to compare with (no main or origin/main with a commit before HEAD):" \
      "nothing is checked"
    exit 0
  fi
fi
echo "check-format: the C++ lines changed since $(git rev-parse --short "$base") ($what)"

# The lines changed, files moved or renamed followed (a moved file's lines are not changed ones).
changes=$(git diff -U0 -M --no-color --no-ext-diff "$base" -- '*.cpp' '*.h')
if [ -z "$changes" ]; then
  echo "check-format: no C++ line changed"
  exit 0
fi
if [ "$fix" = 1 ]; then
  "$clang_format_diff" -p1 -i -binary "$clang_format" <<<"$changes"
  exit 0
fi
diff=$("$clang_format_diff" -p1 -binary "$clang_format" <<<"$changes")
if [ -n "$diff" ]; then
  echo "check-format: these changed lines are laid out otherwise than clang-format lays them out" \
    "(scripts/check-format.sh --fix lays them out):" >&2
  echo "$diff" >&2
  exit 1
fi
echo "check-format: every changed line is laid out as clang-format lays it out"
