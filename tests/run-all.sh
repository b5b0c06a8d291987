#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds Tolvarin and runs the whole test suite: the workflow of every leg
# that cmake/legs.txt says the suite runs, each where its tools are
# installed. It ends with what did not run (the tests that configure left
# out and the package that brings each, the cases skipped with their
# reasons, the legs not run with their install lines), whether the suite ran
# whole or in part, and the slowest tests from CTest's own record.
#
# TOLVARIN_WERROR=ON builds with warnings as errors; TOLVARIN_REQUIRE_ALL_TESTS=ON
# makes a test left out, a skipped case and a leg that the table's ci column
# requires but that cannot run each a failure (CI sets both).
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/legs.sh

jobs=$(nproc 2>/dev/null || echo 2)
werror=${TOLVARIN_WERROR:-OFF}
require_all=${TOLVARIN_REQUIRE_ALL_TESTS:-OFF}
left_out=() skipped=() not_run=() ran=() folders=()

# The slowest tests of the legs that ran, from each build's CTest record of
# test times (Testing/Temporary/CTestCostData.txt: name, runs, seconds).
slowest() {
  local folder
  echo "Slowest tests:"
  for folder in "${folders[@]}"; do
    awk -v leg="${folder#build-}" 'NF == 3 && $2 > 0 { printf "%8.1f s  %s: %s\n", $3, leg, $1 }' \
      "$folder/Testing/Temporary/CTestCostData.txt" 2>/dev/null || true
  done | sort -rn | head -n 8
}

summary() {
  echo
  echo "== What ran =="
  local line
  for line in "${ran[@]}"; do echo "  $line"; done
  [ ${#folders[@]} -eq 0 ] || slowest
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

# One leg's workflow: configure, build, test. What configure leaves out and
# what the tests skip is kept for the summary.
run_leg() {
  local name=$1 folder log line status=0
  folder=$(leg_folder "$name")
  mkdir -p "$folder"
  log=$folder/run-all.configure.log
  cmake --preset "$name" -DTOLVARIN_WERROR="$werror" -DTOLVARIN_REQUIRE_ALL_TESTS="$require_all" \
    2>&1 | tee "$log"
  while IFS= read -r line; do
    left_out+=("$name: ${line#-- Tests left out: }")
  done < <(grep '^-- Tests left out: ' "$log")
  cmake --build --preset "$name" -j "$jobs"
  folders+=("$folder")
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

for name in $(legs_that suite); do
  missing=$(leg_missing "$name")
  if [ -z "$missing" ]; then
    run_leg "$name"
    continue
  fi
  install=$(leg_install_line "$name")
  echo "The $name leg is not run: no $missing; install with: $install"
  not_run+=("$name: no $missing; install with: $install")
  legs_row "$name"
  if [ "$require_all" = ON ] && [ "$row_ci" = required ]; then
    summary
    exit 1
  fi
done
summary
