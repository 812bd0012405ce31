#!/usr/bin/env bash
# Installs what building and testing Quenlow needs on Debian or Ubuntu, only when something is
# missing: the compiler, CMake, Ninja, GoogleTest, Google Benchmark, Qt 6, the JSON parser the tests
# read quenlow-cli's JSON Lines with (nlohmann-json, and python3 for the shell tests), clang-format 14
# for the format check (scripts/check-format.sh), and the Debian tools the package test uses
# (dpkg-dev, file, lintian, man-db, bash-completion). Extra package names given as arguments are
# installed too. Uses sudo when not run as root.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/on-error.sh"

packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev python3
          clang-format-14
          dpkg-dev file lintian man-db bash-completion
          qt6-base-dev fonts-dejavu-core fonts-liberation2 dosfstools fusefat
          # The package test also validates the desktop entry and the AppStream file, and installs
          # the packages into fresh Debian roots that mmdebstrap makes.
          appstream desktop-file-utils mmdebstrap
          "$@")
missing=()
for package in "${packages[@]}"; do
  # (dpkg-query fails for a package it has never heard of.)
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || status=
  if [ "$status" != 'install ok installed' ]; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root or sudo." >&2; exit 1; }
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
