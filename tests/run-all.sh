#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds Tolvarin and runs the whole test suite through the presets: the
# native build (with the developer checks), then the 32-bit Windows build
# under Wine and the 64-bit ARM build under qemu-user, each where its
# cross-compiler and runner are installed.
#
# TOLVARIN_WERROR=ON builds with warnings as errors; TOLVARIN_REQUIRE_WINDOWS=1
# and TOLVARIN_REQUIRE_AARCH64=1 make a missing cross toolchain a failure
# instead of a skip (CI sets all three).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
werror=${TOLVARIN_WERROR:-OFF}

# Each leg is a preset of CMakePresets.json: configure, build, test.
leg() {
  cmake --preset "$1" -DTOLVARIN_WERROR="$werror"
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

leg native

# cross_leg NAME REQUIRED INSTALL COMMAND...: the NAME leg when every COMMAND
# is installed, else a line that says how to install them.
cross_leg() {
  local name=$1 required=$2 install=$3
  shift 3
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "The $name leg is skipped: no $tool; install it with: $install"
      [ "$required" = 1 ] && exit 1
      return 0
    fi
  done
  leg "$name"
}

cross_leg win32 "${TOLVARIN_REQUIRE_WINDOWS:-0}" \
  "dpkg --add-architecture i386 && apt-get update && apt-get install -y g++-mingw-w64-i686 wine wine32:i386" \
  i686-w64-mingw32-g++ wine
cross_leg aarch64 "${TOLVARIN_REQUIRE_AARCH64:-0}" \
  "apt-get install -y g++-aarch64-linux-gnu qemu-user" \
  aarch64-linux-gnu-g++ qemu-aarch64
