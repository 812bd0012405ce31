#!/usr/bin/env bash
# Installs what is missing, builds Quenlow and starts it.
# Without a display (no X11 or Wayland session), it repairs a scratch copy of the example project
# with quenlow-cli instead, shows what changed and removes the copy.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/lib/on-error.sh
build=build

bash scripts/install-deps.sh
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build"

if [ -x "$build/ui/quenlow" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/ui/quenlow"
fi

if [ -x "$build/ui/quenlow" ]; then
  echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open."
  echo "quenlow-cli does the same repair from a terminal: $build/cli/quenlow-cli PROJECT.hpj"
else
  echo "The desktop program was not built; quenlow-cli does the same repair from a terminal."
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r examples/demo "$scratch/"
echo
echo "Repairing a scratch copy of the example project in $scratch/demo:"
echo "\$ quenlow-cli $scratch/demo/demo.hpj"
"$build/cli/quenlow-cli" "$scratch/demo/demo.hpj"
echo
echo "What changed in intro.rtf (its backup intro.rtk holds the original):"
diff --text -u "$scratch/demo/intro.rtk" "$scratch/demo/intro.rtf" || true
