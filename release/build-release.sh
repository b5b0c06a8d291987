#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the release files from this checkout and prints their SHA-256 sums:
# build-release/Tolvarin and the .deb (the "release" preset); with musl-dev
# (and musl-dev:arm64 with the aarch64 cross-compiler) the static programs'
# tarballs for any Linux (the "static" and "static-aarch64" presets); and with
# the MinGW-w64 cross-compiler Tolvarin.exe, Show levels.exe and the .zip
# (the "win32" preset).
#
# Every time in them is SOURCE_DATE_EPOCH where it is set, else the release
# commit's (from git in a clone, from the release tarball's cmake/release-time
# without one), so that two checkouts of one commit, or the commit's tarball,
# give the same bytes at any path, umask, time zone or locale.
# cpack runs under umask 022: it writes the .deb's outer archive members with
# the modes of files it makes itself, whatever the install rules say.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

files=()
# pack PRESET FOLDER: configures, builds and packs one preset into its folder.
pack() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs" >/dev/null
  (cd "$2" && rm -f tolvarin_*.deb tolvarin-*.tar.gz tolvarin-*.zip && umask 022 && cpack >/dev/null)
}

pack release build-release
files+=(build-release/Tolvarin build-release/tolvarin_*.deb)

if [ -e /usr/lib/x86_64-linux-musl/rcrt1.o ]; then
  pack static build-static
  files+=(build-static/tolvarin-*-linux-x86_64.tar.gz)
else
  echo "build-release: no musl-dev; the x86-64 static tarball left out" >&2
fi
if [ -e /usr/lib/aarch64-linux-musl/rcrt1.o ] && command -v aarch64-linux-gnu-g++ >/dev/null; then
  pack static-aarch64 build-static-aarch64
  files+=(build-static-aarch64/tolvarin-*-linux-aarch64.tar.gz)
else
  echo "build-release: no musl-dev:arm64 or aarch64-linux-gnu-g++; the aarch64 static tarball left out" >&2
fi

if command -v i686-w64-mingw32-g++ >/dev/null; then
  pack win32 build-win32
  files+=(build-win32/Tolvarin.exe "build-win32/Show levels.exe" build-win32/tolvarin-*-win32.zip)
else
  echo "build-release: no i686-w64-mingw32-g++; the Windows programs and the .zip left out" >&2
fi
sha256sum "${files[@]}"
