#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs tests/run-all.sh on a project of its own, case by case, and checks
what it says and its exit status: that it claims a whole run only when
every leg of the table ran and every test passed, that a leg that fails
leaves the others (which run beside it) to end and be counted, counts as skipped each
test that CTest lists as not run (whether or not it printed "skipped:"),
fails where the table names no leg to run or no leg can run, and, with
TOLVARIN_REQUIRE_ALL_TESTS, where a required leg or a test did not run;
that a run in part fails, saying last how to install the rest, unless
--partial is given; and that --install puts in, as root or through sudo,
what the installer says is missing, and then runs the leg that needed it;
and that after a failure it shows the first failing test's lines that tell
of it, with the script that the test runs.

The project is a copy of run-all.sh and cmake/legs.sh beside a table, a
CMakePresets.json and a CMakeLists.txt made here, whose legs are presets of
a few tests each: one that passes, one that skips saying why, one that skips
saying nothing, one that is disabled, one that fails. Its installer is a
stand-in that "installs" a tool into a folder on PATH and logs each call,
and a stand-in sudo first on PATH logs that it was used.

    check_run_all.py --source-dir . --case no_leg_in_the_table
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True

# The tests each leg's preset gets.
LEG_TESTS = {
    "whole": ["passes"],
    "skips": ["passes", "skips_saying_why", "skips_silently", "disabled"],
    "fails": ["passes", "fails"],
}

PROJECT = r"""# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.20)
project(run_all_check NONE)
enable_testing()
set(TESTS "" CACHE STRING "")
set(TOLVARIN_WERROR "" CACHE STRING "")
set(TOLVARIN_REQUIRE_ALL_TESTS "" CACHE STRING "")
foreach(test IN LISTS TESTS)
  if(test STREQUAL "passes")
    add_test(NAME passes COMMAND ${CMAKE_COMMAND} -E echo fine)
  elseif(test STREQUAL "skips_saying_why")
    add_test(NAME skips_saying_why COMMAND sh -c "echo 'skipped: no such tool here'; exit 77")
    set_tests_properties(skips_saying_why PROPERTIES SKIP_RETURN_CODE 77)
  elseif(test STREQUAL "skips_silently")
    add_test(NAME skips_silently COMMAND sh -c "exit 77")
    set_tests_properties(skips_silently PROPERTIES SKIP_RETURN_CODE 77)
  elseif(test STREQUAL "disabled")
    add_test(NAME disabled COMMAND ${CMAKE_COMMAND} -E echo never)
    set_tests_properties(disabled PROPERTIES DISABLED TRUE)
  elseif(test STREQUAL "fails")
    add_test(NAME fails COMMAND sh ${CMAKE_SOURCE_DIR}/tests/fails.sh)
  endif()
endforeach()
"""

# The failing test: a line before it tells of the failure, then the
# failure with its expected and actual lines.
FAILS = r"""echo "getting ready to compare"
echo "FAIL fails: the output differs at line 2"
echo "  expected: 'Med'"
echo "  actual:   'Mid'"
exit 1
"""

ROW = "{leg} | {runs} | {ci} | {needs} | {packages} | -\n"

# The installer's stand-in: --missing names the tool's package until it is
# installed; installing a package that it names puts the tool in place.
# Each call goes to the log, as root or not.
INSTALLER = r"""#!/bin/bash
# SPDX-License-Identifier: MIT
set -eu
if [ "${1:-}" = --missing ]; then
  [ -x "$RUN_ALL_TOOLS/tolvarin-made-up-tool" ] || echo made-up-tool
  exit 0
fi
echo "install as $(id -u): $*" >>"$RUN_ALL_LOG"
for package in "$@"; do
  [ "$package" = made-up-tool ] || { echo "no package $package"; exit 100; }
  printf '#!/bin/sh\nexit 0\n' >"$RUN_ALL_TOOLS/tolvarin-made-up-tool"
  chmod +x "$RUN_ALL_TOOLS/tolvarin-made-up-tool"
done
"""

# sudo's stand-in: logs that it was asked, then runs the command as is.
SUDO = r"""#!/bin/sh
echo "sudo: $*" >>"$RUN_ALL_LOG"
exec "$@"
"""


def presets():
    names = list(LEG_TESTS)
    return {
        "version": 3,
        "configurePresets": [
            {"name": leg, "binaryDir": "${sourceDir}/build-" + leg,
             "cacheVariables": {"TESTS": ";".join(tests)}}
            for leg, tests in LEG_TESTS.items()],
        "buildPresets": [{"name": leg, "configurePreset": leg} for leg in names],
        "testPresets": [{"name": leg, "configurePreset": leg} for leg in names],
    }


# Each case: the table's rows as (leg, runs, ci, needs[, packages]), the
# arguments and the environment, the status run-all must end with, the lines
# it must print and those it must not, its last line where that is fixed,
# and the lines of the installer's and sudo's log (as root, no sudo line).
LAST_LINE = "To install what the rest needs and run every leg: bash tests/run-all.sh --install"
CASES = {
    "no_leg_in_the_table": dict(
        rows=[("whole", "extra", "required", "cmake")],
        status="failure", said=["names no leg", "The suite did not run."],
        not_said=["The whole suite ran."]),
    "whole_run": dict(
        rows=[("whole", "suite", "required", "cmake")],
        status=0, said=["The whole suite ran."], not_said=["skipped"]),
    "skips_from_ctest_own_count": dict(
        rows=[("whole", "suite", "required", "cmake"), ("skips", "suite", "required", "cmake")],
        args=["--partial"], status=0,
        said=["skips: skips_saying_why: no such tool here",
              "skips: skips_silently: skipped, with no reason printed",
              "skips: disabled: disabled, with no reason printed",
              "0 test group(s) left out, 3 case(s) skipped, 0 leg(s) not run."],
        not_said=["The whole suite ran."]),
    "leg_left_out": dict(
        rows=[("whole", "suite", "optional", "cmake"),
              ("skips", "suite", "optional", "/nonexistent/tool")],
        args=["--partial"],
        status=0, said=["Legs not run:", "skips: no /nonexistent/tool; install with:",
                        "0 case(s) skipped, 1 leg(s) not run."],
        not_said=["The whole suite ran."], last=LAST_LINE),
    "leg_left_out_fails_unless_partial": dict(
        rows=[("whole", "suite", "optional", "cmake"),
              ("skips", "suite", "optional", "/nonexistent/tool")],
        status="failure", said=["0 case(s) skipped, 1 leg(s) not run."],
        not_said=["The whole suite ran."], last=LAST_LINE),
    "skips_fail_unless_partial": dict(
        rows=[("whole", "suite", "required", "cmake"), ("skips", "suite", "required", "cmake")],
        status="failure", said=["0 test group(s) left out, 3 case(s) skipped, 0 leg(s) not run."],
        not_said=["The whole suite ran."], last=LAST_LINE),
    "install_brings_what_a_leg_needs": dict(
        rows=[("whole", "suite", "required", "cmake"),
              ("skips", "suite", "required", "tolvarin-made-up-tool", "made-up-tool")],
        args=["--install", "--partial"],
        said=["run-all: installing what the legs need: made-up-tool",
              "skips: 100% tests passed"],
        not_said=["Legs not run:"], status=0,
        log=["sudo: bash .ci/install-packages.sh made-up-tool", "install as {uid}: made-up-tool"]),
    "install_with_nothing_missing": dict(
        rows=[("whole", "suite", "required", "cmake")], args=["--install"], installed=True,
        said=["run-all: every package that the legs need is installed", "The whole suite ran."],
        not_said=["installing"], status=0, log=[]),
    "unknown_argument": dict(
        rows=[("whole", "suite", "required", "cmake")], args=["--instal"], status=2,
        said=["run-all: unknown argument --instal"], not_said=["== What ran =="]),
    "required_leg_left_out": dict(
        rows=[("whole", "suite", "required", "cmake"),
              ("skips", "suite", "required", "/nonexistent/tool")],
        env={"TOLVARIN_REQUIRE_ALL_TESTS": "ON"},
        status="failure", said=["FAILED: the skips leg: TOLVARIN_REQUIRE_ALL_TESTS is on"],
        not_said=["The whole suite ran.", "ran in part"]),
    "required_tests_not_run": dict(
        rows=[("skips", "suite", "required", "cmake")], env={"TOLVARIN_REQUIRE_ALL_TESTS": "ON"},
        status="failure",
        said=["FAILED: the skips leg: TOLVARIN_REQUIRE_ALL_TESTS is on, and tests did not run:",
              "skips: skips_silently: skipped, with no reason printed"],
        not_said=["The whole suite ran.", "ran in part"]),
    "no_leg_can_run": dict(
        rows=[("whole", "suite", "optional", "/nonexistent/tool")],
        status="failure", said=["The suite did not run: no leg could run here."],
        not_said=["The whole suite ran.", "ran in part"], last=LAST_LINE),
    "first_failure_shown": dict(
        rows=[("whole", "suite", "required", "cmake"), ("fails", "suite", "required", "cmake")],
        status="failure",
        said=["The first failing test of the fails leg: fails (runs tests/fails.sh; added at "
              "CMakeLists.txt:",
              "\n  FAIL fails: the output differs at line 2\n    expected: 'Med'\n"
              "    actual:   'Mid'\n"],
        not_said=["getting ready to compare", "The first failing test of the whole leg"]),
    "failing_test": dict(
        rows=[("fails", "suite", "required", "cmake"), ("whole", "suite", "required", "cmake")],
        status="failure", said=["FAILED: the fails leg: tests failed: fails",
                                "whole: 100% tests passed",
                                "The suite did not pass: 1 leg(s) failed, 0 leg(s) not run."],
        not_said=["The whole suite ran.", "ran in part"]),
}


def write_program(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def make_project(source_dir, folder, rows):
    for path in ("tests/run-all.sh", "cmake/legs.sh"):
        os.makedirs(os.path.join(folder, os.path.dirname(path)), exist_ok=True)
        shutil.copy(os.path.join(source_dir, path), os.path.join(folder, path))
    with open(os.path.join(folder, "tests", "fails.sh"), "w") as f:
        f.write(FAILS)
    os.makedirs(os.path.join(folder, ".ci"))
    write_program(os.path.join(folder, ".ci", "install-packages.sh"), INSTALLER)
    with open(os.path.join(folder, "cmake", "legs.txt"), "w") as f:
        f.write("# leg | runs | ci | needs | packages | release\n")
        for row in rows:
            leg, runs, ci, needs = row[:4]
            f.write(ROW.format(leg=leg, runs=runs, ci=ci, needs=needs,
                               packages=row[4] if len(row) > 4 else "-"))
    with open(os.path.join(folder, "CMakePresets.json"), "w") as f:
        json.dump(presets(), f, indent=1)
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
        f.write(PROJECT)


def run_case(source_dir, name):
    case = CASES[name]
    with tempfile.TemporaryDirectory(prefix="tolvarin-run-all-") as folder:
        make_project(source_dir, folder, case["rows"])
        # The folder of the tools that the installer puts in, and of sudo.
        tools = os.path.join(folder, "tools")
        os.mkdir(tools)
        write_program(os.path.join(tools, "sudo"), SUDO)
        if case.get("installed"):
            write_program(os.path.join(tools, "tolvarin-made-up-tool"), "#!/bin/sh\n")
        log = os.path.join(folder, "install.log")
        open(log, "w").close()
        env = {k: v for k, v in os.environ.items() if not k.startswith("TOLVARIN_")}
        env.update(case.get("env", {}), RUN_ALL_TOOLS=tools, RUN_ALL_LOG=log,
                   PATH=tools + os.pathsep + os.environ.get("PATH", ""))
        result = subprocess.run(["bash", os.path.join(folder, "tests", "run-all.sh")]
                                + case.get("args", []),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, env=env)
        with open(log) as f:
            logged = f.read().splitlines()
    said = result.stdout.decode("utf-8", "replace")
    failures = []
    if "log" in case:
        uid = os.getuid()
        expected_log = [line.format(uid=uid) for line in case["log"]
                        if not (uid == 0 and line.startswith("sudo: "))]
        if logged != expected_log:
            failures.append("the installer's log is %r, expected %r" % (logged, expected_log))
    lines = said.splitlines()
    if "last" in case and (not lines or lines[-1] != case["last"]):
        failures.append("its last line is %r, expected %r" % (lines[-1] if lines else "",
                                                               case["last"]))
    if case["status"] == "failure" and result.returncode == 0:
        failures.append("exit status 0, expected a failure")
    elif case["status"] != "failure" and result.returncode != case["status"]:
        failures.append("exit status %d, expected %d" % (result.returncode, case["status"]))
    failures += ["it does not say %r" % line for line in case["said"] if line not in said]
    failures += ["it says %r" % line for line in case["not_said"] if line in said]
    summary = said[said.find("== What ran =="):] if "== What ran ==" in said else said[-2000:]
    print(("FAIL %s" if failures else "ok %s") % name)
    for failure in failures:
        print("  " + failure)
    if failures:
        print("run-all.sh said:\n" + summary)
    return bool(failures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--list", action="store_true", help="list the cases")
    parser.add_argument("--case", action="append", default=[], choices=sorted(CASES))
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    failed = [run_case(os.path.abspath(args.source_dir), name) for name in args.case or CASES]
    return 1 if any(failed) else 0


if __name__ == "__main__":
    sys.exit(main())
