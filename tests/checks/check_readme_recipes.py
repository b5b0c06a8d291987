#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the README's POSIX shell recipes for many files (its sh code blocks)
under `sh -e`, on a data folder with files that have a report and a
directory that has none, first with the built program as `tolvarin` on PATH,
then with a stand-in put first on PATH that fails as a program the loader
cannot start does: words on standard error and status 1. Each recipe must
name every file with the right verdict and keep FILE.levels exactly for the
files with a report.

The recipes of tolvarin-table (the sh blocks that name it) run once, with
the built tolvarin-table on PATH, on a data folder that holds the sample,
an empty file, a file with a code that has no name and a subfolder with a
copy of the sample (and, for the recipe with jq, a link that leads nowhere):
each must print what its words promise. Without jq, the others run and the
test ends as skipped (77), saying so first.

    check_readme_recipes.py --program build/Tolvarin --table-program build/tolvarin-table \
        --readme README.md --sample examples/sample.dat
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree, which the tests do
# not write to.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tolvarin_test as tt  # noqa: E402

LOADER_FAILURE = """#!/bin/sh
echo "tolvarin: /lib/x86_64-linux-gnu/libc.so.6: version 'GLIBC_2.34' not found" >&2
exit 1
"""


def recipes(readme):
    with open(readme, encoding="utf-8") as f:
        return re.findall(r"^```sh\n(.*?)^```$", f.read(), re.S | re.M)


def table_run(recipe, program, sample, folder):
    """Runs a tolvarin-table recipe in folder; its lines, its status, its
    standard error, and the CSV that `--csv data` gives there."""
    data = os.path.join(folder, "data")
    os.makedirs(os.path.join(data, "old"))
    shutil.copy(sample, os.path.join(data, "sample.dat"))
    shutil.copy(sample, os.path.join(data, "old", "same.dat"))
    open(os.path.join(data, "empty.dat"), "wb").close()
    with open(os.path.join(data, "odd.dat"), "wb") as f:
        f.write(tt.with_record([0, 1, 2, 7, 0, 0, 0, 0, 0, 0, 0, 255], length=300))
    if "jq " in recipe:
        os.symlink("nowhere.dat", os.path.join(data, "gone.dat"))
    bin_folder = os.path.join(folder, "bin")
    os.mkdir(bin_folder)
    os.symlink(os.path.abspath(program), os.path.join(bin_folder, "tolvarin-table"))
    env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""))
    result = subprocess.run(["sh", "-e", "-c", recipe], cwd=folder, capture_output=True,
                            text=True, env=env, timeout=tt.HANG_LIMIT)
    csv = subprocess.run([program, "--csv", "data"], cwd=folder, capture_output=True,
                         timeout=tt.HANG_LIMIT).stdout
    return result.stdout.splitlines(), result.returncode, result.stderr, csv


def check_table_recipe(number, recipe, program, sample, work):
    """The failures of one tolvarin-table recipe, known by what it does."""
    folder = tempfile.mkdtemp(dir=work)
    lines, status, errors, csv = table_run(recipe, program, sample, folder)
    if "jq " in recipe:
        expected = ["data/gone.dat: No such file or directory"]
        wrong = lines != expected
        what = "printed %r, expected %r" % (lines, expected)
    elif "--csv" in recipe:
        with open(os.path.join(folder, "levels.csv"), "rb") as f:
            saved = f.read()
        wrong = saved != csv or not csv.startswith(b"\xef\xbb\xbffile,") or lines
        what = "levels.csv holds %r, expected %r" % (saved, csv)
    elif "ref=" in recipe:
        expected = ["data/empty.dat", "data/odd.dat"]
        wrong = lines != expected
        what = "printed %r, expected %r" % (lines, expected)
    elif "High|Med|Low" in recipe:
        wrong = lines != ["data/odd.dat"]
        what = "printed %r, expected %r" % (lines, ["data/odd.dat"])
    else:
        return ["table recipe %d: no check knows it: %r" % (number, recipe)]
    if wrong or status != 0:
        return ["table recipe %d: %s, status %d%s" % (number, what, status,
                                                      ", " + errors.strip() if errors else "")]
    print("ok table recipe %d" % number)
    return []


def run(recipe, path, sample, folder):
    data = os.path.join(folder, "data")
    os.mkdir(data)
    shutil.copy(sample, os.path.join(data, "sample.dat"))
    open(os.path.join(data, "empty.dat"), "wb").close()
    os.mkdir(os.path.join(data, "folder.dat"))
    result = subprocess.run(["sh", "-e", "-c", recipe], cwd=folder, capture_output=True,
                            text=True, env=dict(os.environ, PATH=path), timeout=tt.HANG_LIMIT)
    kept = sorted(name for name in os.listdir(data) if name.endswith(".levels"))
    return sorted(result.stdout.splitlines()), kept, result.returncode, result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--table-program", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    found = [recipe for recipe in recipes(args.readme) if "tolvarin-table" not in recipe]
    table_recipes = [recipe for recipe in recipes(args.readme) if "tolvarin-table" in recipe]
    if len(table_recipes) < 3:
        print("FAIL: expected three tolvarin-table recipes, found %d" % len(table_recipes))
        return 1
    if len(found) < 2:
        print("FAIL: expected the POSIX shell and find recipes, found %d sh blocks" % len(found))
        return 1
    # A recipe whose tool is not here is a skip of the whole test, said
    # first and counted by the suite, once the other recipes have run.
    skipped = ["table recipe %d: no jq here (install jq)" % number
               for number, recipe in enumerate(table_recipes, 1)
               if "jq " in recipe and not shutil.which("jq")]
    for reason in skipped:
        print("skipped: " + reason)
    failures = []
    with tempfile.TemporaryDirectory(prefix="tolvarin-recipes-") as work:
        for number, recipe in enumerate(table_recipes, 1):
            if "jq " in recipe and not shutil.which("jq"):
                continue
            failures += check_table_recipe(number, recipe, args.table_program, args.sample, work)
        real_bin = os.path.join(work, "real-bin")
        failing_bin = os.path.join(work, "failing-bin")
        os.mkdir(real_bin)
        os.mkdir(failing_bin)
        os.symlink(os.path.abspath(args.program), os.path.join(real_bin, "tolvarin"))
        with open(os.path.join(failing_bin, "tolvarin"), "w") as f:
            f.write(LOADER_FAILURE)
        os.chmod(os.path.join(failing_bin, "tolvarin"), 0o755)
        runs = [
            ("the program", real_bin, {"sample.dat": "report", "empty.dat": "report",
                                       "folder.dat": "no report"}),
            ("a program that cannot start", failing_bin,
             {"sample.dat": "no report", "empty.dat": "no report", "folder.dat": "no report"}),
        ]
        for number, recipe in enumerate(found, 1):
            for what, first, verdicts in runs:
                folder = tempfile.mkdtemp(dir=work)
                path = first + os.pathsep + real_bin + os.pathsep + os.environ.get("PATH", "")
                lines, kept, status, errors = run(recipe, path, args.sample, folder)
                expected = sorted("data/%s: %s" % item for item in verdicts.items())
                expected_kept = sorted(n + ".levels" for n, v in verdicts.items() if v == "report")
                if lines != expected or kept != expected_kept or status != 0:
                    failures.append("recipe %d with %s: printed %r, kept %r, status %d%s\n"
                                    "  expected %r, kept %r, status 0"
                                    % (number, what, lines, kept, status,
                                       ", " + errors.strip() if errors else "",
                                       expected, expected_kept))
                else:
                    print("ok recipe %d with %s" % (number, what))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else tt.SKIP if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
