#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds Tolvarin and runs the whole test suite: the native build, then the
# 32-bit Windows build under Wine when the cross-compiler and Wine are here.
#
# TOLVARIN_WERROR=ON builds with warnings as errors; TOLVARIN_REQUIRE_WINDOWS=1
# makes a missing Windows toolchain a failure instead of a skip (CI sets both).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
werror=${TOLVARIN_WERROR:-OFF}

cmake -B build -DTOLVARIN_WERROR="$werror"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
  cmake -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake \
    -DTOLVARIN_WERROR="$werror"
  cmake --build build-win32 -j "$jobs"
  ctest --test-dir build-win32 --output-on-failure -j "$jobs"
else
  echo "Windows leg skipped: no i686-w64-mingw32-g++ or wine; install them with:" \
    "dpkg --add-architecture i386 && apt-get update &&" \
    "apt-get install -y g++-mingw-w64-i686 wine wine32:i386"
  if [ "${TOLVARIN_REQUIRE_WINDOWS:-0}" = 1 ]; then
    exit 1
  fi
fi
