#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs "Show levels.exe" under Wine, one case at a time, as Explorer would
start it for files dropped on it, and compares its standard output byte for
byte (CR LF line ends, names in UTF-8) and its exit status with what they
must be.

Each case makes its files in a fresh folder, whose Windows name is the Unix
path on Wine's drive Z:. With standard input that is not a console the
program must end without waiting; on a pseudo-terminal, where Wine gives it
a console of its own, it must wait for a key and end after one.

    check_show_levels.py --program "build-win32/Show levels.exe" --wine wine --case NAME
"""

import argparse
import os
import pty
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree, which the tests do
# not write to.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tolvarin_test import (  # noqa: E402
    ALL_HIGH, OPEN_ERROR, WORKED_RECORD, WORKED_REPORT, read_until, report, wait_for_end,
    with_record)

WORKED_REPORT = WORKED_REPORT.decode("ascii")
ALL_HIGH_REPORT = report(ALL_HIGH).decode("ascii")
OPEN_ERROR = OPEN_ERROR.decode("ascii")
DROP_HINT = "Drop one or more data files on Show levels.exe to see their levels.\n"
CLOSE_PROMPT = "Press any key to close this window.\n"
EMPTY_FOLDER = "This folder holds no files.\n"
# Longer than any run takes under Wine: only a program that waits for a key
# that never comes runs past it.
HANG_LIMIT = 60

WORKED_DATA = with_record(WORKED_RECORD, length=300)

# Names that a batch file mangles, and names outside any one code page.
AWKWARD_NAMES = ["levels one.dat", "salt & pepper.dat", "100%.dat", "wow!.dat",
                 "semi;colon.dat", "(draft) copy.dat", "données été.dat", "日本語.dat",
                 "caret^%PATH%.dat"]


def windows_name(folder, name):
    """The full name that Windows gives the file: Wine's Z: is the Unix /."""
    return "Z:" + os.path.join(folder, name).replace("/", "\\")


def expected_output(folder, entries):
    """What the program prints for entries of (name, text printed for it),
    with the count of the files and of those with a report after them."""
    if not entries:
        return (DROP_HINT + CLOSE_PROMPT).replace("\n", "\r\n").encode("utf-8")
    text = "".join("%s\n%s\n" % (windows_name(folder, name), printed) for name, printed in entries)
    files = [printed for _, printed in entries if printed != EMPTY_FOLDER]
    reported = sum(1 for printed in files if printed.startswith("Attacks: "))
    text += "Files: %d. With a report: %d. Without: %d.\n" % (len(files), reported,
                                                            len(files) - reported)
    text += CLOSE_PROMPT
    return text.replace("\n", "\r\n").encode("utf-8")


def make(folder, files=(), dirs=()):
    for name, data in files:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    for name in dirs:
        os.mkdir(os.path.join(folder, name))


def run_redirected(wine, program, folder, args, stdin):
    """Runs the program with standard input from stdin and standard output
    to a pipe; None if it has not ended within HANG_LIMIT."""
    try:
        return subprocess.run([wine, program] + args, cwd=folder, stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=HANG_LIMIT)
    except subprocess.TimeoutExpired:
        return None


def compare(result, expected, status):
    if result is None:
        return ["no end within %d s: it waits although standard input is no console"
                % HANG_LIMIT]
    failures = []
    if result.stdout != expected:
        failures.append("standard output differs\n  expected: %r\n  actual:   %r"
                        % (expected, result.stdout))
    if result.returncode != status:
        failures.append("exit status %d, expected %d" % (result.returncode, status))
    return failures


def case_many_files(wine, program, folder, tools):
    # Every awkward name has a report, in the order given; a missing file
    # gives the open error, and a folder with no file in it says so; one file
    # without a report makes the status 0.
    make(folder, files=[(name, WORKED_DATA) for name in AWKWARD_NAMES] + [("empty.dat", b"")],
         dirs=["a folder"])
    order = AWKWARD_NAMES[:4] + ["missing.dat", "a folder"] + AWKWARD_NAMES[4:] + ["empty.dat"]
    printed = {name: WORKED_REPORT for name in AWKWARD_NAMES}
    printed.update({"missing.dat": OPEN_ERROR + "\n", "a folder": EMPTY_FOLDER,
                    "empty.dat": ALL_HIGH_REPORT})
    result = run_redirected(wine, program, folder, order, subprocess.DEVNULL)
    return compare(result, expected_output(folder, [(n, printed[n]) for n in order]), 0)


def case_every_file_reported(wine, program, folder, tools):
    names = ["one.dat", "two (2).dat"]
    make(folder, files=[(name, WORKED_DATA) for name in names])
    result = run_redirected(wine, program, folder, names, subprocess.DEVNULL)
    return compare(result, expected_output(folder, [(n, WORKED_REPORT) for n in names]), 1)


def case_no_file(wine, program, folder, tools):
    result = run_redirected(wine, program, folder, [], subprocess.DEVNULL)
    return compare(result, expected_output(folder, []), 0)


def case_folder_dropped(wine, program, folder, tools):
    # A folder stands for each file directly in it, in name order whatever
    # the case, each shown as if dropped by itself; not for its subfolders'
    # files. An empty folder says so, and counts as no file.
    os.mkdir(os.path.join(folder, "data"))
    os.mkdir(os.path.join(folder, "data", "inner"))
    os.mkdir(os.path.join(folder, "empty"))
    names = ["b.dat", "A.dat", "c d.dat"]
    make(folder, files=[(os.path.join("data", name), WORKED_DATA) for name in names] +
         [(os.path.join("data", "inner", "deeper.dat"), WORKED_DATA), ("one.dat", b"")])
    result = run_redirected(wine, program, folder, ["one.dat", "data", "empty"],
                            subprocess.DEVNULL)
    entries = [("one.dat", ALL_HIGH_REPORT)]
    entries += [(os.path.join("data", name), WORKED_REPORT) for name in ("A.dat", "b.dat", "c d.dat")]
    entries += [("empty", EMPTY_FOLDER)]
    return compare(result, expected_output(folder, entries), 1)


def case_empty_folder_only(wine, program, folder, tools):
    os.mkdir(os.path.join(folder, "empty"))
    result = run_redirected(wine, program, folder, ["empty"], subprocess.DEVNULL)
    return compare(result, expected_output(folder, [("empty", EMPTY_FOLDER)]), 0)


def case_console_makes_room_for_every_file(wine, program, folder, tools):
    # On a console, after 200 files the window's buffer holds every line
    # written (each file takes 17), so that the first report can be scrolled
    # back to: console_lines runs the program in its console and says how
    # many lines the buffer has after it.
    names = ["%03d.dat" % number for number in range(200)]
    make(folder, files=[(name, WORKED_DATA) for name in names])
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.chdir(folder)
            os.execvp(wine, [wine, tools.console_lines, "lines.txt", program] + names)
        finally:
            os._exit(127)
    status = None
    try:
        status = wait_for_end(terminal, pid, HANG_LIMIT)
    finally:
        if status is None:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        os.close(terminal)
    lines_file = os.path.join(folder, "lines.txt")
    if status != 0 or not os.path.exists(lines_file):
        return ["console_lines ended with %s and said nothing" % status]
    with open(lines_file) as f:
        lines = int(f.read())
    needed = 17 * len(names) + 2
    return [] if lines >= needed else ["the buffer has %d lines, fewer than the %d written"
                                       % (lines, needed)]


def case_pipe_input_does_not_wait(wine, program, folder, tools):
    # Standard input is a pipe whose writer stays open and sends nothing: a
    # program that waited for a key there would never end.
    make(folder, files=[("one.dat", WORKED_DATA)])
    read_end, write_end = os.pipe()
    try:
        result = run_redirected(wine, program, folder, ["one.dat"], read_end)
    finally:
        os.close(read_end)
        os.close(write_end)
    return compare(result, expected_output(folder, [("one.dat", WORKED_REPORT)]), 1)


def case_console_waits_for_a_key(wine, program, folder, tools):
    # Under a pseudo-terminal Wine gives the program a console, whose screen
    # comes back with the terminal's escapes: only the prompt is looked for.
    make(folder, files=[("one.dat", WORKED_DATA)])
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.chdir(folder)
            os.execvp(wine, [wine, program, "one.dat"])
        finally:
            os._exit(127)
    failures, ended = [], False
    try:
        seen, prompted = read_until(terminal, pid, CLOSE_PROMPT.strip().encode(), HANG_LIMIT)
        if not prompted:
            return ["no prompt on the console: %r" % seen[-300:]]
        if b"Blocks:" not in seen:
            failures.append("no report on the console: %r" % seen[-300:])
        # Still there a while after the prompt: it waits.
        if wait_for_end(terminal, pid, 3) is not None:
            ended = True
            return failures + ["it ended without waiting for a key"]
        os.write(terminal, b"x")
        status = wait_for_end(terminal, pid, HANG_LIMIT)
        ended = status is not None
        if status is None:
            failures.append("a key was typed, and it did not end")
        elif status != 1:
            failures.append("exit status %d, expected 1" % status)
    finally:
        if not ended:
            try:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):  # it had ended
                pass
        os.close(terminal)
    return failures


def case_console_with_redirected_input_does_not_wait(wine, program, folder, tools):
    # A console of its own for its output, as on a pseudo-terminal, but
    # standard input a pipe that stays open and sends nothing, as for
    # `"Show levels.exe" x.dat < file` in a console: it must not wait for a key.
    make(folder, files=[("one.dat", WORKED_DATA)])
    read_end, write_end = os.pipe()
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.dup2(read_end, 0)
            os.chdir(folder)
            os.execvp(wine, [wine, program, "one.dat"])
        finally:
            os._exit(127)
    os.close(read_end)
    try:
        status = wait_for_end(terminal, pid, HANG_LIMIT)
        if status is None:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            return ["no end within %d s: it waits for a key although standard input is a pipe"
                    % HANG_LIMIT]
        return [] if status == 1 else ["exit status %d, expected 1" % status]
    finally:
        os.close(write_end)
        os.close(terminal)


CASES = {
    "many_files": case_many_files,
    "every_file_reported": case_every_file_reported,
    "no_file": case_no_file,
    "folder_dropped": case_folder_dropped,
    "empty_folder_only": case_empty_folder_only,
    "console_makes_room_for_every_file": case_console_makes_room_for_every_file,
    "pipe_input_does_not_wait": case_pipe_input_does_not_wait,
    "console_waits_for_a_key": case_console_waits_for_a_key,
    "console_with_redirected_input_does_not_wait":
        case_console_with_redirected_input_does_not_wait,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--console-lines", help="the console_lines helper, a Windows program")
    parser.add_argument("--list", action="store_true", help="list the cases")
    parser.add_argument("--case", action="append", default=[], choices=sorted(CASES))
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    failed = False
    for name in args.case or list(CASES):
        with tempfile.TemporaryDirectory(prefix="tolvarin-show-") as folder:
            failures = CASES[name](args.wine, os.path.abspath(args.program), folder, args)
        print(("FAIL %s" if failures else "ok %s") % name)
        for failure in failures:
            print("  " + failure)
        failed = failed or bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
