#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the release files from this checkout and prints their SHA-256 sums:
# build/Tolvarin, the .deb and the .tar.gz, and with the MinGW-w64
# cross-compiler build-win32/Tolvarin.exe and the .zip.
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
cmake -B build >/dev/null
cmake --build build -j "$jobs" >/dev/null
(cd build && rm -f tolvarin_*.deb tolvarin-*.tar.gz && umask 022 && cpack >/dev/null)
files+=(build/Tolvarin build/tolvarin_*.deb build/tolvarin-*.tar.gz)

if command -v i686-w64-mingw32-g++ >/dev/null; then
  cmake -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake >/dev/null
  cmake --build build-win32 -j "$jobs" >/dev/null
  (cd build-win32 && rm -f tolvarin-*.zip && umask 022 && cpack >/dev/null)
  files+=(build-win32/Tolvarin.exe build-win32/tolvarin-*-win32.zip)
else
  echo "build-release: no i686-w64-mingw32-g++; Tolvarin.exe and the .zip left out" >&2
fi
sha256sum "${files[@]}"
