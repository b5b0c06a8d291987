#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds Tolvarin and runs the whole test suite: the native build, then the
# 32-bit Windows build under Wine and the 64-bit ARM build under qemu-user,
# each where its cross-compiler and runner are installed.
#
# TOLVARIN_WERROR=ON builds with warnings as errors; TOLVARIN_REQUIRE_WINDOWS=1
# and TOLVARIN_REQUIRE_AARCH64=1 make a missing cross toolchain a failure
# instead of a skip (CI sets all three).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
werror=${TOLVARIN_WERROR:-OFF}

cmake -B build -DTOLVARIN_WERROR="$werror" -DTOLVARIN_DEVELOPER_CHECKS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# cross_leg NAME TOOLCHAIN REQUIRED INSTALL COMMAND...: builds and tests in
# build-NAME when every COMMAND is installed, else says how to install them.
cross_leg() {
  local name=$1 toolchain=$2 required=$3 install=$4
  shift 4
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "The $name leg is skipped: no $tool; install it with: $install"
      [ "$required" = 1 ] && exit 1
      return 0
    fi
  done
  cmake -B "build-$name" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$toolchain.cmake" \
    -DTOLVARIN_WERROR="$werror"
  cmake --build "build-$name" -j "$jobs"
  ctest --test-dir "build-$name" --output-on-failure -j "$jobs"
}

cross_leg win32 i686-w64-mingw32 "${TOLVARIN_REQUIRE_WINDOWS:-0}" \
  "dpkg --add-architecture i386 && apt-get update && apt-get install -y g++-mingw-w64-i686 wine wine32:i386" \
  i686-w64-mingw32-g++ wine
cross_leg aarch64 aarch64-linux-gnu "${TOLVARIN_REQUIRE_AARCH64:-0}" \
  "apt-get install -y g++-aarch64-linux-gnu qemu-user" \
  aarch64-linux-gnu-g++ qemu-aarch64
