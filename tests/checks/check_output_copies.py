#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Holds the copies of the programs' output that people read against what
the programs print: README's sample report, its tolvarin-table table and
JSON Lines, the manual pages' examples and the Windows README's report, each
taken from its file and compared line for line with a run of the built
program on the files that the example names, made here. A copy that is not
found where it stood is a failure too, so that a moved example is followed.

    check_output_copies.py --program build/Tolvarin --table-program build/tolvarin-table \
        --source-dir . --sample examples/sample.dat --case readme_report
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tolvarin_test as tt  # noqa: E402


def read_text(source_dir, name):
    with open(os.path.join(source_dir, name), encoding="utf-8-sig") as f:
        return f.read().replace("\r\n", "\n")


def markdown_block(text, first_line):
    """The lines of the fenced block of text whose first line (less any
    indent) is first_line, after that line; None where there is none."""
    match = re.search(r"^( *)```[a-z]*\n\1%s\n(.*?)^\1```$" % re.escape(first_line), text,
                      re.S | re.M)
    if not match:
        return None
    indent = match.group(1)
    return [line[len(indent):] for line in match.group(2).splitlines()]


def manual_block(text, first_line):
    """The lines of the .EX block of a manual page whose first line starts
    with first_line, its roff escapes read; the command line left out where
    first_line is one."""
    for block in re.findall(r"^\.EX\n(.*?)^\.EE$", text, re.S | re.M):
        lines = [unescape_roff(line) for line in block.splitlines()]
        if lines and lines[0].startswith(first_line):
            return lines[1:] if first_line.startswith("$ ") else lines
    return None


def unescape_roff(line):
    return line.replace("\\(aq", "'").replace("\\-", "-").replace("\\e", "\\")


def indented_block(text, after):
    """The lines indented by four spaces that follow the line after, with
    the empty line between, less their indent."""
    lines = text.splitlines()
    if after not in lines:
        return None
    block = []
    for line in lines[lines.index(after) + 1:]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            break
    return block


def run(command, folder):
    result = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=tt.HANG_LIMIT)
    return result.stdout.decode("utf-8").splitlines(), result.stderr.decode("utf-8").splitlines()


def sample_data(folder, sample):
    """README's data folder: an empty file, one that cannot be read (a link
    that leads nowhere) and the sample in a subfolder."""
    os.makedirs(os.path.join(folder, "data", "old"))
    open(os.path.join(folder, "data", "empty.dat"), "wb").close()
    os.symlink("nowhere.dat", os.path.join(folder, "data", "locked.dat"))
    shutil.copy(sample, os.path.join(folder, "data", "old", "sample.dat"))


def one_dat(folder, json_line):
    """The manual's data/one.dat: the size and codes that its JSON line
    gives for it."""
    row = json.loads(json_line)
    os.makedirs(os.path.join(folder, "data"), exist_ok=True)
    with open(os.path.join(folder, "data", "one.dat"), "wb") as f:
        f.write(tt.with_record([code & 0xFF for code in row["attacks"] + row["blocks"]],
                               length=row["size"]))


# Each case: the file that holds the copy, how to find it there, and what
# the program prints for it, as lines (the copy's file, the copy's lines,
# the work folder and the arguments' values give the command).
def readme_report(args, folder):
    copy = markdown_block(read_text(args.source_dir, "README.md"), "$ tolvarin examples/sample.dat")
    return copy, run([args.program, args.sample], folder)[0]


def readme_table(args, folder):
    copy = markdown_block(read_text(args.source_dir, "README.md"), "$ tolvarin-table data")
    sample_data(folder, args.sample)
    return copy, run([args.table_program, "data"], folder)[0]


def readme_json(args, folder):
    text = read_text(args.source_dir, "README.md")
    copy = None
    match = re.search(r"^( *)```\n\1(\{\"file\":.*?)^\1```$", text, re.S | re.M)
    if match:
        indent = match.group(1)
        copy = [line[len(indent):] if line.startswith(indent) else line
                for line in match.group(2).splitlines()]
    sample_data(folder, args.sample)
    return copy, json_lines(args, folder, copy)


def json_lines(args, folder, copy):
    """The line that tolvarin-table --json prints for each file that a line
    of the copy names, each file on its own (together they come in the
    walk's order, not the example's)."""
    return [line for row in copy or []
            for line in run([args.table_program, "--json", json.loads(row)["file"]], folder)[0]]


def readme_summary(args, folder):
    """The summary line that README quotes, for its own data folder."""
    text = read_text(args.source_dir, "README.md")
    match = re.search(r"`(\d+ files:\s[^`]*)`", text)
    sample_data(folder, args.sample)
    # The quote may wrap at a line end of the README's text.
    copy = [re.sub(r"\s+", " ", match.group(1))] if match else None
    return copy, run([args.table_program, "data"], folder)[1][-1:]


def manual_report(args, folder):
    copy = manual_block(read_text(args.source_dir, "Tolvarin.1.in"), "$ tolvarin levels.dat")
    shutil.copy(args.sample, os.path.join(folder, "levels.dat"))
    return copy, run([args.program, "levels.dat"], folder)[0]


def manual_json(args, folder):
    copy = manual_block(read_text(args.source_dir, "tolvarin-table.1.in"), '{"file":"data/one.dat"')
    if copy:
        one_dat(folder, copy[0])
    return copy, json_lines(args, folder, copy)


def manual_table(args, folder):
    text = read_text(args.source_dir, "tolvarin-table.1.in")
    copy = manual_block(text, "status a1")
    json_copy = manual_block(text, '{"file":"data/one.dat"')
    if not json_copy:
        return None, []
    one_dat(folder, json_copy[0])
    return copy, run([args.table_program, "data/one.dat"], folder)[0]


def manual_summary(args, folder):
    """The summary line of the manual's standard error example, for README's
    data folder, which holds as many files of each kind."""
    copy = manual_block(read_text(args.source_dir, "tolvarin-table.1.in"), "data/x.dat: ")
    sample_data(folder, args.sample)
    return copy[-1:] if copy else None, run([args.table_program, "data"], folder)[1][-1:]


def windows_readme_report(args, folder):
    """The Windows README's report: its first lines, then "...", as the
    start of the report of the sample that ships beside it."""
    copy = indented_block(read_text(args.source_dir, "windows/README.txt"), "It prints the report:")
    printed = run([args.program, args.sample], folder)[0]
    if copy and copy[-1] == "...":
        copy = copy[:-1]
        printed = printed[:len(copy)]
    return copy, printed


# Each case by its name: the file that holds the copy, and the function.
CASES = {case.__name__: (where, case) for where, case in (
    ("README.md", readme_report), ("README.md", readme_table), ("README.md", readme_json),
    ("README.md", readme_summary), ("Tolvarin.1.in", manual_report),
    ("tolvarin-table.1.in", manual_table), ("tolvarin-table.1.in", manual_json),
    ("tolvarin-table.1.in", manual_summary), ("windows/README.txt", windows_readme_report))}


def first_difference(copy, printed):
    for number, (want, got) in enumerate(zip(copy, printed), 1):
        if want != got:
            return number, want, got
    number = min(len(copy), len(printed)) + 1
    return (number, copy[number - 1] if len(copy) >= number else "(no line)",
            printed[number - 1] if len(printed) >= number else "(no line)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program")
    parser.add_argument("--table-program")
    parser.add_argument("--source-dir")
    parser.add_argument("--sample")
    parser.add_argument("--list", action="store_true", help="list the cases")
    parser.add_argument("--case", action="append", default=[], choices=sorted(CASES))
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if not (args.program and args.table_program and args.source_dir and args.sample):
        parser.error("--program, --table-program, --source-dir and --sample are needed")
    args.program, args.table_program, args.sample = (
        os.path.abspath(path) for path in (args.program, args.table_program, args.sample))
    failed = False
    for name in args.case or CASES:
        where, case = CASES[name]
        with tempfile.TemporaryDirectory(prefix="tolvarin-copies-") as folder:
            copy, printed = case(args, folder)
        if copy is None:
            print("FAIL %s: %s holds the example no longer where this test looks for it"
                  % (name, where))
            failed = True
        elif copy != printed:
            number, want, got = first_difference(copy, printed)
            print("FAIL %s: %s differs from what the program prints, at line %d of the example"
                  % (name, where, number))
            print("  expected (printed): %r" % got)
            print("  actual (%s): %r" % (where, want))
            failed = True
        else:
            print("ok %s: %d lines" % (name, len(copy)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
