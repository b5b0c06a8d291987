#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds Tolvarin and runs the whole test suite through the presets: the
# native build (with the developer checks), then the static x86-64 and
# 64-bit ARM programs against musl, the 32-bit Windows build under Wine and
# the 64-bit ARM glibc build under qemu-user, each where its tools are
# installed. It ends with what did not run: the tests that configure left
# out and the package that brings each, the cases skipped with their
# reasons, the legs not run, and whether the suite ran whole or in part.
#
# TOLVARIN_WERROR=ON builds with warnings as errors; TOLVARIN_REQUIRE_STATIC=1,
# TOLVARIN_REQUIRE_WINDOWS=1 and TOLVARIN_REQUIRE_AARCH64=1 make a leg whose
# tools are missing a failure instead of a leg not run (CI sets them all).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
werror=${TOLVARIN_WERROR:-OFF}
left_out=() skipped=() not_run=() ran=()

summary() {
  echo
  echo "== What ran =="
  local line
  for line in "${ran[@]}"; do echo "  $line"; done
  if [ ${#left_out[@]} -eq 0 ] && [ ${#skipped[@]} -eq 0 ] && [ ${#not_run[@]} -eq 0 ]; then
    echo "The whole suite ran."
    return
  fi
  [ ${#left_out[@]} -eq 0 ] || echo "Left out by configure:"
  for line in "${left_out[@]}"; do echo "  $line"; done
  [ ${#skipped[@]} -eq 0 ] || echo "Skipped cases:"
  for line in "${skipped[@]}"; do echo "  $line"; done
  [ ${#not_run[@]} -eq 0 ] || echo "Legs not run:"
  for line in "${not_run[@]}"; do echo "  $line"; done
  echo "The suite ran in part: ${#left_out[@]} test group(s) left out," \
    "${#skipped[@]} case(s) skipped, ${#not_run[@]} leg(s) not run."
}

# Each leg is a preset of CMakePresets.json: configure, build, test. What
# configure leaves out and what the tests skip is kept for the summary.
leg() {
  local name=$1 folder log line status=0
  folder=build-$name
  [ "$name" != native ] || folder=build
  mkdir -p "$folder"
  log=$folder/run-all.configure.log
  cmake --preset "$name" -DTOLVARIN_WERROR="$werror" 2>&1 | tee "$log"
  while IFS= read -r line; do
    left_out+=("$name: ${line#-- Tests left out: }")
  done < <(grep '^-- Tests left out: ' "$log")
  cmake --build --preset "$name" -j "$jobs"
  ctest --preset "$name" -j "$jobs" 2>&1 | tee "$folder/run-all.ctest.log" || status=$?
  # A skipped case says why on its first line of output, "skipped: ...".
  while IFS= read -r line; do
    skipped+=("$name: $line")
  done < <(awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
                /^skipped: / { sub(/^skipped: /, ""); print test ": " $0 }' \
             "$folder/Testing/Temporary/LastTest.log")
  ran+=("$name: $(grep -E 'tests passed, [0-9]+ tests failed' "$folder/run-all.ctest.log" || echo 'no tests')")
  if [ "$status" != 0 ]; then
    summary
    echo "FAILED: tests of the $name leg failed (see above)"
    exit "$status"
  fi
}

# other_leg NAME REQUIRED INSTALL NEED...: the NAME leg where every NEED, a
# command or an absolute path, is there; else it is not run, with the line
# that installs what it needs.
other_leg() {
  local name=$1 required=$2 install=$3 need
  shift 3
  for need in "$@"; do
    if { [ "${need#/}" != "$need" ] && [ ! -e "$need" ]; } ||
       { [ "${need#/}" = "$need" ] && ! command -v "$need" >/dev/null; }; then
      echo "The $name leg is not run: no $need; install it with: $install"
      not_run+=("$name: no $need; install with: $install")
      if [ "$required" = 1 ]; then
        summary
        exit 1
      fi
      return 0
    fi
  done
  leg "$name"
}

leg native
other_leg static "${TOLVARIN_REQUIRE_STATIC:-0}" "apt-get install -y musl-dev" \
  x86_64-linux-gnu-g++ /usr/lib/x86_64-linux-musl/rcrt1.o
other_leg static-aarch64 "${TOLVARIN_REQUIRE_STATIC:-0}" \
  "dpkg --add-architecture arm64 && apt-get update && apt-get install -y g++-aarch64-linux-gnu qemu-user musl-dev:arm64" \
  aarch64-linux-gnu-g++ qemu-aarch64 /usr/lib/aarch64-linux-musl/rcrt1.o
other_leg win32 "${TOLVARIN_REQUIRE_WINDOWS:-0}" \
  "dpkg --add-architecture i386 && apt-get update && apt-get install -y g++-mingw-w64-i686 wine wine32:i386" \
  i686-w64-mingw32-g++ wine
other_leg aarch64 "${TOLVARIN_REQUIRE_AARCH64:-0}" \
  "apt-get install -y g++-aarch64-linux-gnu qemu-user" \
  aarch64-linux-gnu-g++ qemu-aarch64
summary
