#!/usr/bin/env bash
# Installs what the Windows builds need on Debian, only when something is missing: the MinGW-w64
# cross compilers (posix thread model), GoogleTest's source (compiled with them), and Wine to run the
# tests: wine64 for the 64-bit build, wine32 (an i386 package, so dpkg gets the i386 architecture
# first) for the 32-bit one; Xvfb, and Wine's own fonts, for the desktop program's windows;
# wixl and msitools for the installer, unzip for the test of the zip; ImageMagick's convert for the
# pictures of the windows; the locale sources (locales), from which a test makes the Japanese locale
# in which Wine takes the double-byte code page 932. Uses sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")"
source lib/on-error.sh

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Installing the Windows build tools needs root or sudo." >&2; exit 1; }
  sudo=(sudo)
fi

foreign=$(dpkg --print-foreign-architectures)
if [ "$(dpkg --print-architecture)" = amd64 ] && ! grep -qx i386 <<<"$foreign"; then
  echo "Adding the i386 architecture for wine32"
  "${sudo[@]}" dpkg --add-architecture i386
  "${sudo[@]}" apt-get update -qq
fi

bash ./install-deps.sh g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest \
  wine wine64 wine32:i386 xvfb xauth fonts-wine wixl msitools unzip imagemagick locales
