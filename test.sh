#!/usr/bin/env bash
# Installs what is missing, builds Quenlow and runs the whole test suite.
# Usage: ./test.sh [build-folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")"
build=${1:-build}

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
