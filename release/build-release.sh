#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the release files from this checkout and prints their SHA-256 sums:
# build-release/Tolvarin, the .deb and the .tar.gz (the "release" preset), and
# with the MinGW-w64 cross-compiler build-win32/Tolvarin.exe and the .zip (the
# "win32" preset).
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
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" >/dev/null
(cd build-release && rm -f tolvarin_*.deb tolvarin-*.tar.gz && umask 022 && cpack >/dev/null)
files+=(build-release/Tolvarin build-release/tolvarin_*.deb build-release/tolvarin-*.tar.gz)

if command -v i686-w64-mingw32-g++ >/dev/null; then
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "$jobs" >/dev/null
  (cd build-win32 && rm -f tolvarin-*.zip && umask 022 && cpack >/dev/null)
  files+=(build-win32/Tolvarin.exe build-win32/tolvarin-*-win32.zip)
else
  echo "build-release: no i686-w64-mingw32-g++; Tolvarin.exe and the .zip left out" >&2
fi
sha256sum "${files[@]}"
