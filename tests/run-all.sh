#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds Tolvarin and runs the whole test suite: configures, builds and
# tests every leg that cmake/legs.txt says the suite runs, each where its
# tools are installed. The legs need nothing of each other, so they run side
# by side, each one's output in its folder's run-all.log (and the
# configure, build and ctest logs beside it); a line says when each ends.
# It ends with what did not run (the tests that
# configure left out and the package that brings each, the tests that CTest
# lists as not run with the reason each printed, the legs not run with their
# install lines), the slowest tests (skipped ones too), and whether the
# suite ran whole, in part, or failed: for each leg whose configure, build
# or tests failed the summary names the step, its first error and its log,
# and for the first failing test of each leg the lines of its output that
# say what it expected and what it got, and the script that defines them.
# It fails too where no leg runs (the table names none for
# the suite, or none has its tools here) and where it cannot write its build
# folders in the checkout.
#
#   bash tests/run-all.sh [--install] [--partial]
#
# --install first installs the packages of the table that are not installed
# (.ci/install-packages.sh, run directly as root, else through sudo), so
# that every leg and every test can run: on a fresh Debian 12 it is the one
# command that sets up and runs the whole suite. A run that leaves out a
# test group, skips a case or cannot run a leg ends with status 1 and, last,
# the command that installs the rest; with --partial such a run ends with 0
# where all that ran passed.
#
# TOLVARIN_WERROR=ON builds with warnings as errors; TOLVARIN_REQUIRE_ALL_TESTS=ON
# makes a test left out, a test not run and a leg that the table's ci column
# requires but that cannot run each a failure (CI sets both). TOLVARIN_JOBS
# is the number of processors that the legs share (all of them, else).
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/legs.sh

install=no partial=no
for argument in "$@"; do
  case $argument in
    --install) install=yes ;;
    --partial) partial=yes ;;
    -h | --help)
      echo "usage: bash tests/run-all.sh [--install] [--partial]"
      echo "  --install  first install what the legs need and lack (as root, or through sudo)"
      echo "  --partial  end with 0 where what ran passed, though some of the suite did not run"
      exit 0 ;;
    *)
      echo "run-all: unknown argument $argument (usage: bash tests/run-all.sh [--install] [--partial])"
      exit 2 ;;
  esac
done
# What installs the rest, for the last line of a run that left some out.
install_command="bash tests/run-all.sh --install"
installer=.ci/install-packages.sh

# Each leg builds in a folder of the checkout (the presets' binaryDir).
if [ ! -w . ]; then
  echo "run-all: cannot write the build folders in $PWD (owned by $(stat -c %U .)," \
    "run as $(id -un)): run it as that user, or on a copy of the checkout of your own"
  echo "The suite did not run."
  exit 1
fi

# The legs run side by side, so each takes its share of the processors
# (TOLVARIN_JOBS, else all of them), twice over: most of a leg's tests wait
# on a browser, Wine or qemu more than they compute.
cores=${TOLVARIN_JOBS:-$(nproc 2>/dev/null || echo 2)}
leg_count=$(legs_that suite | wc -l)
jobs=$((2 * cores / (leg_count > 0 ? leg_count : 1)))
[ "$jobs" -ge 2 ] || jobs=2
werror=${TOLVARIN_WERROR:-OFF}
require_all=${TOLVARIN_REQUIRE_ALL_TESTS:-OFF}
left_out=() skipped=() not_run=() ran=() folders=() failures=() first_failures=()
failed="" failure=""

# install_missing: the packages of the table that are not installed, put in
# by the installer: as root directly, else through sudo (the list is made
# as this user, whose PATH the suite runs with, and root installs just it).
install_missing() {
  local missing status=0
  missing=$(bash "$installer" --missing) || { echo "run-all: $installer --missing failed"; return 1; }
  if [ -z "$missing" ]; then
    echo "run-all: every package that the legs need is installed"
    return 0
  fi
  echo "run-all: installing what the legs need:" $missing
  if [ "$(id -u)" = 0 ]; then
    bash "$installer" $missing || status=$?
  elif command -v sudo >/dev/null 2>&1; then
    sudo bash "$installer" $missing || status=$?
  else
    echo "run-all: --install needs root or sudo; as root: bash $installer" $missing
    return 1
  fi
  [ "$status" = 0 ] || echo "run-all: the install failed with status $status"
  return "$status"
}

# The slowest tests of the legs that ran, skipped and failed ones included,
# from the times that ctest printed for each (CTest's own record of costs
# leaves out the skipped ones).
slowest() {
  local folder
  echo "Slowest tests:"
  for folder in "${folders[@]}"; do
    awk -v leg="${folder#build-}" '
      / Test +#[0-9]+: / && $NF == "sec" {
        for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) { name = $(i + 1); break }
        outcome = $(NF - 2); sub(/^.*\*\*\*/, "", outcome); gsub(/[()]/, "", outcome)
        note = outcome == "Passed" ? "" : " (" tolower(outcome) ")"
        printf "%8.1f s  %s: %s%s\n", $(NF - 1), leg, name, note
      }' "$folder/run-all.ctest.log" 2>/dev/null || true
  # sed, not head, reads all that sort writes: head's early exit would end
  # sort with SIGPIPE, and the script with it (pipefail).
  done | sort -rn | sed -n 1,8p
}

summary() {
  echo
  echo "== What ran =="
  local line
  for line in "${ran[@]}"; do echo "  $line"; done
  [ ${#folders[@]} -eq 0 ] || slowest
  [ ${#left_out[@]} -eq 0 ] || echo "Left out by configure:"
  for line in "${left_out[@]}"; do echo "  $line"; done
  [ ${#skipped[@]} -eq 0 ] || echo "Skipped cases:"
  for line in "${skipped[@]}"; do echo "  $line"; done
  [ ${#not_run[@]} -eq 0 ] || echo "Legs not run:"
  for line in "${not_run[@]}"; do echo "  $line"; done
  if [ ${#failures[@]} -gt 0 ]; then
    for line in "${first_failures[@]}"; do echo "$line"; done
    for line in "${failures[@]}"; do echo "FAILED: $line"; done
    echo "The suite did not pass: ${#failures[@]} leg(s) failed, ${#not_run[@]} leg(s) not run."
  elif [ ${#folders[@]} -eq 0 ]; then
    echo "The suite did not run: no leg could run here."
  elif ! ran_in_part; then
    echo "The whole suite ran."
  else
    echo "The suite ran in part: ${#left_out[@]} test group(s) left out," \
      "${#skipped[@]} case(s) skipped, ${#not_run[@]} leg(s) not run."
  fi
  if ran_in_part || [ ${#folders[@]} -eq 0 ]; then
    echo "To install what the rest needs and run every leg: $install_command"
  fi
}

# Whether some of the suite did not run: a test group left out, a case
# skipped, a leg not run.
ran_in_part() {
  [ ${#left_out[@]} -gt 0 ] || [ ${#skipped[@]} -gt 0 ] || [ ${#not_run[@]} -gt 0 ]
}

# The first error in a configure or build log, on one line: CMake's message
# (up to its first empty line), else the compiler's or make's first error.
first_error() {
  awk '/^CMake Error/ { taking = 1; text = $0; next }
       taking && (/^$/ || /^Call Stack/) { if (text ~ /:$/) next; print text; exit }
       taking { sub(/^ +/, ""); text = text " " $0; next }
       / error: |^make.*\*\*\* |^ninja: error/ { print; exit }
       END { if (taking) print text }' "$1" | head -c 600
}

# The tests that ctest's log (its first argument) lists under "The following
# tests did not run:", as "NAME: REASON", the reason taken from the test's
# "skipped: " line in CTest's LastTest.log (the second), if it printed one.
not_run_tests() {
  awk 'FILENAME == ARGV[1] && /^[0-9]+\/[0-9]+ Test: / { test = $3 }
       FILENAME == ARGV[1] && /^skipped: / && !(test in why) { sub(/^skipped: /, ""); why[test] = $0 }
       FILENAME == ARGV[2] && /^The following tests did not run:$/ { taking = 1; next }
       FILENAME == ARGV[2] && taking && /^\t *[0-9]+ - .* \([A-Za-z ]+\)$/ {
         name = $3; kind = $0; sub(/^.* \(/, "", kind); sub(/\)$/, "", kind)
         reason = name in why ? why[name] : tolower(kind) ", with no reason printed"
         print name ": " reason; next }
       FILENAME == ARGV[2] && taking { taking = 0 }' \
    "$( [ -f "$2" ] && echo "$2" || echo /dev/null)" "$1"
}

# first_failure LOG FOLDER: for the first test that ctest's log lists as
# failed, its name, the script it runs and where CMake added it (from the
# folder's CTestTestfile.cmake files), and the lines of its output from its
# first that tells of a failure (FAIL, Failure, differs, expected), where
# the expected and actual lines are (else its last lines), from LastTest.log.
first_failure() {
  local test script where
  test=$(awk '/tests FAILED:$/ { taking = 1; next } taking && $2 == "-" { print $3; exit }' "$1")
  [ -n "$test" ] || return 0
  # The test's add_test line: its first argument in the sources, not in a
  # build folder (the script that holds what it expects); the next line's
  # backtrace: where it was added.
  IFS=$'\t' read -r script where < <(find "$2" -name CTestTestfile.cmake -exec cat {} + 2>/dev/null | awk \
    -v test="[=[$test]=]" -v sources="$PWD/" '
      index($0, "add_test(" test " ") == 1 {
        n = split($0, quoted, "\"")
        for (i = 2; i <= n; i += 2)
          if (index(quoted[i], sources) == 1 && index(quoted[i], sources "build") != 1) {
            script = substr(quoted[i], length(sources) + 1); break }
        # None there (a test program of the build): the command itself.
        if (script == "") {
          script = quoted[2]
          if (index(script, sources) == 1) script = substr(script, length(sources) + 1) }
        taking = 1; next }
      taking && /_BACKTRACE_TRIPLES/ {
        sub(/.*_BACKTRACE_TRIPLES "/, ""); sub(/"\)$/, "")
        n = split($0, triple, ";")
        for (i = 1; i + 2 <= n && count < 2; i += 3)
          if (triple[i + 1] != "0" && triple[i + 2] != "include") {
            file = triple[i]; if (index(file, sources) == 1) file = substr(file, length(sources) + 1)
            where = where (count++ ? "," : "") file ":" triple[i + 1] }
        print (script == "" ? "-" : script) "\t" where; exit }') || true
  echo "The first failing test of the $name leg: $test (runs ${script:--}; added at ${where//,/, from })"
  awk -v test="$test" '
    $2 == "Test:" && $3 == test { found = 1; next }
    found && !inside && /^Output:$/ { getline; inside = 1; next }
    inside && /^<end of output>$/ { exit }
    inside { lines[++n] = $0 }
    END {
      for (start = 1; start <= n; start++) if (lines[start] ~ /FAIL|Failure|differs|[Ee]xpected/) break
      if (start > n) start = n > 16 ? n - 15 : 1
      for (i = start; i <= n && i < start + 16; i++) print "  " substr(lines[i], 1, 300)
    }' "$2/Testing/Temporary/LastTest.log" 2>/dev/null || true
}

# One leg: configure, build, test. What configure leaves out and
# what the tests skip is kept for the summary; a step that fails sets failed
# and failure, and ends the leg.
run_leg() {
  local name=$1 folder log line status=0
  folder=$(leg_folder "$name")
  mkdir -p "$folder"
  log=$folder/run-all.configure.log
  cmake --preset "$name" -DTOLVARIN_WERROR="$werror" -DTOLVARIN_REQUIRE_ALL_TESTS="$require_all" \
    2>&1 | tee "$log" || status=$?
  while IFS= read -r line; do
    left_out+=("$name: ${line#-- Tests left out: }")
  done < <(grep '^-- Tests left out: ' "$log")
  if [ "$status" != 0 ]; then
    ran+=("$name: configure failed")
    failed=$name failure="configure failed: $(first_error "$log") (log: $log)"
    return "$status"
  fi
  log=$folder/run-all.build.log
  cmake --build --preset "$name" -j "$jobs" 2>&1 | tee "$log" || status=$?
  if [ "$status" != 0 ]; then
    ran+=("$name: the build failed")
    failed=$name failure="the build failed: $(first_error "$log") (log: $log)"
    return "$status"
  fi
  folders+=("$folder")
  log=$folder/run-all.ctest.log
  ctest --preset "$name" -j "$jobs" --no-tests=error 2>&1 | tee "$log" || status=$?
  # The tests that CTest lists as not run (skipped or disabled), each with
  # the reason that it printed first ("skipped: ..."), where it printed one.
  while IFS= read -r line; do
    skipped+=("$name: $line")
  done < <(not_run_tests "$log" "$folder/Testing/Temporary/LastTest.log")
  ran+=("$name: $(grep -E 'tests passed, [0-9]+ tests failed' "$log" || echo 'no tests')")
  if [ "$status" = 0 ] && [ "$require_all" = ON ] && [ ${#skipped[@]} -gt 0 ]; then
    failed=$name
    failure="TOLVARIN_REQUIRE_ALL_TESTS is on, and tests did not run: ${skipped[*]}"
    return 1
  fi
  if [ "$status" != 0 ]; then
    first_failures+=("$(first_failure "$log" "$folder")")
    failed=$name
    failure="tests failed: $(awk '/tests FAILED:$/ { taking = 1; next }
      taking && $2 == "-" && ++count <= 8 { printf "%s%s", sep, $3; sep = ", " }
      END { if (count > 8) printf " and %d more", count - 8 }' "$log") (log: $log)"
    return "$status"
  fi
}

# run_leg_apart LEG: run_leg in a subshell of its own, its output in
# the leg's run-all.log; what it kept for the summary, and its status, in
# run-all.state there, as lines for the script to source.
run_leg_apart() {
  local name=$1 folder status=0 line
  folder=$(leg_folder "$name")
  mkdir -p "$folder"
  left_out=() skipped=() ran=() folders=() first_failures=() failed="" failure=""
  run_leg "$name" >"$folder/run-all.log" 2>&1 || status=$?
  {
    for line in "${left_out[@]}"; do printf 'left_out+=(%q)\n' "$line"; done
    for line in "${skipped[@]}"; do printf 'skipped+=(%q)\n' "$line"; done
    for line in "${ran[@]}"; do printf 'ran+=(%q)\n' "$line"; done
    for line in "${folders[@]}"; do printf 'folders+=(%q)\n' "$line"; done
    for line in "${first_failures[@]}"; do printf 'first_failures+=(%q)\n' "$line"; done
    [ -z "$failed" ] || printf 'failures+=(%q)\n' "the $failed leg: $failure"
    printf 'leg_status=%d\n' "$status"
  } >"$folder/run-all.state"
}

if [ "$install" = yes ]; then
  install_missing || { echo "The suite did not run: the install failed."; exit 1; }
fi
exit_status=0
suite_legs=$(legs_that suite)
if [ -z "$suite_legs" ]; then
  echo "run-all: $legs_table names no leg whose runs column holds \"suite\": nothing to run"
  echo "The suite did not run."
  exit 1
fi
started=() pids=()
for name in $suite_legs; do
  missing=$(leg_missing "$name")
  if [ -z "$missing" ]; then
    rm -f "$(leg_folder "$name")/run-all.state"
    run_leg_apart "$name" &
    started+=("$name") pids+=($!)
    echo "The $name leg started (its output: $(leg_folder "$name")/run-all.log)"
    continue
  fi
  install=$(leg_install_line "$name")
  echo "The $name leg is not run: no $missing; install with: $install"
  not_run+=("$name: no $missing; install with: $install")
  legs_row "$name"
  if [ "$require_all" = ON ] && [ "$row_ci" = required ]; then
    failures+=("the $name leg: TOLVARIN_REQUIRE_ALL_TESTS is on, and it cannot run: no $missing")
    exit_status=1
  fi
done
# Each leg's results in the table's order, whatever order they end in.
for i in "${!started[@]}"; do
  name=${started[$i]}
  wait "${pids[$i]}" || true
  state=$(leg_folder "$name")/run-all.state
  leg_status=1 failures_before=${#first_failures[@]}
  if [ -f "$state" ]; then
    before=${#ran[@]}
    source "$state"
    echo "The $name leg ended: ${ran[*]:$before}"
  else
    failures+=("the $name leg: it ended before it said how it went (log: $(leg_folder "$name")/run-all.log)")
    echo "The $name leg ended without its state"
  fi
  if [ "$leg_status" != 0 ]; then
    exit_status=$leg_status
    # A failed test is shown in the summary (its first failure); what
    # failed before the tests is at the end of the leg's log.
    if [ ${#first_failures[@]} = "$failures_before" ]; then
      echo "The end of $(leg_folder "$name")/run-all.log:"
      tail -n 30 "$(leg_folder "$name")/run-all.log" | sed 's/^/  /'
    fi
  fi
done
[ ${#failures[@]} -eq 0 ] || [ "$exit_status" != 0 ] || exit_status=1
[ ${#folders[@]} -gt 0 ] || exit_status=1
# A run in part passes only when asked for one.
if [ "$exit_status" = 0 ] && [ "$partial" = no ] && ran_in_part; then
  exit_status=1
fi
summary
exit "$exit_status"
