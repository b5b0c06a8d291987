#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs "Show levels.exe" under Wine, one case at a time, as Explorer would
start it for files dropped on it, and compares its standard output byte for
byte (CR LF line ends, names in UTF-8) and its exit status with what they
must be.

Each case makes its files in a fresh folder, whose Windows name is the Unix
path on Wine's drive Z:. With standard input or standard output that is not
a console the program must end without waiting, and without its prompt; on a
pseudo-terminal, where Wine gives it a console of its own, it must say to
press a key and end after one, pressed after the prompt. There the
console_lines helper shows what the console's buffer holds after it, and
console_keys types keys into it; hold_open holds a file open as another
program would.

    check_show_levels.py --program "build-win32/Show levels.exe" --wine wine \
        --console-lines build-win32/tests/console_lines.exe \
        --console-keys build-win32/tests/console_keys.exe \
        --hold-open build-win32/tests/hold_open.exe --case NAME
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
import folder_cases  # noqa: E402
from tolvarin_test import (  # noqa: E402
    HANG_LIMIT, OPEN_ERROR, RECORD_OFFSET, SKIP, WORKED_RECORD, WORKED_REPORT, read_until, report, skip,
    differs, escaped_name, reason, table_summary, wait_for_end, with_record)

WORKED_REPORT = WORKED_REPORT.decode("ascii")
OPEN_ERROR = OPEN_ERROR.decode("ascii")
DROP_HINT = "Drop one or more data files on Show levels.exe to see their levels.\n"
HELP = ('Usage: "Show levels.exe" [FILE_OR_FOLDER]...\n'
        "Shows the attack and block levels of each data file named, and of each file\n"
        "in the folders named and their subfolders, as tolvarin-table.exe reads them.\n"
        "Drop files or folders on Show levels.exe, or name them here; * and ? match\n"
        "names as dir does.\n")
CLOSE_PROMPT = "Press any key to close this window.\n"
# The mark of a folder given that holds no file, in the entries of
# expected_text: Show levels shows no line for it.
EMPTY_FOLDER = "(a folder that holds no file: not shown)"
TOO_MANY_LINES = ("The first %d file%s cannot be scrolled back to.\n"
                  "Tolvarin.html and tolvarin-table.exe show any number of files.\n")
WINDOW_TITLE = "Show levels"
# A file shorter than this lacks some of its levels, which read High.
FULL_RECORD_END = 261
# The lines that a console buffer can hold at most.
MOST_BUFFER_LINES = 32766

WORKED_DATA = with_record(WORKED_RECORD, length=300)


def short_report(length, record=WORKED_RECORD):
    """What is printed for a file of length bytes that holds record (as
    far as it reaches): Tolvarin's report, and below 261 bytes the line that
    says the rest read High."""
    codes = [code if RECORD_OFFSET + i < length else 0 for i, code in enumerate(record)]
    text = report(codes).decode("ascii")
    if length < FULL_RECORD_END:
        text += "This file is only %d byte%s long: the levels past its end read High.\n" % (
            length, "" if length == 1 else "s")
    return text

# Names that a batch file mangles, and names outside any one code page.
AWKWARD_NAMES = ["levels one.dat", "salt & pepper.dat", "100%.dat", "wow!.dat",
                 "semi;colon.dat", "(draft) copy.dat", "données été.dat", "日本語.dat",
                 "caret^%PATH%.dat"]


def joined(*parts):
    """A name inside a folder as the program shows it, its parts joined by
    Windows' separator."""
    return "\\".join(parts)


def open_error(reason):
    """What is printed for a file that cannot be read: Tolvarin's words,
    then why."""
    return "%s\n%s\n" % (OPEN_ERROR, reason)


def windows_name(folder, name):
    """The full name that Windows gives the file: Wine's Z: is the Unix /."""
    return "Z:" + os.path.join(folder, name).replace("/", "\\")


def expected_text(folder, entries, out_of_reach=0, prompt=""):
    """What the program prints for entries of (name, text printed for it),
    each name as given (a folder's, then "\\" and the path inside it), with
    the summary line of tolvarin-table after them (and before it, where
    out_of_reach, the lines that say how many of the first files cannot be
    scrolled back to), then the prompt where it waits for a key, LF line
    ends. An entry printed as EMPTY_FOLDER is a folder given that holds no
    file: it is not shown, and where no entry is a file the summary says
    so."""
    if not entries:
        return DROP_HINT + prompt
    files = [(name, printed) for name, printed in entries if printed != EMPTY_FOLDER]
    text = "".join("%s\n%s\n" % (name, printed) for name, printed in files)
    rows = []
    for _, printed in files:
        if not printed.startswith("Attacks: "):
            rows.append(("error", None))
        else:
            rows.append(("short" if "\nThis file is only " in printed else "report",
                         [-1] if "Unknown (" in printed else [0]))
    if out_of_reach:
        text += TOO_MANY_LINES % (out_of_reach, "" if out_of_reach == 1 else "s")
    text += table_summary(rows, len(entries) - len(files)) + "\n"
    return text + prompt


def expected_output(folder, entries):
    """expected_text as the program writes it to a pipe."""
    return expected_text(folder, entries).replace("\n", "\r\n").encode("utf-8")


def console_rows(text, width):
    """The rows of a console width characters wide that text fills."""
    rows = []
    for line in text.split("\n")[:-1]:
        rows += [line[at:at + width] for at in range(0, len(line), width)] or [""]
        if line and len(line) % width == 0:
            rows.append("")  # the cursor wrapped, and the line end moves it on
    return [row.rstrip(" ") for row in rows]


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
        failures.append(differs("standard output", expected, result.stdout))
    if result.returncode != status:
        failures.append("exit status %d, expected %d" % (result.returncode, status))
    return failures


def case_many_files(wine, program, folder, tools):
    # Every awkward name has a report, in natural order whatever the order
    # given; a missing file gives the open error, and a folder with no file
    # in it says so; one file without a report makes the status 0.
    make(folder, files=[(name, WORKED_DATA) for name in AWKWARD_NAMES] + [("empty.dat", b"")],
         dirs=["a folder"])
    given = AWKWARD_NAMES[:4] + ["missing.dat", "a folder"] + AWKWARD_NAMES[4:] + ["empty.dat"]
    order = ["(draft) copy.dat", "100%.dat", "a folder", "caret^%PATH%.dat", "données été.dat",
             "empty.dat", "levels one.dat", "missing.dat", "salt & pepper.dat", "semi;colon.dat",
             "wow!.dat", "日本語.dat"]
    printed = {name: WORKED_REPORT for name in AWKWARD_NAMES}
    printed.update({"missing.dat": open_error(reason("windows", "missing")), "a folder": EMPTY_FOLDER,
                    "empty.dat": short_report(0)})
    result = run_redirected(wine, program, folder, given, subprocess.DEVNULL)
    return compare(result, expected_output(folder, [(n, printed[n]) for n in order]), 0)


def case_names_escaped(wine, program, folder, tools):
    # Each name as tolvarin-table's text table shows it: a C1 or a
    # bidirectional control as <U+0085>, <U+202E> (which no Windows name can
    # hold), never sent raw to the console, so that no name turns the text
    # after it around.
    names = ["c1\u0085.dat", "plain.dat", "rlo\u202etxt.dat", "z\u2066\u2069.dat"]
    os.mkdir(os.path.join(folder, "n"))
    make(folder, files=[(os.path.join("n", name), WORKED_DATA) for name in names])
    result = run_redirected(wine, program, folder, ["n"], subprocess.DEVNULL)
    shown = ["n\\c1<U+0085>.dat", "n\\plain.dat", "n\\rlo<U+202E>txt.dat",
             "n\\z<U+2066><U+2069>.dat"]
    assert shown == [escaped_name("n\\" + name, True) for name in names]
    return compare(result, expected_output(folder, [(n, WORKED_REPORT) for n in shown]), 1)


def case_names_as_typed(wine, program, folder, tools):
    # Each path as it was typed, every \ as it is: the \\?\ form, a
    # UNC-like path, a folder with a doubled separator; in a folder
    # x1f-series the files x1e.dat and x20.dat alike.
    for name in ("old", "x1f-series"):
        os.mkdir(os.path.join(folder, name))
    make(folder, files=[(os.path.join("old", "one.dat"), WORKED_DATA),
                        (os.path.join("x1f-series", "x1e.dat"), WORKED_DATA),
                        (os.path.join("x1f-series", "x20.dat"), WORKED_DATA)])
    long_form = "\\\\?\\" + windows_name(folder, "old")
    unc = "\\\\server\\share\\x.dat"
    result = run_redirected(wine, program, folder, ["x1f-series", "old\\\\", unc, long_form],
                            subprocess.DEVNULL)
    entries = [(long_form + "\\one.dat", WORKED_REPORT),
               (unc, open_error(reason("windows", "no_folder"))),
               ("old\\\\one.dat", WORKED_REPORT), ("x1f-series\\x1e.dat", WORKED_REPORT),
               ("x1f-series\\x20.dat", WORKED_REPORT)]
    return compare(result, expected_output(folder, entries), 0)


def case_every_file_reported(wine, program, folder, tools):
    names = ["one.dat", "two (2).dat"]
    make(folder, files=[(name, WORKED_DATA) for name in names])
    result = run_redirected(wine, program, folder, names, subprocess.DEVNULL)
    return compare(result, expected_output(folder, [(n, WORKED_REPORT) for n in names]), 1)


def case_no_file(wine, program, folder, tools):
    result = run_redirected(wine, program, folder, [], subprocess.DEVNULL)
    return compare(result, expected_output(folder, []), 0)


def set_attributes(wine, folder, attributes):
    """Gives files Windows attributes with Wine's attrib, from (name,
    letters): "H" hidden, "S" system. False where they did not stick, as on
    a file system without extended attributes, where Wine keeps them."""
    for name, letters in attributes:
        windows_path = windows_name(folder, name)
        for letter in letters:  # Wine's attrib takes one at a time
            subprocess.run([wine, "attrib", "+" + letter.lower(), windows_path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shown = subprocess.run([wine, "attrib", windows_path], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
        flags = shown.split("Z:")[0]
        if any(letter not in flags for letter in letters):
            return False
    return True


def case_folder_dropped(wine, program, folder, tools):
    # A folder stands for each file in it and in its subfolders, in natural
    # order whatever the case, among the files named; not for what Explorer
    # hides by default (hidden files, desktop.ini hidden and system) nor
    # levels.bat's .levels reports; a file that is only a system file
    # Explorer shows. A folder with no data file in it says so, and counts as
    # no file.
    os.mkdir(os.path.join(folder, "data"))
    os.mkdir(os.path.join(folder, "data", "inner"))
    os.mkdir(os.path.join(folder, "empty"))
    os.mkdir(os.path.join(folder, "reports only"))
    names = ["b.dat", "A.dat", "c d.dat", "system.dat"]
    left_out = ["desktop.ini", "hidden.dat", "A.dat.levels", "B.DAT.LEVELS"]
    make(folder, files=[(os.path.join("data", name), WORKED_DATA) for name in names + left_out] +
         [(os.path.join("data", "inner", "deeper.dat"), WORKED_DATA), ("one.dat", b""),
          (os.path.join("reports only", "one.dat.levels"), WORKED_DATA)])
    if not set_attributes(wine, folder, [(os.path.join("data", "desktop.ini"), "HS"),
                                         (os.path.join("data", "hidden.dat"), "H"),
                                         (os.path.join("data", "system.dat"), "S")]):
        return SKIP
    result = run_redirected(wine, program, folder, ["one.dat", "data", "empty", "reports only"],
                            subprocess.DEVNULL)
    entries = [(joined("data", name), WORKED_REPORT)
               for name in ("A.dat", "b.dat", "c d.dat", joined("inner", "deeper.dat"), "system.dat")]
    entries += [("empty", EMPTY_FOLDER), ("one.dat", short_report(0)),
                ("reports only", EMPTY_FOLDER)]
    return compare(result, expected_output(folder, entries), 1)


def case_folder_rules(wine, program, folder, tools):
    # The table of folder cases that tolvarin-table and the page run too,
    # each folder dropped alone: the same files in the same order under the
    # same names, each with its report (and a short file's line), a file
    # that cannot be read with the open error, a folder that yields no file
    # saying so.
    failures = []
    for case in folder_cases.CASES:
        reason = folder_cases.applies(case, "windows")
        if reason:
            print("not covered under Wine: %s: %s" % (case["name"], reason))
            continue
        made = os.path.join(folder, case["name"])
        os.mkdir(made)
        folder_cases.make(case, made)
        if not set_attributes(wine, made, folder_cases.attributes(case)):
            print("not covered here: %s: Wine keeps no file attributes here" % case["name"])
            continue
        entries = []
        for row in folder_cases.rows(case, case["name"], "\\"):
            if row["codes"] is None:
                entries.append((row["text"], open_error(row["reason"])))
            else:
                entries.append((row["text"], short_report(row["size"], row["codes"])))
        if not entries:
            entries = [(case["name"], EMPTY_FOLDER)]
        result = run_redirected(wine, program, folder, [case["name"]], subprocess.DEVNULL)
        status = 1 if all(text.startswith("Attacks: ") for _, text in entries) else 0
        failures += ["%s: %s" % (case["name"], failure)
                     for failure in compare(result, expected_output(folder, entries), status)]
        folder_cases.unmake(case, made)
    return failures


def case_short_files(wine, program, folder, tools):
    # Tolvarin's own report, and below 261 bytes one line more that says
    # that the levels past the file's end read High; named or in a folder.
    lengths = [0, 1, 2, 249, 250, 255, 260, 261, 262]
    make(folder, files=[("%d.dat" % length, WORKED_DATA[:length]) for length in lengths])
    os.mkdir(os.path.join(folder, "folder"))
    make(folder, files=[(os.path.join("folder", "a.dat"), WORKED_DATA[:100]),
                        (os.path.join("folder", "b.dat"), WORKED_DATA)])
    names = ["%d.dat" % length for length in lengths] + ["folder"]
    result = run_redirected(wine, program, folder, names, subprocess.DEVNULL)
    entries = [("%d.dat" % length, short_report(length)) for length in lengths]
    entries += [(joined("folder", "a.dat"), short_report(100)),
                (joined("folder", "b.dat"), WORKED_REPORT)]
    return compare(result, expected_output(folder, entries), 1)


def case_empty_folder_only(wine, program, folder, tools):
    os.mkdir(os.path.join(folder, "empty"))
    result = run_redirected(wine, program, folder, ["empty"], subprocess.DEVNULL)
    return compare(result, expected_output(folder, [("empty", EMPTY_FOLDER)]), 0)


def through_console_helper(wine, folder, helper, said, argv):
    """Runs the Windows helper program (console_lines, console_keys) with
    its file said and argv, on a console of its own under a terminal; the
    path of what it said, or a failure's words."""
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.chdir(folder)
            os.execvp(wine, [wine, helper, said] + argv)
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
    path = os.path.join(folder, said)
    if status != 0 or not os.path.exists(path):
        return None, "%s ended with %s and said nothing" % (os.path.basename(helper), status)
    return path, None


def on_console(wine, program, folder, tools, lines, args):
    """Runs the program on a console of its own whose buffer first has lines
    lines (0: as Wine makes it); returns the buffer's (lines, width, title,
    rows down to the cursor) after it, or a failure's words."""
    lines_file, failure = through_console_helper(wine, folder, tools.console_lines, "lines.txt",
                                                 [str(lines), program] + args)
    if failure:
        return failure
    with open(lines_file, encoding="utf-8", newline="\n") as f:
        text = f.read().split("\n")[:-1]
    buffer_lines, width = (int(number) for number in text[0].split())
    return buffer_lines, width, text[1], text[2:]


def case_console_makes_room_for_every_file(wine, program, folder, tools):
    # On a console, after 200 files the window's buffer holds every line
    # written, so that the first report can be scrolled back to, and its
    # title is the program's name.
    names = ["%03d.dat" % number for number in range(200)]
    make(folder, files=[(name, WORKED_DATA) for name in names])
    shown = on_console(wine, program, folder, tools, 0, names)
    if isinstance(shown, str):
        return [shown]
    lines, width, title, rows = shown
    expected = console_rows(expected_text(folder, [(n, WORKED_REPORT) for n in names]), width)
    failures = [] if title == WINDOW_TITLE else ["the window's title is %r" % title]
    if rows != expected:
        failures.append("the buffer holds %d lines from %r, not the %d written from %r"
                        % (len(rows), rows[0], len(expected), expected[0]))
    return failures


def case_console_grows_by_one_line(wine, program, folder, tools):
    # A buffer one line shorter than what is shown, the prompt's line end
    # included: it must grow, so that the top line is still the first
    # file's name. A name longer than the console is wide and a short file's
    # line take more lines than one. A file of unknown codes makes the
    # summary as long as the program's estimate of it (two lines on 80
    # columns), so that no spare line hides a line missed elsewhere.
    names = ["%02d.dat" % number for number in range(7)]
    long_name = "a long name " + "x" * 120 + ".dat"
    unknown_record = [7] + WORKED_RECORD[1:]
    make(folder, files=[(name, WORKED_DATA) for name in names] +
         [(long_name, WORKED_DATA), ("short.dat", WORKED_DATA[:255]),
          ("unknown.dat", with_record(unknown_record, length=300))])
    entries = [(name, WORKED_REPORT) for name in names + [long_name]]
    entries.append(("short.dat", short_report(255)))
    entries.append(("unknown.dat", short_report(300, unknown_record)))
    args = [name for name, _ in entries]
    # The console's width, from a first run.
    shown = on_console(wine, program, folder, tools, 0, args[:1])
    if isinstance(shown, str):
        return [shown]
    expected = console_rows(expected_text(folder, entries), shown[1])
    needed = len(expected) + 1  # and the line that the cursor ends on
    shown = on_console(wine, program, folder, tools, needed - 1, args)
    if isinstance(shown, str):
        return [shown]
    lines, _, _, rows = shown
    failures = []
    if lines < needed:
        failures.append("the buffer has %d lines, fewer than the %d shown" % (lines, needed))
    if rows[:1] != expected[:1]:
        failures.append("the top line is %r, not the first file's name %r"
                        % (rows[:1], expected[0]))
    elif rows != expected:
        failures.append("the buffer holds %r, expected %r" % (rows, expected))
    return failures


def case_console_too_many_files(wine, program, folder, tools):
    # More lines than a console holds: the buffer grows to the most, and two
    # lines before the count say how many of the first files are out of
    # reach: those whose name has scrolled away.
    files = MOST_BUFFER_LINES // 17 + 1
    os.mkdir(os.path.join(folder, "many"))
    names = [joined("many", "%04d.dat" % number) for number in range(files)]
    make(folder, files=[(os.path.join("many", "%04d.dat" % number), WORKED_DATA)
                        for number in range(files)])
    shown = on_console(wine, program, folder, tools, 0, ["many"])
    if isinstance(shown, str):
        return [shown]
    lines, width, _, rows = shown
    entries = [(name, WORKED_REPORT) for name in names]
    expected = console_rows(expected_text(folder, entries, out_of_reach=1), width)
    # The rows written and the one that the cursor ends on, less those the
    # buffer holds: the files whose name row is among them are out of reach.
    scrolled_away = len(expected) + 1 - MOST_BUFFER_LINES
    name_rows = [row for row, text in enumerate(expected) if text in names]
    out_of_reach = sum(1 for row in name_rows if row < scrolled_away)
    expected = console_rows(expected_text(folder, entries, out_of_reach), width)
    failures = [] if lines == MOST_BUFFER_LINES else [
        "the buffer has %d lines, not the most, %d" % (lines, MOST_BUFFER_LINES)]
    # The buffer's last line is the one that the cursor ends on.
    if rows != expected[len(expected) - len(rows):]:
        failures.append("the buffer ends with %r, expected %r" % (rows[-4:], expected[-4:]))
    return failures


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


def case_wildcards(wine, program, folder, tools):
    # * and ? in the last part of a name, as a shortcut or Send to gives
    # them: each name that matches, a folder walked, in natural order among
    # the rest, leaving out what a walk of the folder leaves out
    # (levels.bat's reports, folder settings, names that begin with "."); a
    # pattern that matches nothing is a file that cannot be read, which says
    # why. A name without a wildcard is read whatever it is.
    os.mkdir(os.path.join(folder, "caf\u00e9s"))
    make(folder, files=[(name, WORKED_DATA) for name in (
        "caf\u00e9.dat", "caf9.dat", "other.dat", os.path.join("caf\u00e9s", "a.dat"),
        "caf9.dat.levels", "desktop.ini", ".other.dat")])
    result = run_redirected(wine, program, folder,
                            ["zz*.dat", "caf*", "*ther.dat", "*.ini", "desktop.ini"],
                            subprocess.DEVNULL)
    entries = [("caf9.dat", WORKED_REPORT), ("caf\u00e9.dat", WORKED_REPORT),
               (joined("caf\u00e9s", "a.dat"), WORKED_REPORT),
               ("desktop.ini", WORKED_REPORT), ("other.dat", WORKED_REPORT),
               ("*.ini", open_error("no file matches")),
               ("zz*.dat", open_error("no file matches"))]
    # In natural order: "*" before the letters.
    entries.insert(0, entries.pop(5))
    return compare(result, expected_output(folder, entries), 0)


def case_help(wine, program, folder, tools):
    # /? gives the help, as cmd's programs do, and status 0 as with no file;
    # it is no wildcard, and the names beside it are not read.
    make(folder, files=[("one.dat", WORKED_DATA)])
    failures = []
    for args in (["/?"], ["one.dat", "/?"]):
        result = run_redirected(wine, program, folder, args, subprocess.DEVNULL)
        failures += ["%s: %s" % (" ".join(args), failure)
                     for failure in compare(result, HELP.replace("\n", "\r\n").encode(), 0)]
    return failures


def case_reasons_in_windows_words(wine, program, folder, tools):
    # Each reason in Windows' own words, the system's message for its error
    # code: a missing file, a missing folder, a device's name, and (where
    # the run is not root's, which reads any file) a file that may not be
    # read.
    make(folder, files=[("locked.dat", WORKED_DATA), ("ok.dat", WORKED_DATA)])
    given = ["gone.dat", "nowhere\\x.dat", "con.dat", "ok.dat"]
    entries = [("con.dat", open_error(reason("windows", "device"))),
               ("gone.dat", open_error(reason("windows", "missing"))),
               ("nowhere\\x.dat", open_error(reason("windows", "no_folder"))),
               ("ok.dat", WORKED_REPORT)]
    if os.geteuid() != 0:
        os.chmod(os.path.join(folder, "locked.dat"), 0)
        given.append("locked.dat")
        entries.insert(2, ("locked.dat", open_error(reason("windows", "denied"))))
    result = run_redirected(wine, program, folder, given, subprocess.DEVNULL)
    return compare(result, expected_output(folder, entries), 0)


def case_trailing_separators(wine, program, folder, tools):
    # A folder dropped with a separator at its end, as a drive is ("S:\\"),
    # or typed so: no separator doubled. The drive is a letter mapped to a
    # folder of the case in the test's own Wine prefix.
    for name in ("data", "more", "drive"):
        os.makedirs(os.path.join(folder, name, "sub"))
        make(folder, files=[(os.path.join(name, "one.dat"), WORKED_DATA),
                            (os.path.join(name, "sub", "two.dat"), WORKED_DATA)])
    link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "s:")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.join(folder, "drive"), link)
    try:
        result = run_redirected(wine, program, folder, ["S:\\", "data\\", "more/"],
                                subprocess.DEVNULL)
    finally:
        os.remove(link)
    entries = [(name, WORKED_REPORT) for name in (
        "data\\one.dat", "data\\sub\\two.dat", "more/one.dat", "more/sub\\two.dat",
        "S:\\one.dat", "S:\\sub\\two.dat")]
    return compare(result, expected_output(folder, entries), 1)


def case_file_in_use(wine, program, folder, tools):
    # A file that another program holds open, sharing it with no one: the
    # open error, then the reason in Windows' own words.
    make(folder, files=[("busy.dat", WORKED_DATA), ("free.dat", WORKED_DATA)])
    holder = subprocess.Popen([wine, tools.hold_open, "busy.dat"], cwd=folder,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if holder.stdout.readline().strip() != b"held":
            return ["hold_open could not hold busy.dat"]
        result = run_redirected(wine, program, folder, ["busy.dat", "free.dat"],
                                subprocess.DEVNULL)
    finally:
        holder.stdin.close()
        holder.wait(timeout=HANG_LIMIT)
        holder.stdout.close()
    entries = [("busy.dat", open_error(reason("windows", "in_use"))),
               ("free.dat", WORKED_REPORT)]
    return compare(result, expected_output(folder, entries), 0)


def with_console_keys(wine, program, folder, tools, mode, args):
    """Runs the program through console_keys in MODE on a console of its
    own; its verdict and the program's exit status, or a failure's words."""
    path, failure = through_console_helper(wine, folder, tools.console_keys, "keys.txt",
                                           [mode, program] + args)
    if failure:
        return failure
    with open(path) as f:
        verdict, program_status = f.read().split()
    return verdict, int(program_status)


def case_keys_typed_during_the_listing(wine, program, folder, tools):
    # Keys pressed while the list is written (Page Up, a letter, Page Down)
    # are dropped before the prompt: only a key pressed after it closes the
    # window.
    names = ["%03d.dat" % number for number in range(100)]
    make(folder, files=[(name, WORKED_DATA) for name in names])
    said = with_console_keys(wine, program, folder, tools, "typed-ahead", names)
    if isinstance(said, str):
        return [said]
    words = {"ended": "it closed before a key was pressed after its prompt",
             "kept": "the keys pressed during the listing were still there at the prompt"}
    failures = [] if said[0] == "waits" else [words.get(said[0], said[0])]
    if said[1] != 1:
        failures.append("exit status %d, expected 1" % said[1])
    return failures


def case_console_input_output_to_a_pipe(wine, program, folder, tools):
    # Standard input a console, standard output a pipe, as for
    # `"Show levels.exe" x.dat | find "dat"` in a console: no prompt and no
    # wait for a key.
    make(folder, files=[("one.dat", WORKED_DATA)])
    said = with_console_keys(wine, program, folder, tools, "output-to-pipe", ["one.dat"])
    if isinstance(said, str):
        return [said]
    failures = [] if said[0] == "ended" else ["it said to press a key, with its output a pipe"]
    if said[1] != 1:
        failures.append("exit status %d, expected 1" % said[1])
    with open(os.path.join(folder, "output.txt"), "rb") as f:
        written = f.read()
    expected = expected_output(folder, [("one.dat", WORKED_REPORT)])
    if written != expected:
        failures.append("the pipe got %r, not %r" % (written, expected))
    return failures


CASES = {
    "many_files": case_many_files,
    "every_file_reported": case_every_file_reported,
    "names_escaped": case_names_escaped,
    "names_as_typed": case_names_as_typed,
    "no_file": case_no_file,
    "folder_dropped": case_folder_dropped,
    "empty_folder_only": case_empty_folder_only,
    "short_files": case_short_files,
    "folder_rules": case_folder_rules,
    "console_makes_room_for_every_file": case_console_makes_room_for_every_file,
    "console_grows_by_one_line": case_console_grows_by_one_line,
    "console_too_many_files": case_console_too_many_files,
    "pipe_input_does_not_wait": case_pipe_input_does_not_wait,
    "console_waits_for_a_key": case_console_waits_for_a_key,
    "console_with_redirected_input_does_not_wait":
        case_console_with_redirected_input_does_not_wait,
    "wildcards": case_wildcards,
    "help": case_help,
    "reasons_in_windows_words": case_reasons_in_windows_words,
    "trailing_separators": case_trailing_separators,
    "file_in_use": case_file_in_use,
    "keys_typed_during_the_listing": case_keys_typed_during_the_listing,
    "console_input_output_to_a_pipe": case_console_input_output_to_a_pipe,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--console-lines", help="the console_lines helper, a Windows program")
    parser.add_argument("--console-keys", help="the console_keys helper, a Windows program")
    parser.add_argument("--hold-open", help="the hold_open helper, a Windows program")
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
        if failures == SKIP:
            return skip("%s: Wine keeps no file attributes here" % name)
        print(("FAIL %s" if failures else "ok %s") % name)
        for failure in failures:
            print("  " + failure)
        failed = failed or bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
