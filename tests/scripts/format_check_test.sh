#!/usr/bin/env bash
# scripts/check-format.sh, in a small Git repository of its own with the project's .clang-format:
# which lines it checks (those a change touches, never the hand layout of older lines, nor of a
# file moved), the base it takes (the point where a branch left main, the last commit on main and on
# a fresh clone of it, none in a repository of one commit), and --fix.
# Usage: format_check_test.sh SOURCE-FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/on-error.sh"
source_folder=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org GIT_COMMITTER_NAME=test \
  GIT_COMMITTER_EMAIL=test@example.org GIT_CONFIG_NOSYSTEM=1 HOME=$work

repo=$work/repo
mkdir -p "$repo/scripts/lib"
cp "$source_folder/scripts/check-format.sh" "$repo/scripts/"
cp "$source_folder/scripts/lib/on-error.sh" "$repo/scripts/lib/"
cp "$source_folder/.clang-format" "$repo/"
# An older line that clang-format would lay out otherwise.
printf 'int  legacy =  1;\n' >"$repo/a.cpp"
git -C "$repo" init -q -b main
git -C "$repo" add -A
git -C "$repo" commit -q -m one

failed=0
# expect NAME STATUS TEXT [FOLDER]: the check run in FOLDER (default: the repository) ends with
# STATUS, and its output holds TEXT.
expect() {
  local name=$1 expected=$2 text=$3 folder=${4:-$repo} status=0
  bash "$folder/scripts/check-format.sh" >"$work/out" 2>&1 || status=$?
  if [ "$status" != "$expected" ] || ! grep -qF -- "$text" "$work/out"; then
    echo "$name: status $status (expected $expected), output (expected to hold \"$text\"):"
    cat "$work/out"
    failed=1
  fi
}
commit() { git -C "$repo" add -A && git -C "$repo" commit -q -m "$1"; }

expect "one commit: no base" 0 "nothing is checked"

printf 'int second = 2;\n' >>"$repo/a.cpp"
commit two
expect "main's last commit, laid out" 0 "the lines its last commit changed"

git -C "$repo" checkout -q -b branch
printf 'int f(int a) { return a; }\n' >"$repo/b.cpp"
printf 'echo   not  C++\n' >"$repo/c.sh"
commit "a branch, laid out"
expect "a branch: only its own lines" 0 "where HEAD left main"
mkdir "$repo/src"
git -C "$repo" mv a.cpp src/a.cpp
commit "a file moved"
expect "a moved file's older lines" 0 "every changed line is laid out"

printf 'int  g( int a ){return a;}\n' >>"$repo/b.cpp"
expect "a line not yet committed" 1 "+int g(int a) { return a; }"
commit "a branch, not laid out"
expect "a committed line" 1 "+int g(int a) { return a; }"

bash "$repo/scripts/check-format.sh" --fix >"$work/out" 2>&1
expect "after --fix" 0 "every changed line is laid out"
if ! grep -qxF 'int g(int a) { return a; }' "$repo/b.cpp" || ! grep -qxF 'int  legacy =  1;' "$repo/src/a.cpp"; then
  echo "--fix: the changed line not laid out, or an older one changed:"
  cat "$repo/b.cpp" "$repo/src/a.cpp"
  failed=1
fi
git -C "$repo" checkout -q -- .

# Landed on main: the check of main, and of a fresh clone of it, fails on the last commit.
git -C "$repo" checkout -q main
git -C "$repo" merge -q --ff-only branch
expect "main, after the landing" 1 "+int g(int a) { return a; }"
git clone -q "$repo" "$work/clone"
expect "a fresh clone of main" 1 "+int g(int a) { return a; }" "$work/clone"

[ "$failed" = 0 ] && echo "check-format: every case as expected"
exit "$failed"
