#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the built tolvarin-table as a black box, one case at a time.

Two tables: the folder cases of tests/support/folder_cases.py (--case
folder.NAME), each folder walked into a CSV, into JSON Lines (also read by
python's json module) and into the text table, which must give exactly the
case's rows in its order, its lines on standard error and its exit status;
and the cases of bad input and of the command line below (--case NAME):
names that must show apart, paths past the limit, deep and wide folders,
output that cannot be written, a file of mode 000, usage errors, --help and
--version. Each compares what the program prints byte for byte, and checks
that no file in the case's folder was changed by the run.

--launcher runs the program through another command (Wine, qemu-user);
--target windows or qemu leaves out the cases that cannot apply there, each
with its reason; --static expects musl's words for errors. Run as root, a
case that needs an unprivileged user runs as nobody, as the black-box table
does.
"""

import argparse
import base64
import json
import os
import pty
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True
# Removing folders 1,000 deep recurses once per folder.
sys.setrecursionlimit(10000)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import folder_cases  # noqa: E402
from tolvarin_test import (  # noqa: E402
    CSV_HEADER, HANG_LIMIT, MIXED_RECORD, SKIP, TEXT_HEADER, WITHOUT_ACCESS_OVERRIDE,
    WORKED_RECORD, access_override_kept, csv_line, differs, escaped_name, file_codes, json_line,
    json_object, reason, table_status, table_summary, text_line, wait_for_end, wine_environment,
    wine_start, wine_stop, with_record)

UNPRIVILEGED = 65534  # Debian's nobody and nogroup
# strerror's words for ENAMETOOLONG: glibc's, and musl's in a static build.
NAME_TOO_LONG = {False: "File name too long", True: "Filename too long"}
USAGE = b"Usage: tolvarin-table [OPTION]... [--] [PATH]...\n"
TRY = b"Try 'tolvarin-table --help' for more information.\n"
WORKED = with_record(WORKED_RECORD, length=300)
MIXED = with_record(MIXED_RECORD)


class Run:
    """The program, how to run it, and the case's folder (the working
    directory of each run)."""

    def __init__(self, program, launcher, target, version, static, work, console_lines=None,
                 hold_open=None):
        self.program, self.launcher, self.target = program, launcher, target
        self.console_lines, self.hold_open = console_lines, hold_open
        self.name_too_long = NAME_TOO_LONG[static]
        self.version, self.work = version, work
        self.run_as = {}
        self.before = None  # the folder as the case made it
        self.watched = work  # the folder that no run may change

    def as_nobody(self):
        """From here on the program runs as nobody, from a copy in the
        case's folder, which nobody may enter."""
        if os.geteuid() != 0:
            return
        os.chmod(self.work, 0o755)
        self.program = shutil.copy(self.program, os.path.join(self.work, ".program"))
        self.run_as = dict(user=UNPRIVILEGED, group=UNPRIVILEGED, extra_groups=[])

    preload = None  # a library preloaded into each run (LD_PRELOAD)
    peak_memory = None  # the helper that measures a run's peak of memory
    environment = {}  # more variables for each run (the preloaded library's, Wine's)

    def __call__(self, args, stdout=subprocess.PIPE, **options):
        if self.before is None:
            self.before = snapshot(self.watched)
        if self.preload:
            options["env"] = dict(os.environ, LD_PRELOAD=self.preload, **self.environment)
        elif self.environment:
            options["env"] = dict(os.environ, **self.environment)
        return subprocess.run(self.launcher + [self.program] + args, cwd=self.work,
                              stdin=options.pop("stdin", subprocess.DEVNULL), stdout=stdout,
                              stderr=subprocess.PIPE, timeout=HANG_LIMIT, **self.run_as,
                              **options)


class Skip(Exception):
    """The case cannot run here, for the reason given."""


# On Windows every line that the program writes to a file or a pipe ends in
# CR LF: set by main for --target windows.
CRLF = False


def line_ends(text):
    """text with the line ends of the program's system: on Windows a CR
    before each LF that has none, never two."""
    return re.sub(rb"(?<!\r)\n", b"\r\n", text) if CRLF else text


def compare(failures, what, result, stdout, stderr, status):
    """Adds to failures what differs; stdout None is not compared. The
    expected texts are given with LF line ends where the program's system
    uses CR LF."""
    stdout = None if stdout is None else line_ends(stdout)
    stderr = line_ends(stderr)
    if stdout is not None and result.stdout != stdout:
        failures.append(differs(what + ": standard output", stdout, result.stdout))
    if result.stderr != stderr:
        failures.append(differs(what + ": standard error", stderr, result.stderr))
    if result.returncode != status:
        failures.append("%s: exit status %d, expected %d" % (what, result.returncode, status))


def lines(*texts):
    return "".join(text + "\n" for text in texts).encode("utf-8", "surrogateescape")


def usage(problem):
    """What a usage error writes: the problem, the usage line and the line
    that points to --help."""
    return lines("tolvarin-table: " + problem) + USAGE + TRY


def shown(name):
    """A name as the CSV and JSON show it: U+FFFD for each byte sequence
    that is not UTF-8 (python's decoder takes the same maximal subparts)."""
    return name.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def errors_for(errors, form):
    """The lines on standard error of one output form: a line given as
    ("csv", LINE) (a name that is not UTF-8) only with --csv and --json."""
    return [e[1] if isinstance(e, tuple) else e
            for e in errors if not isinstance(e, tuple) or form != "text"]


def reason_of(name, errors, separates=False):
    """The reason that standard error gives for a file without a report."""
    start = escaped_name(name, separates) + ": "
    said = [e for e in errors_for(errors, "text") if e.startswith(start)]
    return said[0][len(start):] if said else None


def raw(name):
    """A name's bytes, from a str with surrogateescape for bytes that are
    not UTF-8."""
    return name.encode("utf-8", "surrogateescape")


def unescaped(text):
    """A name's bytes from the text table's escapes (\\xNN, \\uNNNN, \\\\),
    as Linux writes them."""
    return re.sub(rb"\\(x[0-9A-F]{2}|u[0-9A-F]{4}|\\)",
                  lambda m: b"\\" if m[1] == b"\\" else bytes([int(m[1][1:], 16)])
                  if m[1][:1] == b"x" else chr(int(m[1][1:], 16)).encode("utf-8"),
                  text.encode("utf-8"))


def table_of(rows, errors=(), separates=False):
    """The CSV, the JSON Lines and the text table of rows of (name, size,
    status, codes), each name as found (a str, with surrogateescape for
    bytes that are not UTF-8); separates: \\ separates folders (Windows)."""
    csv = CSV_HEADER + b"".join(csv_line(shown(n), size, status, codes)
                                for n, size, status, codes in rows)
    json_lines = b"".join(json_line(shown(n), size, status, codes,
                                    reason_of(n, errors, separates), raw(n))
                          for n, size, status, codes in rows)
    text = TEXT_HEADER + b"".join(text_line(escaped_name(n, separates), status, codes)
                                  for n, _, status, codes in rows)
    return csv, json_lines, text


def check_json(failures, what, output, objects):
    """Each line of --json read by python's json module: exactly objects."""
    try:
        read = [json.loads(line) for line in output.decode("utf-8").split("\n")[:-1]]
    except ValueError as error:
        failures.append("%s: not JSON Lines in UTF-8: %s" % (what, error))
        return
    if read != objects or not output.endswith(b"\n") and objects:
        failures.append("%s: python's json module reads\n  %r\nnot\n  %r" % (what, read, objects))


def status_of(rows):
    return 0 if rows and all(row[2] != "error" for row in rows) else 1


def file_row(name, data):
    return (name, len(data), table_status(len(data)), file_codes(data))


def joined(run, name):
    """A name of parts joined by "/", as the program's system joins them:
    by "\\" on Windows."""
    return name.replace("/", "\\") if run.target == "windows" else name


def missing(run):
    """The reason for a file that does not exist, in the words of the
    program's system."""
    return reason(run.target, "missing")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def expect_table(run, failures, args, rows, errors, folders=0, chosen=()):
    """Runs args (after the options chosen) as CSV, as JSON Lines and as the
    text table: the rows of (name, size, status, codes), then errors and the
    summary on standard error (a line given as ("csv", LINE) only with --csv
    and --json)."""
    separates = run.target == "windows"
    csv, json_lines, text = table_of(rows, errors, separates)
    summary = table_summary([(r[2], r[3]) for r in rows], folders)
    for form, options, output in (("csv", ["--csv"], csv), ("json", ["--json"], json_lines),
                                  ("text", [], text)):
        result = run(list(chosen) + options + ["--"] + args)
        compare(failures, " ".join(list(chosen) + options) or "the text table", result, output,
                lines(*errors_for(errors, form), summary), status_of(rows))
        if form == "json":
            check_json(failures, "--json", result.stdout,
                       [json_object(shown(n), size, status, codes,
                                    reason_of(n, errors, separates), raw(n))
                        for n, size, status, codes in rows])


# The folder cases.

def folder_case(case):
    def check(run):
        if case.get("unprivileged"):
            run.as_nobody()
        given = case["name"]
        folder = os.path.join(run.work, given)
        os.mkdir(folder)
        folder_cases.make(case, folder)
        for path, letters in folder_cases.attributes(case):
            set_attributes(run, os.path.join(folder, *path.split("/")), letters)
        sep = "\\" if run.target == "windows" else "/"
        expected = folder_cases.rows(case, given, sep)
        csv = CSV_HEADER + b"".join(
            csv_line(None, row["size"], row["status"], row["codes"], field=row["csv"])
            for row in expected)
        # A name's bytes, from its escapes (on Windows every name is UTF-16).
        name_bytes = [None if run.target == "windows" else unescaped(row["text"])
                      for row in expected]
        json_lines = b"".join(json_line(row["name"], row["size"], row["status"], row["codes"],
                                        row["reason"], b)
                              for row, b in zip(expected, name_bytes))
        text = TEXT_HEADER + b"".join(text_line(row["text"], row["status"], row["codes"])
                                      for row in expected)
        status = 0 if expected and all(row["status"] != "error" for row in expected) else 1
        failures = []
        for form, options, output in (("csv", ["--csv", "--"], csv),
                                      ("csv", ["--csv", "-j", "1", "--"], csv),
                                      ("csv", ["--csv", "--jobs", "16", "--"], csv),
                                      ("json", ["--json", "--"], json_lines), ("text", [], text)):
            # The folder named alone that holds no file: named in the summary.
            stderr = lines(*[line.replace("The folder holds", "The folder %s holds" % given)
                             for line in folder_cases.errors(case, given, form, sep)])
            result = run(options + [given])
            compare(failures, " ".join(options[:-1]) or "the text table", result, output, stderr,
                    status)
            if form == "json":
                check_json(failures, "--json", result.stdout,
                           [json_object(row["name"], row["size"], row["status"], row["codes"],
                                        row["reason"], b)
                            for row, b in zip(expected, name_bytes)])
        return failures
    return check


def set_attributes(run, path, letters):
    """Gives a file Windows attributes with Wine's attrib, one letter at a
    time; a skip where they do not stick (Wine keeps them in extended
    attributes, which not every file system has)."""
    windows_path = "Z:" + path.replace("/", "\\")
    wine = run.launcher[0]
    for letter in letters:
        subprocess.run([wine, "attrib", "+" + letter.lower(), windows_path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=HANG_LIMIT)
    shown = subprocess.run([wine, "attrib", windows_path], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=HANG_LIMIT).stdout
    if any(letter.encode() not in shown.split(b"Z:")[0] for letter in letters):
        raise Skip("Wine keeps no file attributes here")


# Files named on their own.

def named_files_always_taken(run):
    """A file named on its own is read whatever its name: the names that a
    walked folder leaves out are taken."""
    names = [".hidden.dat", "desktop.ini", "one.levels", "Thumbs.db"]
    for name in names:
        write(os.path.join(run.work, name), MIXED)
    failures = []
    expect_table(run, failures, names, [file_row(n, MIXED) for n in names], [])
    return failures


def formula_names(run):
    """Names that a spreadsheet would run as a formula get a ' in the CSV;
    the text table shows them as they are."""
    names = ["+x.dat", "-", "-y.dat", "=1+1.dat", "@z.dat"]
    fields = ["'+x.dat", "'-", "'-y.dat", "'=1+1.dat", "'@z.dat"]
    if run.target != "windows":  # a tab, which sorts first
        names.insert(0, "\tt.dat")
        fields.insert(0, "'\tt.dat")
    for name in names:
        write(os.path.join(run.work, name), MIXED)
    codes = file_codes(MIXED)
    csv = CSV_HEADER + b"".join(csv_line(None, len(MIXED), "report", codes, field=f)
                                for f in fields)
    failures = []
    stderr = lines(table_summary([("report", codes)] * len(names)))
    compare(failures, "--csv", run(["--csv", "--"] + names), csv, stderr, 0)
    return failures


# Names that differ never show the same: in the text table and on standard
# error each escaped from its bytes as found; in the CSV and JSON as shown,
# U+FFFD for bytes that are not UTF-8. Each (name in the folder, data).
ESCAPED_NAMES = [
    ("bad\udcff\udcfe.dat", MIXED),   # two names that both show as bad\uFFFD\uFFFD.dat
    ("bad\udcff\udcfd.dat", WORKED),
    ("lit\\x1B.dat", MIXED),          # the text \x1B
    ("lit\x1b.dat", WORKED),           # ESC itself
    ("back\\slash.dat", MIXED),
    ("rlo\u202etxt.dat", MIXED),       # each bidirectional control
    ("bidi\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069.dat", WORKED),
    ("c1\u0085\u009b.dat", MIXED),     # C1 controls: NEL, CSI
    ("not\u2069\u202f.dat", WORKED),   # their neighbours, as they are
    ("say \"hi\".dat", MIXED),
]


def escaped_names(run):
    """Each name of ESCAPED_NAMES in a folder, and one named on its own that
    is missing: every face shows them apart, and standard error names each
    as the text table does. On Windows, the names that it allows."""
    windows = run.target == "windows"
    names = [(name, data) for name, data in ESCAPED_NAMES
             if not windows or not any(c in name for c in '\\"\x1b\udcff')]
    os.mkdir(os.path.join(run.work, "n"))
    for name, data in names:
        write(os.path.join(run.work.encode(), b"n",
                           name.encode("utf-8", "surrogateescape")), data)
    gone = "gone\u202e.dat" if windows else "gone\udcff\\\u202e.dat"
    # In natural order of the shown names, ties by the bytes: these names
    # hold no digits, and their letters are ASCII.
    sep = "\\" if windows else "/"
    rows = sorted([file_row("n" + sep + name, data) for name, data in names],
                  key=lambda row: (shown(row[0]).lower(),
                                   row[0].encode("utf-8", "surrogateescape")))
    rows.insert(0, (gone, None, "error", None))
    if windows:
        errors = ["gone<U+202E>.dat: " + missing(run)]
    else:
        errors = [("csv", "gone\\xFF\\\\\\u202E.dat: the name is not UTF-8: shown with U+FFFD "
                          "for its bytes"),
                  "gone\\xFF\\\\\\u202E.dat: " + missing(run),
                  ("csv", "n/bad\\xFF\\xFD.dat: the name is not UTF-8: shown with U+FFFD for its "
                          "bytes"),
                  ("csv", "n/bad\\xFF\\xFE.dat: the name is not UTF-8: shown with U+FFFD for its "
                          "bytes")]
    failures = []
    expect_table(run, failures, [gone.encode("utf-8", "surrogateescape"), b"n"], rows, errors)
    # Spelled out once, so that the oracle does not only check itself.
    text = run(["n"]).stdout
    if windows:
        for shown_as in (b"n\\rlo<U+202E>txt.dat",
                         b"n\\bidi<U+202A><U+202B><U+202C><U+202D><U+2066><U+2067><U+2068>"
                         b"<U+2069>.dat", b"n\\c1<U+0085><U+009B>.dat",
                         b"n\\not<U+2069>\xe2\x80\xaf.dat"):
            if b" " + shown_as + b"\r\n" not in text:
                failures.append("the text table has no line for %r:\n%r" % (shown_as, text))
        return failures
    for shown_as in (b"n/bad\\xFF\\xFD.dat", b"n/bad\\xFF\\xFE.dat", b"n/lit\\\\x1B.dat",
                     b"n/lit\\x1B.dat", b"n/back\\\\slash.dat", b"n/rlo\\u202Etxt.dat",
                     b"n/bidi\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069.dat",
                     b"n/c1\\u0085\\u009B.dat", b"n/not\\u2069\xe2\x80\xaf.dat"):
        if b" " + shown_as + b"\n" not in text:
            failures.append("the text table has no line for %r:\n%r" % (shown_as, text))
    return failures


def names_as_typed(run):
    """On Windows, where \\ can only separate, a path shows as it was typed
    and every \\ as it is: the \\\\?\\ form, a UNC-like path, a folder
    given with a doubled separator; in a folder x1f-series the files x1e.dat,
    x1f.dat and x20.dat alike; a file named u202E.dat apart from one whose
    name holds U+202E, which shows as <U+202E>."""
    os.mkdir(os.path.join(run.work, "x1f-series"))
    for name, data in (("x1e.dat", MIXED), ("x1f.dat", WORKED), ("x20.dat", MIXED),
                       ("u202E.dat", WORKED), ("\u202e.dat", MIXED)):
        write(os.path.join(run.work, "x1f-series", name), data)
    os.mkdir(os.path.join(run.work, "old"))
    write(os.path.join(run.work, "old", "one.dat"), WORKED)
    long_form = "\\\\?\\Z:" + os.path.join(run.work, "old").replace("/", "\\")
    unc = "\\\\server\\share\\x.dat"
    given = ["x1f-series", unc, "old\\\\", long_form]
    # A path's separators sort first: the \\\\ forms before the rest.
    rows = [file_row(long_form + "\\one.dat", WORKED), (unc, None, "error", None),
            file_row("old\\\\one.dat", WORKED)] + \
        [file_row("x1f-series\\" + name, data) for name, data in (
            ("u202E.dat", WORKED), ("x1e.dat", MIXED), ("x1f.dat", WORKED), ("x20.dat", MIXED),
            ("\u202e.dat", MIXED))]
    failures = []
    expect_table(run, failures, given, rows, [unc + ": " + reason(run.target, "no_folder")],
                 folders=3)
    # Spelled out once, so that the oracle does not only check itself.
    text = run(given).stdout
    for shown_as in (long_form.encode() + b"\\one.dat", b"\\\\server\\share\\x.dat",
                     b"old\\\\one.dat", b"x1f-series\\u202E.dat", b"x1f-series\\x1e.dat",
                     b"x1f-series\\x1f.dat", b"x1f-series\\x20.dat",
                     b"x1f-series\\<U+202E>.dat"):
        if b" " + shown_as + line_ends(b"\n") not in text:
            failures.append("the text table has no line for %r:\n%r" % (shown_as, text))
    return failures


def names_not_utf8_of_one_length(run):
    """Two names that differ only in their bytes that are not UTF-8, each
    as long as its shown name (three bytes, one U+FFFD): both are named on
    standard error with --csv and --json, and the text table shows them
    apart."""
    names = ["a\udcf0\udc9f\udc98.dat", "a\udcf0\udc9f\udc99.dat"]
    os.mkdir(os.path.join(run.work, "n"))
    for name, data in zip(names, (MIXED, WORKED)):
        write(os.path.join(run.work.encode(), b"n", name.encode("utf-8", "surrogateescape")), data)
    assert all(len(shown(n).encode()) == len(n.encode("utf-8", "surrogateescape")) for n in names)
    failures = []
    expect_table(run, failures, ["n"],
                 [file_row("n/" + names[0], MIXED), file_row("n/" + names[1], WORKED)],
                 [("csv", "n/a\\xF0\\x9F\\x98.dat: the name is not UTF-8: shown with U+FFFD for "
                          "its bytes"),
                  ("csv", "n/a\\xF0\\x9F\\x99.dat: the name is not UTF-8: shown with U+FFFD for "
                          "its bytes")])
    return failures


def missing_and_present(run):
    """A file that cannot be opened gets its row and its line; every other
    file is still reported, and the exit status is 1."""
    write(os.path.join(run.work, "b.dat"), WORKED)
    failures = []
    expect_table(run, failures, ["b.dat", "a.dat", "c.dat"],
                 [("a.dat", None, "error", None), file_row("b.dat", WORKED),
                  ("c.dat", None, "error", None)],
                 ["a.dat: " + missing(run), "c.dat: " + missing(run)])
    return failures


def unreadable_file(run):
    """A file of mode 000: an error row with its size, and the reason."""
    run.as_nobody()
    os.mkdir(os.path.join(run.work, "data"))
    write(os.path.join(run.work, "data", "locked.dat"), WORKED)
    write(os.path.join(run.work, "data", "open.dat"), MIXED)
    os.chmod(os.path.join(run.work, "data", "locked.dat"), 0)
    failures = []
    expect_table(run, failures, ["data"],
                 [("data/locked.dat", len(WORKED), "error", None),
                  file_row("data/open.dat", MIXED)],
                 ["data/locked.dat: Permission denied"])
    return failures


def unreadable_folder_named(run):
    """A folder named on its own that may not be listed: its row, with the
    reason, and the other paths still read."""
    run.as_nobody()
    os.mkdir(os.path.join(run.work, "locked"))
    write(os.path.join(run.work, "locked", "x.dat"), WORKED)
    write(os.path.join(run.work, "open.dat"), MIXED)
    os.chmod(os.path.join(run.work, "locked"), 0)
    failures = []
    expect_table(run, failures, ["open.dat", "locked"],
                 [("locked", None, "error", None), file_row("open.dat", MIXED)],
                 ["locked: Permission denied"])
    return failures


def size_unlike_contents(run):
    """A file whose size says 0 but that gives bytes (/proc/self/status) is
    read as what it gives, as a pipe is: a report of its first bytes (text,
    so codes without a name), its size what was read, named or walked."""
    os.mkdir(os.path.join(run.work, "data"))
    os.symlink("/proc/self/status", os.path.join(run.work, "data", "status"))
    failures = []
    result = run(["--csv", "/proc/self/status", "data"])
    lines_out = result.stdout.split(b"\r\n")
    if (lines_out[0] + b"\r\n" != CSV_HEADER or len(lines_out) != 4 or
            not lines_out[1].startswith(b"/proc/self/status,261,report,Unknown (") or
            not lines_out[2].startswith(b"data/status,261,report,Unknown (")):
        failures.append("not two reports of 261 bytes: %r" % result.stdout)
    compare(failures, "--csv", result, None,
            lines("2 files: 2 with a report (2 with unknown codes), 0 without."), 0)
    return failures


def unlisted_folder_ties_with_a_file(run):
    """A folder that may not be listed, whose name ties with a file's (A and
    a): its row goes among the files by the bytes of the names, as in the
    order of the whole paths (data/A before data/a), on any number of
    threads."""
    run.as_nobody()
    os.makedirs(os.path.join(run.work, "data", "A"))
    write(os.path.join(run.work, "data", "A", "x.dat"), WORKED)
    write(os.path.join(run.work, "data", "a"), MIXED)
    write(os.path.join(run.work, "data", "b"), MIXED)
    os.chmod(os.path.join(run.work, "data", "A"), 0)
    failures = []
    rows = [("data/A", None, "error", None), file_row("data/a", MIXED), file_row("data/b", MIXED)]
    csv, _, _ = table_of(rows, ["data/A: Permission denied"])
    stderr = lines("data/A: Permission denied", table_summary([(r[2], r[3]) for r in rows]))
    for jobs in ("1", "16"):
        compare(failures, "-j " + jobs, run(["--csv", "-j", jobs, "data"]), csv, stderr, 1)
    return failures


def pipe_named_on_its_own(run):
    """A pipe named on its own is read until it gives the record, even where
    its writer keeps it open."""
    read_end, write_end = os.pipe()
    data = with_record(MIXED_RECORD, length=400)
    os.write(write_end, data)
    try:
        failures = []
        result = run(["--csv", "--", "/dev/stdin"], stdin=read_end)
        compare(failures, "--csv", result,
                CSV_HEADER + csv_line("/dev/stdin", 261, "report", file_codes(data)),
                lines(table_summary([("report", file_codes(data))])), 0)
    finally:
        os.close(read_end)
        os.close(write_end)
    return failures


# Cases run only with a library of tests/support preloaded (--preload),
# which changes what the program finds: each is a test of its own.

def subfolder_swapped_for_a_link(run):
    """A subfolder that a link to another folder replaces after the walk
    has listed it as a folder, before it opens it (swap_folder_for_link):
    the link is not followed, the folder's row gives the reason, none of
    the link target's files is read, and the rest of the folder is; on any
    number of threads."""
    for folder in ("data", "data/swap", "elsewhere"):
        os.mkdir(os.path.join(run.work, folder))
    write(os.path.join(run.work, "data", "a.dat"), MIXED)
    write(os.path.join(run.work, "data", "swap", "inner.dat"), MIXED)
    write(os.path.join(run.work, "data", "z.dat"), WORKED)
    write(os.path.join(run.work, "elsewhere", "secret.dat"), WORKED)
    swap, away = os.path.join(run.work, "data", "swap"), os.path.join(run.work, "moved")
    run.environment = dict(TOLVARIN_SWAP_NAME="swap", TOLVARIN_SWAP_AWAY=away,
                           TOLVARIN_SWAP_TARGET=os.path.join(run.work, "elsewhere"))
    rows = [file_row("data/a.dat", MIXED), ("data/swap", None, "error", None),
            file_row("data/z.dat", WORKED)]
    errors = ["data/swap: Not a directory"]
    csv, _, _ = table_of(rows, errors)
    failures = []
    for jobs in ("1", "16"):
        compare(failures, "--csv -j " + jobs, run(["--csv", "-j", jobs, "data"]), csv,
                lines(*errors, table_summary([(r[2], r[3]) for r in rows])), 1)
        if not os.path.islink(swap):
            failures.append("-j %s: data/swap was not replaced by a link" % jobs)
            break
        os.remove(swap)
        os.rename(away, swap)
    run.before = None  # the case changes its folder, and puts it back
    return failures


def output_file_told_by_its_device(run):
    """Standard output on a file of another file system whose inode number
    is that of a walked file (output_inode_as): the walked file is read, as
    only a file of the same device and inode is the output file. On the same
    device it is left out, which shows that the library took effect."""
    os.mkdir(os.path.join(run.work, "data"))
    write(os.path.join(run.work, "data", "a.dat"), MIXED)
    write(os.path.join(run.work, "data", "b.dat"), WORKED)
    rows = [file_row("data/a.dat", MIXED), file_row("data/b.dat", WORKED)]
    failures = []
    for shift, left_out in (("1", []), ("0", ["data/a.dat"])):
        run.environment = dict(
            TOLVARIN_OUTPUT_INODE="%d" % os.stat(os.path.join(run.work, "data", "a.dat")).st_ino,
            TOLVARIN_OUTPUT_DEVICE_SHIFT=shift)
        kept = [row for row in rows if row[0] not in left_out]
        csv, _, _ = table_of(kept)
        with tempfile.TemporaryFile() as out:
            result = run(["--csv", "data"], stdout=out)
            out.seek(0)
            result.stdout = out.read()
        compare(failures, "device %s" % ("another" if shift == "1" else "the same"), result, csv,
                lines(*[name + ": the output file, left out" for name in left_out],
                      table_summary([(r[2], r[3]) for r in kept])), 0)
    return failures


PRELOADED_CASES = {"subfolder_swapped_for_a_link": subfolder_swapped_for_a_link,
                   "output_file_told_by_its_device": output_file_told_by_its_device}


# Paths as Windows users give them, and the same on Linux.

def wildcards(run):
    """On Windows * and ? in the last part of a path stand for each name
    there that matches, as cmd's dir reads them: each a file or a folder,
    walked, leaving out what a walk leaves out (a .levels report, a hidden
    name); in natural order among the rest. A pattern that matches nothing,
    or only . and .. or names left out, is a row with the reason."""
    os.makedirs(os.path.join(run.work, "names", "caf\u00e9s", "inner"))
    for name in ("caf\u00e9.dat", "caf10.dat", "caf9.dat", "cafe.levels", "other.dat", "x.dat",
                 os.path.join("caf\u00e9s", "a.dat"), os.path.join("caf\u00e9s", "inner", "b.dat")):
        write(os.path.join(run.work, "names", name), MIXED)
    row = lambda name: file_row(name, MIXED)  # noqa: E731
    failures = []
    write(os.path.join(run.work, "names", "secret.dat"), MIXED)
    set_attributes(run, os.path.join(run.work, "names", "secret.dat"), "H")
    expect_table(run, failures, ["names\\caf*", "names\\?.dat", "names\\zz*.dat", "x*",
                                 "names\\.*", "names\\sec*"],
                 [("names\\.*", None, "error", None), row("names\\caf9.dat"), row("names\\caf10.dat"),
                  row("names\\caf\u00e9.dat"),
                  row("names\\caf\u00e9s\\a.dat"), row("names\\caf\u00e9s\\inner\\b.dat"),
                  ("names\\sec*", None, "error", None), row("names\\x.dat"),
                  ("names\\zz*.dat", None, "error", None), ("x*", None, "error", None)],
                 ["names\\.*: no file matches", "names\\sec*: no file matches",
                  "names\\zz*.dat: no file matches", "x*: no file matches"], folders=1)
    # The folder's part as given, with either separator.
    expect_table(run, failures, ["names/?.dat"], [row("names/x.dat")], [])
    return failures


def wildcards_leave_out_as_a_walk(run):
    """A wildcard leaves out what a walk of its folder leaves out: the file
    that cmd's ">" opened for the output, in the folder (with the line that
    says so), levels.bat's reports beside the files, the folder settings,
    hidden files and names that begin with "."; each named without a
    wildcard is read. With --hidden it takes them, as the walk does; never
    the output file."""
    os.mkdir(os.path.join(run.work, "w"))
    names = ["one.dat", "one.dat.levels", "two.dat", "desktop.ini", "Thumbs.db", ".one.dat",
             "secret.dat"]
    for name in names:
        write(os.path.join(run.work, "w", name), MIXED)
    set_attributes(run, os.path.join(run.work, "w", "secret.dat"), "H")
    failures = []
    expect_table(run, failures, ["w\\one*"], [file_row("w\\one.dat", MIXED)], [])
    expect_table(run, failures, ["w\\one.dat.levels", "w\\.one.dat"],
                 [file_row("w\\.one.dat", MIXED), file_row("w\\one.dat.levels", MIXED)], [])
    everything = sorted(names, key=str.lower)
    expect_table(run, failures, ["w\\one*", "w\\s*"],
                 [file_row("w\\" + n, MIXED) for n in ("one.dat", "one.dat.levels", "secret.dat")],
                 [], chosen=["--hidden"])
    for chosen, taken in (("", ["one.dat", "two.dat"]), (" --hidden", everything)):
        rows = [file_row(name, MIXED) for name in taken]
        csv, _, _ = table_of(rows)
        with open(os.path.join(run.work, "run.bat"), "wb") as f:
            f.write(b'@cd w\r\n@"Z:%s" --csv%s * > star.txt\r\n'
                    % (run.program.replace("/", "\\").encode(), chosen.encode()))
        result = subprocess.run(run.launcher + ["cmd", "/c", "run.bat"], cwd=run.work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=HANG_LIMIT)
        with open(os.path.join(run.work, "w", "star.txt"), "rb") as out:
            result.stdout = out.read()
        compare(failures, "--csv%s * > star.txt" % chosen, result, csv,
                lines("star.txt: the output file, left out",
                      table_summary([(r[2], r[3]) for r in rows])), 0)
    run.before = None  # the case wrote its output into its folder
    return failures


def wildcards_read_as_named(run):
    """On Linux the shell expands wildcards: a name that holds * or ? is a
    file's name like any other."""
    write(os.path.join(run.work, "a*.dat"), MIXED)
    write(os.path.join(run.work, "ab.dat"), WORKED)
    failures = []
    expect_table(run, failures, ["a*.dat", "a?.dat"],
                 [file_row("a*.dat", MIXED), ("a?.dat", None, "error", None)],
                 ["a?.dat: " + missing(run)])
    return failures


def trailing_separators(run):
    """A folder given with a separator at its end: none is doubled; inside
    it, each part is joined by the system's own ("\\" on Windows)."""
    for folder in ("data", "more"):
        os.makedirs(os.path.join(run.work, folder, "sub"))
        write(os.path.join(run.work, folder, "one.dat"), MIXED)
        write(os.path.join(run.work, folder, "sub", "two.dat"), WORKED)
    failures = []
    if run.target == "windows":
        given = ["data\\", "more/"]
        names = ["data\\one.dat", "data\\sub\\two.dat", "more/one.dat", "more/sub\\two.dat"]
    else:
        given = ["data/", "more"]
        names = ["data/one.dat", "data/sub/two.dat", "more/one.dat", "more/sub/two.dat"]
    expect_table(run, failures, given,
                 [file_row(name, WORKED if "two" in name else MIXED) for name in names], [],
                 folders=2)
    return failures


def drive_roots(run):
    """A drive given as its root (T:\\) or alone (T:, its current folder):
    no separator doubled, and T: alone is the folder that the program was
    started in, not the root. The drive is a letter mapped, in the test's
    own Wine prefix, to a folder of the case."""
    drive = os.path.join(run.work, "drive")
    os.makedirs(os.path.join(drive, "saves"))
    write(os.path.join(drive, "one.dat"), MIXED)
    write(os.path.join(drive, "saves", "9.dat"), WORKED)
    link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "t:")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(drive, link)
    try:
        run.work = os.path.join(drive, "saves")  # where T: alone leads
        failures = []
        expect_table(run, failures, ["T:\\"],
                     [file_row("T:\\one.dat", MIXED), file_row("T:\\saves\\9.dat", WORKED)], [],
                     folders=1)
        expect_table(run, failures, ["T:"], [file_row("T:9.dat", WORKED)], [], folders=1)
    finally:
        os.remove(link)
    return failures


def line_ends_to_a_file(run):
    """Standard output and standard error to files: every line ends as the
    system's lines do, CR LF on Windows (the CSV's on every system)."""
    folder_of_files(run, 2)
    failures = []
    for options in (["--csv"], [], ["--help"]):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run(run.launcher + [run.program] + options + ["data", "gone.dat"],
                                    cwd=run.work, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err, timeout=HANG_LIMIT).returncode
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess([], status, out.read(), err.read())
        expected = run(options + ["data", "gone.dat"])
        if b"\r\r" in result.stdout + result.stderr:
            failures.append("%s: a line ends in CR CR LF" % options)
        if not options:
            sep = "\\" if run.target == "windows" else "/"
            rows = [file_row("data%s%d.dat" % (sep, i), MIXED) for i in range(2)] + \
                [("gone.dat", None, "error", None)]
            _, _, text = table_of(rows, ["gone.dat: " + missing(run)],
                                  separates=run.target == "windows")
            compare(failures, "the text table to a file", result, text,
                    lines("gone.dat: " + missing(run),
                          table_summary([(r[2], r[3]) for r in rows], 1)), 1)
        compare(failures, "%s to a file, against a pipe" % options, result, expected.stdout,
                expected.stderr, expected.returncode)
    return failures


def file_in_use(run):
    """A file that another program holds open, sharing it with no one: its
    row says so in Windows' own words, with its size, which is still known.
    The file beside it is read."""
    if not run.hold_open:
        raise Skip("no --hold-open")
    folder_of_files(run, 1)
    write(os.path.join(run.work, "data", "busy.dat"), WORKED)
    holder = subprocess.Popen(run.launcher + [run.hold_open, "data\\busy.dat"], cwd=run.work,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if holder.stdout.readline().strip() != b"held":
            return ["hold_open could not hold data\\busy.dat"]
        failures = []
        expect_table(run, failures, ["data"],
                     [file_row("data\\0.dat", MIXED), ("data\\busy.dat", len(WORKED), "error", None)],
                     ["data\\busy.dat: " + reason(run.target, "in_use")], folders=1)
    finally:
        holder.stdin.close()
        holder.wait(timeout=HANG_LIMIT)
        holder.stdout.close()
    return failures


def wine_without_access_override(run, prefix, probe):
    """Run as root, from here on Wine runs without root's access override, in
    a prefix of its own (its wineserver, which opens the files, too): Wine
    runs only as its prefix's owner, so the case cannot run as nobody.
    probe, a file of mode 000, shows that the override is gone."""
    kept = access_override_kept(probe)
    if kept is not None:
        raise Skip(kept)
    run.environment = wine_environment(prefix)
    wine_start(run.environment, WITHOUT_ACCESS_OVERRIDE)
    run.launcher = WITHOUT_ACCESS_OVERRIDE + run.launcher


def access_denied(run):
    """A file that may not be read: its row gives the reason in Windows'
    words, with its size; so does a wildcard in a folder that may not be
    listed, as Show levels says it. Under Wine a file and a folder of mode
    000, which root reads: run as root, Wine runs without root's access
    override."""
    folder_of_files(run, 1)
    write(os.path.join(run.work, "data", "locked.dat"), WORKED)
    os.chmod(os.path.join(run.work, "data", "locked.dat"), 0)
    os.mkdir(os.path.join(run.work, "closed"))
    write(os.path.join(run.work, "closed", "a.dat"), MIXED)
    os.chmod(os.path.join(run.work, "closed"), 0)
    if os.geteuid() != 0:
        return expect_access_denied(run)
    with tempfile.TemporaryDirectory(prefix="tolvarin-wine-") as prefix:
        try:
            wine_without_access_override(run, prefix,
                                         os.path.join(run.work, "data", "locked.dat"))
            return expect_access_denied(run)
        finally:
            wine_stop(wine_environment(prefix))


def expect_access_denied(run):
    """The rows and the words of access_denied's file and folder."""
    failures = []
    expect_table(run, failures, ["data"],
                 [file_row("data\\0.dat", MIXED), ("data\\locked.dat", len(WORKED), "error", None)],
                 ["data\\locked.dat: " + reason(run.target, "denied")], folders=1)
    expect_table(run, failures, ["closed\\*.dat", "data\\0.*"],
                 [("closed\\*.dat", None, "error", None), file_row("data\\0.dat", MIXED)],
                 ["closed\\*.dat: " + reason(run.target, "denied")])
    return failures


def pipe_fed_in_pieces(run):
    """A named FIFO whose writer sends 100 bytes, waits until the reader has
    taken them, then sends the rest: the record is whole, read on."""
    fifo = os.path.join(run.work, "pipe")
    os.mkfifo(fifo)
    data = with_record(MIXED_RECORD, length=300)
    proc = subprocess.Popen(run.launcher + [run.program, "--csv", "pipe"], cwd=run.work,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        # Opened for reading too, so that the count of bytes waiting can be
        # asked; the program takes the first 100 before the rest is sent.
        import fcntl
        import termios
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        writer = os.open(fifo, os.O_WRONLY)
        os.write(writer, data[:100])
        waiting = bytearray(4)
        while True:
            fcntl.ioctl(reader, termios.FIONREAD, waiting)
            if int.from_bytes(waiting, sys.byteorder) == 0:
                break
            os.sched_yield()
        os.write(writer, data[100:])
        os.close(writer)
        os.close(reader)
        out, err = proc.communicate(timeout=HANG_LIMIT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    failures = []
    result = subprocess.CompletedProcess(proc.args, proc.returncode, out, err)
    compare(failures, "--csv", result,
            CSV_HEADER + csv_line("pipe", 261, "report", file_codes(data)),
            lines(table_summary([("report", file_codes(data))])), 0)
    return failures


# The names to read: lists, globs, the output file.

def files_from(run):
    """--files-from FILE and - (standard input), names ended by newlines or
    with -0 by NUL: one header, one summary, one order over all the names
    and the arguments, each name taken as an argument is (a folder walked).
    A list whose last name has no terminator after it keeps that name; with
    -0 a newline is part of a name."""
    os.mkdir(os.path.join(run.work, "data"))
    write(os.path.join(run.work, "data", "b.dat"), WORKED)
    write(os.path.join(run.work, "data", "a.dat"), MIXED)
    write(os.path.join(run.work, "c 1.dat"), MIXED)
    write(os.path.join(run.work, "zero.list"), b"data\0c 1.dat\0")
    write(os.path.join(run.work, "lines.list"), b"c 1.dat\ndata\n")
    write(os.path.join(run.work, "zero_unended.list"), b"data\0c 1.dat")
    write(os.path.join(run.work, "lines_unended.list"), b"c 1.dat\ndata")
    newline_name = run.target != "windows"  # a Windows name cannot hold one
    if newline_name:
        write(os.path.join(run.work, "new\nline.dat"), WORKED)
        write(os.path.join(run.work, "newline.list"), b"new\nline.dat\0")
    rows = [file_row("c 1.dat", MIXED), file_row(joined(run, "data/a.dat"), MIXED),
            file_row(joined(run, "data/b.dat"), WORKED), ("x.dat", None, "error", None)]
    csv, _, _ = table_of(rows, ["x.dat: " + missing(run)])
    stderr = lines("x.dat: " + missing(run),
                   table_summary([(r[2], r[3]) for r in rows], 1))
    failures = []
    for args, stdin in ((["-0", "--files-from", "zero.list", "x.dat"], None),
                        (["x.dat", "--files-from=lines.list"], None),
                        (["--null", "--files-from", "-", "x.dat"], "zero.list"),
                        (["--files-from", "-", "x.dat"], "lines.list"),
                        (["-0", "--files-from", "zero_unended.list", "x.dat"], None),
                        (["x.dat", "--files-from", "lines_unended.list"], None),
                        (["-0", "--files-from", "-", "x.dat"], "zero_unended.list"),
                        (["--files-from", "-", "x.dat"], "lines_unended.list")):
        with open(os.path.join(run.work, stdin or "zero.list"), "rb") as given:
            compare(failures, shlex.join(args), run(["--csv"] + args, stdin=given), csv, stderr,
                    1)
    if newline_name:
        rows = [file_row("new\nline.dat", WORKED)]
        csv, _, _ = table_of(rows)
        compare(failures, "-0 --files-from newline.list",
                run(["--csv", "-0", "--files-from", "newline.list"]), csv,
                lines(table_summary([(r[2], r[3]) for r in rows])), 0)
    compare(failures, "--files-from absent", run(["--files-from", "absent.list"]), b"",
            lines("tolvarin-table: absent.list: " + missing(run)), 2)
    return failures


def list_with_nul_without_null(run):
    """A list of names that end with NUL (find -print0) read as lines: an
    error that names the list and the line, with the hint -0, status 2 and
    nothing read; -0 with no list to read is a usage error."""
    write(os.path.join(run.work, "a.dat"), MIXED)
    write(os.path.join(run.work, "b.dat"), MIXED)
    write(os.path.join(run.work, "print0.list"), b"a.dat\nb.dat\0a.dat\0")
    said = "line 2 holds a NUL byte: names that end with NUL need -0"
    failures = []
    for args, stdin, named in ((["--files-from", "print0.list", "a.dat"], None, "print0.list"),
                               (["a.dat", "--files-from=-"], "print0.list", "standard input")):
        with open(os.path.join(run.work, stdin or "print0.list"), "rb") as given:
            compare(failures, shlex.join(args), run(args, stdin=given), b"",
                    lines("tolvarin-table: %s: %s" % (named, said)), 2)
    for option in ("-0", "--null"):
        compare(failures, option + " a.dat", run([option, "a.dat"]), b"",
                usage("-0 and --null need --files-from"), 2)
    return failures


def several_lists(run):
    """--files-from given more than once: each list read in turn, every name
    in one table with the arguments; -0 holds for each list."""
    os.mkdir(os.path.join(run.work, "sub"))
    for name in ("a.dat", "b.dat", "c.dat", "sub/d.dat"):
        write(os.path.join(run.work, *name.split("/")), MIXED)
    write(os.path.join(run.work, "one.list"), b"c.dat\n")
    write(os.path.join(run.work, "two.list"), b"sub\na.dat\n")
    write(os.path.join(run.work, "one.zero"), b"c.dat\0")
    write(os.path.join(run.work, "two.zero"), b"sub\0a.dat\0")
    rows = [file_row(n, MIXED) for n in ("a.dat", "b.dat", "c.dat")] + \
        [file_row(joined(run, "sub/d.dat"), MIXED)]
    csv, _, _ = table_of(rows)
    stderr = lines(table_summary([(r[2], r[3]) for r in rows], 1))
    failures = []
    for args in (["--files-from", "one.list", "b.dat", "--files-from", "two.list"],
                 ["--files-from=one.zero", "-0", "--files-from", "two.zero", "b.dat"]):
        compare(failures, shlex.join(args), run(["--csv"] + args), csv, stderr, 0)
    return failures


def lists_made_on_windows(run):
    """A list of lines with a byte-order mark and CR LF line ends (dir /b >
    list): the mark skipped, each CR LF a line end; with -0 a CR is a byte of
    the name. On Windows a list in UTF-16 (Notepad's "Unicode", PowerShell
    5's >) with its byte-order mark is read as UTF-16; elsewhere its NUL
    bytes say that it is no list of lines."""
    os.mkdir(os.path.join(run.work, "sub"))
    for name in ("a.dat", "c d.dat", "caf\u00e9.dat", "sub/e.dat"):
        write(os.path.join(run.work, *name.split("/")), MIXED)
    names = "a.dat\r\nsub\r\nc d.dat\r\ncaf\u00e9.dat\r\n"
    write(os.path.join(run.work, "crlf.list"), b"\xef\xbb\xbf" + names.encode())
    write(os.path.join(run.work, "utf16.list"), b"\xff\xfe" + names.encode("utf-16-le"))
    if run.target != "windows":
        write(os.path.join(run.work, "cr.dat\r"), MIXED)
        write(os.path.join(run.work, "cr.zero"), b"cr.dat\r\0")
    rows = [file_row(n, MIXED) for n in ("a.dat", "c d.dat", "caf\u00e9.dat")] + \
        [file_row(joined(run, "sub/e.dat"), MIXED)]
    csv, _, _ = table_of(rows)
    stderr = lines(table_summary([(r[2], r[3]) for r in rows], 1))
    failures = []
    compare(failures, "BOM and CR LF", run(["--csv", "--files-from", "crlf.list"]), csv, stderr,
            0)
    with open(os.path.join(run.work, "crlf.list"), "rb") as given:
        compare(failures, "BOM and CR LF on standard input",
                run(["--csv", "--files-from", "-"], stdin=given), csv, stderr, 0)
    if run.target == "windows":
        compare(failures, "UTF-16", run(["--csv", "--files-from", "utf16.list"]), csv, stderr, 0)
    else:
        compare(failures, "UTF-16", run(["--csv", "--files-from", "utf16.list"]), b"",
                lines("tolvarin-table: utf16.list: line 1 holds a NUL byte: names that end "
                      "with NUL need -0"), 2)
        # A name may end in CR where it is no line end.
        rows = [file_row("cr.dat\r", MIXED)]
        compare(failures, "-0 keeps the CR", run(["--csv", "-0", "--files-from", "cr.zero"]),
                table_of(rows)[0], lines(table_summary([(r[2], r[3]) for r in rows])), 0)
    return failures


def fifo_in_a_list(run):
    """A FIFO named in a list is opened as a walk opens a file: a row "not a
    regular file", never a wait for a writer. (A writer stands by all the
    same: a run that waits gets its bytes and shows a report, and ends.)"""
    write(os.path.join(run.work, "a.dat"), MIXED)
    os.mkfifo(os.path.join(run.work, "fifo"))
    write(os.path.join(run.work, "names.list"), b"fifo\na.dat\n")

    def stand_by():
        try:
            with open(os.path.join(run.work, "fifo"), "wb") as f:
                f.write(MIXED)
        except BrokenPipeError:
            pass
    writer = threading.Thread(target=stand_by)
    writer.start()
    try:
        result = run(["--csv", "--files-from", "names.list"])
    finally:
        # Lets the writer's open end, whether or not the run opened the FIFO.
        unblock = os.open(os.path.join(run.work, "fifo"), os.O_RDONLY | os.O_NONBLOCK)
        writer.join()
        os.close(unblock)
    run.before = None  # the writer's bytes may change the FIFO's times
    rows = [file_row("a.dat", MIXED), ("fifo", None, "error", None)]
    failures = []
    compare(failures, "--files-from", result, table_of(rows, ["fifo: not a regular file"])[0],
            lines("fifo: not a regular file", table_summary([(r[2], r[3]) for r in rows])), 1)
    return failures


def globs_choose_names(run):
    """-g GLOB takes the walked files whose last part matches; !GLOB leaves
    out files and folders; a file named on its own is always taken. A *
    matches no byte too, at the end of a glob as anywhere."""
    os.mkdir(os.path.join(run.work, "data"))
    for folder in ("sub", "skip", "sub.dat"):
        os.mkdir(os.path.join(run.work, "data", folder))
    for name in ("a", "a.dat", "b.txt", "README", "sub/c.dat", "skip/d.dat", "sub.dat/e.txt",
                 "old.dat", "[x].dat"):
        write(os.path.join(run.work, "data", *name.split("/")), MIXED)
    write(os.path.join(run.work, "notes.txt"), MIXED)
    failures = []
    for args, names in (
            (["-g", "*.dat", "--glob", "!skip", "-g", "!old.*"],
             ["data/[x].dat", "data/a.dat", "data/sub/c.dat"]),
            (["--glob=?.txt", "-g", "[a-b].*"], ["data/a.dat", "data/b.txt", "data/sub.dat/e.txt"]),
            (["-g", "\\[x].dat"], ["data/[x].dat"]),
            (["-g", "!*.dat"], ["data/a", "data/b.txt", "data/README"]),
            (["-g", "a*"], ["data/a", "data/a.dat"])):
        rows = [file_row(joined(run, n), MIXED)
                for n in sorted(names + ["notes.txt"], key=lambda n: n.lower().replace("/", "\0"))]
        csv, _, _ = table_of(rows)
        compare(failures, shlex.join(args), run(["--csv"] + args + ["data", "notes.txt"]), csv,
                lines(table_summary([(r[2], r[3]) for r in rows])), 0)
    return failures


def globs_match_as_windows_does(run):
    """On Windows -g ignores case, as the arguments' wildcards do: *.DAT
    takes a.dat and B.Dat, !OLD leaves out the folder old; a character
    outside ASCII is one character to ?, whatever its case (\u00c9 for
    \u00e9)."""
    os.makedirs(os.path.join(run.work, "data", "old"))
    for name in ("a.dat", "B.Dat", "c.txt", "old\\d.dat", "caf\u00e9.dat"):
        write(os.path.join(run.work, "data", *name.split("\\")), MIXED)
    failures = []
    for args, names in ((["-g", "*.DAT"], ["a.dat", "B.Dat", "caf\u00e9.dat", "old\\d.dat"]),
                        (["-g", "!OLD", "-g", "*.dat"], ["a.dat", "B.Dat", "caf\u00e9.dat"]),
                        (["-g", "CAF?.DAT"], ["caf\u00e9.dat"]),
                        (["-g", "caf\u00c9.dat"], ["caf\u00e9.dat"])):
        rows = [file_row("data\\" + n, MIXED) for n in names]
        csv, _, _ = table_of(rows)
        compare(failures, shlex.join(args), run(["--csv"] + args + ["data"]), csv,
                lines(table_summary([(r[2], r[3]) for r in rows])), 0)
    return failures


def reasons_in_windows_words(run):
    """Each reason in Windows' own words, the system's message for its error
    code: a missing file, a missing folder, a device's name; in the text
    table's standard error and in the JSON's "error"."""
    write(os.path.join(run.work, "ok.dat"), MIXED)
    failures = []
    expect_table(run, failures, ["gone.dat", "nowhere\\x.dat", "con.dat", "ok.dat"],
                 [("con.dat", None, "error", None), ("gone.dat", None, "error", None),
                  ("nowhere\\x.dat", None, "error", None), file_row("ok.dat", MIXED)],
                 ["con.dat: " + reason(run.target, "device"),
                  "gone.dat: " + reason(run.target, "missing"),
                  "nowhere\\x.dat: " + reason(run.target, "no_folder")])
    return failures


def globs_as_fd_and_rg_take_them(run):
    """Globs as fd and rg take them: without "/" a name's last part, with
    "/" the path inside the walked folder; **, {a,b}, characters not bytes;
    the last glob that matches decides; --iglob ignores case. A glob that is
    not valid is a usage error that says where, the glob escaped as a name
    is."""
    names = ["a.dat", "caf\u00e9.dat", "keep.dat", "y.txt", "sub/b.dat", "sub/deep/c.dat",
             "old/d.dat", "old/e/f.dat"]
    for name in ["data/" + n for n in names] + ["case/X.DAT"]:
        path = os.path.join(run.work, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, MIXED)
    dat = [n for n in names if n.endswith(".dat")]
    failures = []
    for args, chosen, folder in (
            (["-g", "sub/*.dat"], ["sub/b.dat"], "data"),
            (["-g", "**/*.dat"], dat, "data"),
            (["-g", "*/b.dat"], ["sub/b.dat"], "data"),
            (["-g", "sub/**"], ["sub/b.dat", "sub/deep/c.dat"], "data"),
            (["-g", "!sub/deep"], [n for n in names if not n.startswith("sub/deep/")], "data"),
            (["-g", "!old/**"], [n for n in names if not n.startswith("old/")], "data"),
            (["-g", "!*.dat", "-g", "keep.dat"], ["keep.dat"], "data"),
            (["-g", "keep.dat", "-g", "!*.dat"], [], "data"),
            (["-g", "caf?.dat"], ["caf\u00e9.dat"], "data"),
            (["-g", "{a,keep}.dat", "-g", "*.txt"], ["a.dat", "keep.dat", "y.txt"], "data"),
            (["--iglob", "*.dat"], ["X.DAT"], "case"),
            (["--iglob=x.*"], ["X.DAT"], "case")):
        rows = [file_row(joined(run, folder + "/" + n), MIXED)
                for n in sorted(chosen, key=lambda n: n.lower().replace("/", "\0"))]
        summary = table_summary([(r[2], r[3]) for r in rows], 1, folder)
        compare(failures, shlex.join(args), run(["--csv"] + args + [folder]), table_of(rows)[0],
                lines(summary), 0 if rows else 1)
    for glob, position, problem in (("[", 1, "a [ that no ] closes"),
                                    ("*.[ch", 3, "a [ that no ] closes"),
                                    ("*\\", 2, "a \\ with nothing after it"),
                                    ("", 1, "nothing to match"), ("!", 2, "nothing to match"),
                                    ("{a,b", 1, "a { that no } closes"),
                                    ("caf\u00e9}", 5, "a } that no { opens"),
                                    ("\x1b[2J[", 2, "a [ that no ] closes")):
        # The glob shown as the text table shows a name.
        compare(failures, "-g " + shlex.quote(glob), run(["-g", glob, "data"]), b"",
                usage("the glob '%s' is not valid at character %d: %s"
                      % (escaped_name(glob, run.target == "windows"), position, problem)), 2)
    return failures


def hidden_names_taken(run):
    """--hidden takes the names that a walk leaves out: dot names and what
    they hold, desktop.ini, Thumbs.db, *.levels; never the output file."""
    names = ["a.dat", ".h.dat", ".dir/b.dat", "desktop.ini", "Thumbs.db", "c.dat.levels"]
    for name in names:
        path = os.path.join(run.work, "data", *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, MIXED)
    failures = []
    for args, chosen in (([], ["a.dat"]), (["--hidden"], names)):
        rows = [file_row(joined(run, "data/" + n), MIXED)
                for n in sorted(chosen, key=lambda n: n.lower().replace("/", "\0"))]
        compare(failures, shlex.join(args + ["data"]), run(["--csv"] + args + ["data"]),
                table_of(rows)[0], lines(table_summary([(r[2], r[3]) for r in rows], 1)), 0)
    if run.target != "windows":
        output = os.path.join(run.work, "data", ".out.csv")
        with open(output, "wb") as out:
            result = run(["--csv", "--hidden", "data"], stdout=out)
        with open(output, "rb") as out:
            result.stdout = out.read()
        rows = [file_row(joined(run, "data/" + n), MIXED) for n in
                sorted(names, key=lambda n: n.lower().replace("/", "\0"))]
        compare(failures, "--hidden > data/.out.csv", result, table_of(rows)[0],
                lines("data/.out.csv: the output file, left out",
                      table_summary([(r[2], r[3]) for r in rows], 1)), 0)
        run.before = None  # the case wrote its output into its folder
    return failures


def max_depth(run):
    """--max-depth N: no walked file deeper than N (1: those right in the
    folder given); a file named on its own is always read."""
    names = ["a.dat", "s/b.dat", "s/t/c.dat", "s/t/u/d.dat"]
    for name in names:
        path = os.path.join(run.work, "data", *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, MIXED)
    failures = []
    for depth, chosen in (("1", names[:1]), ("2", names[:2]), ("3", names[:3]),
                          ("100000", names)):
        rows = [file_row(joined(run, "data/" + n), MIXED) for n in chosen]
        compare(failures, "--max-depth " + depth, run(["--csv", "--max-depth", depth, "data"]),
                table_of(rows)[0], lines(table_summary([(r[2], r[3]) for r in rows], 1)), 0)
    rows = [file_row(joined(run, "data/s/t/c.dat"), MIXED)]
    compare(failures, "--max-depth=0 data data/s/t/c.dat",
            run(["--csv", "--max-depth=0", "data", joined(run, "data/s/t/c.dat")]),
            table_of(rows)[0], lines(joined(run, "data") + ": no files",
                                     table_summary([(r[2], r[3]) for r in rows], 1)), 0)
    compare(failures, "--max-depth 0 data", run(["--max-depth", "0", "data"]), TEXT_HEADER,
            lines(table_summary([], 1, joined(run, "data"))), 1)
    for value in ("-1", "x", "100001"):
        compare(failures, "--max-depth " + value, run(["--max-depth", value, "data"]), b"",
                usage("--max-depth takes a number from 0 to 100000, not '%s'" % value), 2)
    return failures


def quiet_keeps_errors(run):
    """-q (--quiet): no summary on standard error, its other lines kept, the
    status the same."""
    write(os.path.join(run.work, "a.dat"), MIXED)
    failures = []
    rows = [file_row("a.dat", MIXED)]
    for option in ("-q", "--quiet"):
        compare(failures, option + " a.dat", run(["--csv", option, "a.dat"]), table_of(rows)[0],
                b"", 0)
    rows += [("gone.dat", None, "error", None)]
    errors = ["gone.dat: " + reason(run.target, "missing")]
    compare(failures, "-q a.dat gone.dat", run(["-q", "a.dat", "gone.dat"]),
            table_of(rows, errors)[2], lines(*errors), 1)
    return failures


def names_not_utf8_in_json(run):
    """--json gives a name that is not UTF-8 its bytes too, as base64 in
    "file_bytes" (as ripgrep's JSON does), which python decodes back to the
    name that opens the file; a UTF-8 name has none."""
    os.mkdir(os.path.join(run.work, "data"))
    names = [b"caf\xe9.dat", b"ok.dat", b"\xff\xfe\xfd.dat"]
    for name in names:
        write(os.path.join(run.work.encode(), b"data", name), MIXED)
    result = run(["--json", "data"])
    failures = []
    try:
        objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    except ValueError as error:
        return ["not JSON Lines: %s: %r" % (error, result.stdout)]
    got = {}
    for obj in objects:
        if "file_bytes" in obj:
            got[base64.b64decode(obj["file_bytes"], validate=True)] = obj
        else:
            got[obj["file"].encode()] = obj
    for name in names:
        path = b"data/" + name
        obj = got.get(path)
        if obj is None:
            failures.append("no object whose name or bytes are %r: %r" % (path, objects))
            continue
        if ("file_bytes" in obj) != (name != b"ok.dat"):
            failures.append("%r: file_bytes %s" % (path, "missing" if "file_bytes" not in obj
                                                   else "given to a UTF-8 name"))
        if list(obj)[:2] != ["file", "file_bytes"] and "file_bytes" in obj:
            failures.append("%r: file_bytes not after file: %r" % (path, list(obj)))
        if obj["status"] != "report" or not os.path.exists(os.path.join(run.work.encode(), path)):
            failures.append("%r: %r" % (path, obj))
    if result.returncode != 0:
        failures.append("exit status %d" % result.returncode)
    return failures


def output_file_left_out(run):
    """A walked file that is the file standard output writes is left out,
    with a line on standard error, as grep does; another of its name and
    bytes is read. Known by its device and inode, on Windows by its
    volume's serial number and file index: there standard output is opened
    by cmd's ">", as Windows opens it (Wine gives a handle that it inherits
    from a Unix file no volume serial number)."""
    os.makedirs(os.path.join(run.work, "data", "b"))
    write(os.path.join(run.work, "data", "a.dat"), MIXED)
    write(os.path.join(run.work, "data", "b", "levels.csv"), MIXED)
    rows = [file_row(joined(run, n), MIXED) for n in ("data/a.dat", "data/b/levels.csv")]
    csv, _, _ = table_of(rows)
    output = os.path.join(run.work, "data", "levels.csv")
    failures = []
    for jobs in ("1", "4"):
        if run.target == "windows":
            with open(os.path.join(run.work, "run.bat"), "wb") as f:
                f.write(b'@"Z:%s" --csv -j %s data > data\\levels.csv\r\n'
                        % (run.program.replace("/", "\\").encode(), jobs.encode()))
            result = subprocess.run(run.launcher + ["cmd", "/c", "run.bat"], cwd=run.work,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=HANG_LIMIT)
        else:
            with open(output, "wb") as out:
                result = run(["--csv", "-j", jobs, "data"], stdout=out)
        with open(output, "rb") as out:
            result.stdout = out.read()
        compare(failures, "-j %s > data/levels.csv" % jobs, result, csv,
                lines(joined(run, "data/levels.csv") + ": the output file, left out",
                      table_summary([(r[2], r[3]) for r in rows])), 0)
        os.remove(output)
    run.before = None  # the case wrote its output into its folder
    return failures


def options_after_paths(run):
    """Options anywhere before "--", in any order; after it each is a name."""
    os.mkdir(os.path.join(run.work, "data"))
    write(os.path.join(run.work, "data", "a.dat"), MIXED)
    rows = [file_row(joined(run, "data/a.dat"), MIXED)]
    csv, _, text = table_of(rows, separates=run.target == "windows")
    stderr = lines(table_summary([(r[2], r[3]) for r in rows]))
    failures = []
    compare(failures, "data --csv", run(["data", "--csv"]), csv, stderr, 0)
    compare(failures, "data -j 2 --csv", run(["data", "-j", "2", "--csv"]), csv, stderr, 0)
    compare(failures, "data -j2", run(["data", "-j2"]), text, stderr, 0)
    compare(failures, "data -- --csv", run(["data", "--", "--csv"]),
            TEXT_HEADER + b"error  " + b"-    " * 12 + b"--csv\n" + text[len(TEXT_HEADER):],
            lines("--csv: " + missing(run), "2 files: 1 with a report, 1 without."),
            1)
    return failures


def several_paths_one_order(run):
    """Several paths, nested and repeated: one order over all their rows, a
    path's separator before every other character (data/a/x.dat before
    data/a.dat), a row for each time a file is reached."""
    os.makedirs(os.path.join(run.work, "data", "a"))
    write(os.path.join(run.work, "data", "a", "x.dat"), WORKED)
    write(os.path.join(run.work, "data", "a.dat"), MIXED)
    write(os.path.join(run.work, "data", "b.dat"), MIXED)
    rows = [file_row(joined(run, n), d) for n, d in (
        ("data/a/x.dat", WORKED), ("data/a/x.dat", WORKED), ("data/a.dat", MIXED),
        ("data/a.dat", MIXED), ("data/b.dat", MIXED))]
    failures = []
    for jobs in ("1", "16"):
        csv, _, _ = table_of(rows)
        compare(failures, "-j " + jobs,
                run(["--csv", "-j", jobs, joined(run, "data/a.dat"), "data", joined(run, "data/a")]),
                csv,
                lines(table_summary([(r[2], r[3]) for r in rows], 2)), 0)
    return failures


# A progress line as drawn: its counts with the summary's separators, each
# noun as its count needs it.
PROGRESS_LINE = re.compile(rb"\r([0-9,]+ files? read, [0-9,]+ folders? left)")
PROGRESS_WORDS = re.compile(r"^(0|[1-9][0-9]{0,2}(?:,[0-9]{3})*) (files?) read, "
                            r"(0|[1-9][0-9]{0,2}(?:,[0-9]{3})*) (folders?) left$")


def progress_words_wrong(line):
    """What is wrong with a progress line's words, or None."""
    words = PROGRESS_WORDS.match(line.decode())
    if not words:
        return "the counts not as the summary writes them: %r" % line
    for count, noun, one in ((words[1], words[2], "file"), (words[3], words[4], "folder")):
        if noun != (one if count == "1" else one + "s"):
            return "%r after %s: %r" % (noun, count, line)
    return None


def read_terminal_until(master, found):
    """Reads a pseudo-terminal's master until found(all read) or its other
    end closes; returns all read."""
    shown = b""
    while not found(shown):
        try:
            got = os.read(master, 4096)
        except OSError:  # every slave closed
            break
        if not got:
            break
        shown += got
    return shown


def progress_on_a_terminal(run):
    """With standard error a terminal and the run past a second, one line
    says how far it is (its counts as the summary writes them) and is
    cleared before the summary; with standard error a pipe, none; with
    standard output on that same terminal, none, so that no row is ever cut.
    The runs wait on FIFOs named on their own (opened for reading, each
    waits for a writer); the others start first, so once the lone terminal
    shows a line past 1,000 files read, every run has passed the second."""
    os.mkdir(os.path.join(run.work, "data"))
    for i in range(1000):
        write(os.path.join(run.work, "data", "%d.dat" % i), MIXED)
    fifos = ("slow1", "slow2", "slow3")
    for fifo in fifos:
        os.mkfifo(os.path.join(run.work, fifo))
    terminals = [pty.openpty() for _ in range(2)]
    procs = []
    try:
        # A pipe; both outputs on one terminal; standard error alone on one.
        for fifo, outputs in (("slow1", (subprocess.PIPE, subprocess.PIPE)),
                              ("slow2", (terminals[1][1], terminals[1][1])),
                              ("slow3", (subprocess.PIPE, terminals[0][1]))):
            procs.append(subprocess.Popen(
                run.launcher + [run.program, "data", fifo], cwd=run.work,
                stdin=subprocess.DEVNULL, stdout=outputs[0], stderr=outputs[1]))
        for _, slave in terminals:
            os.close(slave)
        # The terminal of both outputs is read all along, so that the rows
        # never wait for room.
        both = []
        reader = threading.Thread(
            target=lambda: both.append(read_terminal_until(terminals[1][0], lambda _: False)))
        reader.start()

        def past_a_thousand(shown):
            counts = [int(d.split(b" ")[0].replace(b",", b""))
                      for d in PROGRESS_LINE.findall(shown)]
            return counts and counts[-1] >= 1000
        shown = read_terminal_until(terminals[0][0], past_a_thousand)
        for fifo in fifos:
            with open(os.path.join(run.work, fifo), "wb") as f:
                f.write(MIXED)
        results = [proc.communicate(timeout=HANG_LIMIT) for proc in procs]
        shown += read_terminal_until(terminals[0][0], lambda _: False)
        reader.join()
        both = both[0]
    finally:
        for master, _ in terminals:
            os.close(master)
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    failures = []
    rows = [file_row(joined(run, "data/%d.dat" % i), MIXED) for i in range(1000)]
    summary = table_summary([("report", file_codes(MIXED))] * 1001, 1)
    if results[0][1] != lines(summary):
        failures.append("standard error a pipe: %r" % results[0][1])
    # The terminal turns each LF into CR LF.
    text = table_of(rows + [file_row("slow2", MIXED)])[2] + lines(summary)
    if both != text.replace(b"\n", b"\r\n"):
        failures.append("both outputs on one terminal: %r" % both[:3000])
    # Each drawing of the line begins with a CR; what it counts is how far
    # the walk had come when it was drawn. The clearing covers the last one
    # drawn, and the terminal turns each LF into CR LF.
    drawn = PROGRESS_LINE.findall(shown)
    if not drawn:
        failures.append("no progress line on the terminal: %r" % shown)
    else:
        failures += [w for w in map(progress_words_wrong, drawn) if w][:3]
        cleared = b"\r" + b" " * len(drawn[-1]) + b"\r"
        if not shown.endswith(cleared + summary.encode() + b"\r\n"):
            failures.append("the line not cleared before the summary: %r" % shown[-500:])
    return failures


def progress_cleared_on_signals(run):
    """SIGINT (Ctrl-C), SIGTERM and SIGHUP while the line is on the
    terminal: it is cleared, and the program ends by the signal. The run
    waits on a FIFO named on its own, which no one writes."""
    os.mkdir(os.path.join(run.work, "data"))
    for i in range(3):
        write(os.path.join(run.work, "data", "%d.dat" % i), MIXED)
    os.mkfifo(os.path.join(run.work, "slow"))
    failures = []
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        master, slave = pty.openpty()
        proc = subprocess.Popen(run.launcher + [run.program, "data", "slow"], cwd=run.work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        try:
            shown = read_terminal_until(master, PROGRESS_LINE.search)
            proc.send_signal(number)
            shown += read_terminal_until(master, lambda _: False)
            status = proc.wait(timeout=HANG_LIMIT)
        finally:
            os.close(master)
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        proc.stdout.close()
        name = signal.Signals(number).name
        drawn = PROGRESS_LINE.findall(shown)
        if not drawn:
            failures.append("%s: no progress line: %r" % (name, shown))
        elif not shown.endswith(b"\r" + b" " * len(drawn[-1]) + b"\r"):
            failures.append("%s: the line not cleared: %r" % (name, shown[-300:]))
        if status != -number:
            failures.append("%s: ended with %d, not by the signal" % (name, status))
    return failures


# Paths past the limit, deep and wide folders.

def path_over_the_limit(run):
    """A path longer than PATH_MAX: a row with the reason."""
    name = "x" * 5000 + ".dat"
    failures = []
    expect_table(run, failures, [name], [(name, None, "error", None)],
                 [name + ": " + run.name_too_long])
    return failures


def make_nested(top, part, depth, file_every):
    """Folders nested depth deep under top, each named part, made through
    descriptors so that no path grows past the limit; a file a.dat in every
    file_every'th. The names inside top of the files made."""
    made = []
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    inside = ""
    try:
        for level in range(1, depth + 1):
            os.mkdir(part, dir_fd=fd)
            next_fd = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
            inside += part + "/"
            if level % file_every == 0:
                with open(os.open("a.dat", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd),
                          "wb") as f:
                    f.write(WORKED)
                made.append(inside + "a.dat")
    finally:
        os.close(fd)
    return made


def remove_nested(top, part):
    """Removes what make_nested made under top, a level at a time: the
    first level's child is lifted up in its place, so that no path grows
    deep and no descriptor is held (shutil.rmtree holds one a level, more
    than a user's usual limit of 1,024 for a chain of 5,000)."""
    emptied = os.path.join(top, part + ".emptied")
    while os.path.isdir(os.path.join(top, part)):
        os.rename(os.path.join(top, part), emptied)
        for name in os.listdir(emptied):
            if name == part:
                os.rename(os.path.join(emptied, name), os.path.join(top, part))
            else:
                os.unlink(os.path.join(emptied, name))
        os.rmdir(emptied)


def nested_1000_deep(run):
    """Folders 1,000 deep, a file in every 100th: all ten found, whatever
    the stack's size (the walk keeps its own stack of folders; the run gets
    a call stack of 256 KiB, which 1,000 calls with a path each would pass)."""
    os.mkdir(os.path.join(run.work, "deep"))
    # Shallower first: "a.dat" sorts before "d/".
    rows = [file_row("deep/" + name, WORKED)
            for name in make_nested(os.path.join(run.work, "deep"), "d", 1000, 100)]

    def small_stack():
        import resource
        resource.setrlimit(resource.RLIMIT_STACK, (256 << 10, 256 << 10))

    failures = []
    csv, _, _ = table_of(rows)
    stderr = lines(table_summary([("report", r[3]) for r in rows]))
    compare(failures, "--csv", run(["--csv", "deep"], preexec_fn=small_stack), csv, stderr, 0)
    return failures


def nested_past_the_path_limit(run):
    """Folders nested until their paths pass PATH_MAX many times over, a file
    in each: walked by descriptors, every file is a row, as find lists it."""
    os.mkdir(os.path.join(run.work, "long"))
    limit = os.pathconf(run.work, "PC_PATH_MAX")
    # Shallower first: "a.dat" sorts before "fff...".
    rows = [file_row("long/" + name, WORKED)
            for name in make_nested(os.path.join(run.work, "long"), "f" * 99, 120, 1)]
    assert len(rows[-1][0]) > 2 * limit
    failures = []
    csv, _, _ = table_of(rows)
    stderr = lines(table_summary([(r[2], r[3]) for r in rows]))
    for jobs in ("1", "16"):
        compare(failures, "--csv -j " + jobs, run(["--csv", "-j", jobs, "long"]), csv, stderr, 0)
    return failures


# The descriptors that a run may hold open at once, in the cases of many
# folders: far fewer than the folders, so that a folder's descriptor kept
# past its use shows. One thread reads: more threads hold more descriptors
# at once, which a limit this low may not cover.
FEW_DESCRIPTORS = 64


def with_few_descriptors():
    import resource
    resource.setrlimit(resource.RLIMIT_NOFILE, (FEW_DESCRIPTORS, FEW_DESCRIPTORS))


def every_row_with_few_descriptors(run, folder, rows):
    """The failures of a --csv run on one thread over folder, with
    FEW_DESCRIPTORS at most, against rows."""
    failures = []
    csv, _, _ = table_of(rows)
    compare(failures, "--csv -j 1, 64 descriptors",
            run(["--csv", "-j", "1", folder], preexec_fn=with_few_descriptors), csv,
            lines(table_summary([(r[2], r[3]) for r in rows])), 0)
    return failures


def wide_folders_few_descriptors(run):
    """300 sibling folders, a file in each, with 64 descriptors at most: each
    folder's descriptor is given back once the folder is done, and every file
    is a row."""
    os.mkdir(os.path.join(run.work, "wide"))
    rows = []
    for i in range(300):
        os.mkdir(os.path.join(run.work, "wide", "d%03d" % i))
        write(os.path.join(run.work, "wide", "d%03d" % i, "a.dat"), WORKED)
        rows.append(file_row(joined(run, "wide/d%03d/a.dat" % i), WORKED))
    return every_row_with_few_descriptors(run, "wide", rows)


def deep_folders_few_descriptors(run):
    """Folders 200 deep, a file in each, with 64 descriptors at most: a
    folder's descriptor is not kept open while the folders below it are
    walked, and every file is a row."""
    os.mkdir(os.path.join(run.work, "deep"))
    # Shallower first: "a.dat" sorts before "d/".
    rows = [file_row("deep/" + name, WORKED)
            for name in make_nested(os.path.join(run.work, "deep"), "d", 200, 1)]
    return every_row_with_few_descriptors(run, "deep", rows)


def many_files(count):
    def check(run):
        os.mkdir(os.path.join(run.work, "many"))
        for i in range(count):
            open(os.path.join(run.work, "many", "f%d.dat" % i), "wb").close()
        result = run(["--csv", "many"])
        failures = []
        rows = result.stdout.split(b"\r\n")
        if rows[0] + b"\r\n" != CSV_HEADER or rows[-1] != b"":
            failures.append("no CSV header, or no line end at the end")
        names = [row.split(b",")[0] for row in rows[1:-1]]
        # Each in number order, each once.
        if names != [b"many/f%d.dat" % i for i in range(count)]:
            failures.append("%d rows, not the %d files in number order: %r"
                            % (len(names), count, names[:5]))
        if any(not row.endswith(b",0,short" + b",High" * 12) for row in rows[1:-1]):
            failures.append("a row is not an empty file's")
        count_text = "{:,}".format(count)
        compare(failures, "the run", result, None, lines(
            "%s files: %s with a report (%s shorter than the record), 0 without."
            % (count_text, count_text, count_text)), 0)
        return failures
    return check


# At the system's limits: descriptors, address space, depth, and a walked
# file raced for a link to a device.

def limited(resource_name, soft):
    """A preexec_fn that sets a resource's limit, soft and hard, to soft."""
    def apply():
        import resource
        limit = getattr(resource, resource_name)
        resource.setrlimit(limit, (soft, soft))
    return apply


def rows_of_limits_tree(run):
    """24 folders of 5 files with a subfolder of 5 more, and a chain of
    folders 40 deep with a file in every tenth (deeper than the smallest
    descriptor limit tried): the rows, in order."""
    top = os.path.join(run.work, "t")
    os.mkdir(top)
    rows = []
    for i in range(24):
        folder = os.path.join(top, "a%02d" % i)
        os.makedirs(os.path.join(folder, "sub"))
        for k in range(5):
            write(os.path.join(folder, "f%d.dat" % k), WORKED)
            write(os.path.join(folder, "sub", "g%d.dat" % k), MIXED)
        rows += [file_row("t/a%02d/f%d.dat" % (i, k), WORKED) for k in range(5)]
        rows += [file_row("t/a%02d/sub/g%d.dat" % (i, k), MIXED) for k in range(5)]
    os.mkdir(os.path.join(top, "chain"))
    rows += [file_row("t/chain/" + name, WORKED)
             for name in make_nested(os.path.join(top, "chain"), "c", 40, 10)]
    return rows


def descriptor_limits(run):
    """A descriptor limit of 16 or 32, with 1, 8 or 64 threads: every file a
    row, as without a limit, and no shortage of descriptors an error row (the
    walk waits for its own to be given back, or takes fewer threads)."""
    rows = rows_of_limits_tree(run)
    csv, _, _ = table_of(rows)
    stderr = lines(table_summary([(r[2], r[3]) for r in rows]))
    failures = []
    for limit in (16, 32):
        for jobs in ("1", "8", "64"):
            compare(failures, "ulimit -n %d, -j %s" % (limit, jobs),
                    run(["--csv", "-j", jobs, "t"], preexec_fn=limited("RLIMIT_NOFILE", limit)),
                    csv, stderr, 0)
    return failures


def address_space_limit(run):
    """An address space of 256 MiB (ulimit -v) with 64 threads over 20,000
    folders of a file each: the run needs a few MiB and completes, whatever
    each thread's allocator would reserve (glibc's arena of 64 MiB a thread,
    without which each of its allocations is a mapping of its own)."""
    os.mkdir(os.path.join(run.work, "w"))
    rows = []
    for i in range(20000):
        os.mkdir(os.path.join(run.work, "w", "d%05d" % i))
        write(os.path.join(run.work, "w", "d%05d" % i, "f.dat"), WORKED)
        rows.append(file_row("w/d%05d/f.dat" % i, WORKED))
    csv, _, _ = table_of(rows)
    stderr = lines(table_summary([(r[2], r[3]) for r in rows]))
    failures = []
    compare(failures, "ulimit -v 262144, -j 64",
            run(["--csv", "-j", "64", "w"], preexec_fn=limited("RLIMIT_AS", 256 << 20)),
            csv, stderr, 0)
    return failures


def peak_memory(run, args):
    """Runs args through the peak_memory helper; (the run, the peak of the
    program's resident memory in bytes)."""
    with tempfile.TemporaryDirectory(prefix="tolvarin-peak-") as folder:
        report = os.path.join(folder, "peak")
        result = subprocess.run([run.peak_memory, report] + run.launcher + [run.program] + args,
                                cwd=run.work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=HANG_LIMIT)
        with open(report) as f:
            return result, int(f.read()) * 1024


def chain_5000_deep_in_a_few_mib(run):
    """A chain of 5,000 folders of one-letter names, a file a.dat in every
    1,000th (shallower first: "a.dat" sorts before "b/"): every file a row, and at most 16 MiB more memory at its peak
    than a chain of 50 (each folder keeps its own name once: memory grows
    with the depth, not with its square)."""
    if not run.peak_memory:
        raise Skip("it needs the peak_memory helper (--peak-memory)")
    failures = []
    peaks = {}
    for depth in (50, 5000):
        top = os.path.join(run.work, "c%d" % depth)
        os.mkdir(top)
        rows = [file_row("c%d/" % depth + name, WORKED)
                for name in make_nested(top, "b", depth, 10 if depth == 50 else 1000)]
        csv, _, _ = table_of(rows)
        result, peaks[depth] = peak_memory(run, ["--csv", "c%d" % depth])
        compare(failures, "a chain %d deep" % depth, result, csv,
                lines(table_summary([(r[2], r[3]) for r in rows])), 0)
        remove_nested(top, "b")
    if peaks[5000] > peaks[50] + (16 << 20):
        failures.append("a chain 5,000 deep peaked at %.1f MiB, a chain of 50 at %.1f MiB"
                        % (peaks[5000] / (1 << 20), peaks[50] / (1 << 20)))
    return failures


def device_swapped_in(run):
    """Walked files replaced by links between the listing and the read (the
    preloaded swap_after_listing does it as each listing ends): one that
    becomes a link to /dev/null and a link to a file re-pointed at it are
    "not a regular file" and no device is ever opened; one that becomes a
    link to a file is read as that file."""
    kept = os.path.join(run.work, "kept")
    os.mkdir(kept)
    write(os.path.join(kept, "outside.dat"), MIXED)
    run.watched = kept
    rows = [file_row("race/a.dat", WORKED), ("race/x.dat", None, "error", None),
            file_row("race/y.dat", MIXED), ("race/z.dat", None, "error", None)]
    errors = ["race/x.dat: not a regular file", "race/z.dat: not a regular file"]
    csv, _, _ = table_of(rows, errors)
    stderr = lines(*errors, table_summary([(r[2], r[3]) for r in rows]))
    failures = []
    for jobs in ("1", "8"):
        race = os.path.join(run.work, "race")
        shutil.rmtree(race, ignore_errors=True)
        os.mkdir(race)
        for name in ("a.dat", "x.dat", "y.dat"):
            write(os.path.join(race, name), WORKED)
        os.symlink("../kept/outside.dat", os.path.join(race, "z.dat"))
        run.environment = dict(TOLVARIN_TEST_SWAP="x.dat=/dev/null,y.dat=../kept/outside.dat,"
                                                  "z.dat=/dev/null")
        result = run(["--csv", "-j", jobs, "race"])
        compare(failures, "-j " + jobs, result, csv, stderr, 1)
    return failures


PRELOADED_CASES["device_swapped_in"] = device_swapped_in


# Output that cannot be written.

def folder_of_files(run, count, name="data"):
    os.mkdir(os.path.join(run.work, name))
    for i in range(count):
        write(os.path.join(run.work, name, "%d.dat" % i), MIXED)
    return name


def output_to_full_device(run):
    """Standard output on /dev/full: a clear line, status 2, no summary."""
    folder_of_files(run, 3)
    failures = []
    for options in (["--csv"], []):
        with open("/dev/full", "wb") as full:
            compare(failures, " ".join(options + ["> /dev/full"]),
                    run(options + ["data", "absent.dat"], stdout=full), None,
                    lines("absent.dat: " + missing(run),
                          "tolvarin-table: standard output: No space left on device"), 2)
    with open("/dev/full", "wb") as full:
        compare(failures, "--help > /dev/full", run(["--help"], stdout=full), None,
                lines("tolvarin-table: standard output: No space left on device"), 2)
    return failures


def output_to_closed_pipe(run):
    """A pipe whose reader has gone: not killed by SIGPIPE, and, as rg does,
    an end without a word and with the status of the rows read before it
    (here every one a report)."""
    folder_of_files(run, 3)
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        failures = []
        compare(failures, "a closed pipe", run(["data"], stdout=write_end), None, b"", 0)
        compare(failures, "a closed pipe, --help", run(["--help"], stdout=write_end), None, b"",
                0)
    finally:
        os.close(write_end)
    return failures


def output_to_head(run):
    """| head -1 on an output that the pipe holds and on one that it does
    not: head gets the header, and the status is the same, 0, with no word
    of a broken pipe; only the run that wrote in full gives its summary."""
    failures = []
    for count in (3, 3000):
        folder_of_files(run, count, "data%d" % count)
    if not run.before:
        run.before = snapshot(run.work)
    for count in (3, 3000):
        folder = "data%d" % count
        program = subprocess.Popen(run.launcher + [run.program, folder], cwd=run.work,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, **run.run_as)
        head = subprocess.run(["head", "-1"], stdin=program.stdout, stdout=subprocess.PIPE,
                              timeout=HANG_LIMIT)
        program.stdout.close()
        said = program.stderr.read()
        program.stderr.close()
        status = program.wait(timeout=HANG_LIMIT)
        if head.stdout != TEXT_HEADER:
            failures.append("%d files: head -1 printed %r" % (count, head.stdout))
        summary = lines(table_summary([("report", file_codes(MIXED))] * 3)) if count == 3 else b""
        if said != summary:
            failures.append("%d files: standard error: %r" % (count, said))
        if status != 0:
            failures.append("%d files: exit status %d, expected 0" % (count, status))
    return failures


def error_output_fails(run):
    """Standard error that cannot be written (a full disk, closed): its
    lines are lost, so the status is 2, as for standard output; standard
    output is written all the same."""
    write(os.path.join(run.work, "a.dat"), MIXED)
    failures = []
    for what in ("2> /dev/full", "2>&-"):
        for rows in ([file_row("a.dat", MIXED)],
                     [file_row("a.dat", MIXED), ("gone.dat", None, "error", None)]):
            args = [row[0] for row in rows]
            with open("/dev/full", "wb") as full:
                options = dict(stderr=full) if what == "2> /dev/full" else \
                    dict(stderr=subprocess.DEVNULL, preexec_fn=lambda: os.close(2))
                result = subprocess.run(run.launcher + [run.program] + args, cwd=run.work,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        timeout=HANG_LIMIT, **run.run_as, **options)
            if result.stdout != table_of(rows, ["gone.dat: No such file or directory"])[2]:
                failures.append("%s %s: standard output %r" % (shlex.join(args), what,
                                                               result.stdout))
            if result.returncode != 2:
                failures.append("%s %s: exit status %d, expected 2"
                                % (shlex.join(args), what, result.returncode))
    return failures


def output_closed(run):
    """No standard output at all: a clear line and status 2."""
    write(os.path.join(run.work, "a.dat"), MIXED)
    failures = []
    compare(failures, "closed", run(["a.dat"], stdout=None, preexec_fn=lambda: os.close(1)),
            None, lines("tolvarin-table: standard output: Bad file descriptor"), 2)
    return failures


# A Windows console.

def on_console(run, args, buffer_lines, watched):
    """Runs the program with args on a console of code page 437 whose buffer
    has buffer_lines lines, under Wine, through console_lines, which reads
    the console's buffer back: the rows that it shows, or a failure's words.
    No file under watched may change."""
    if not run.console_lines:
        raise Skip("no --console-lines")
    # A batch file of ASCII only, as cmd reads it in the console's code page.
    with open(os.path.join(run.work, "run.bat"), "wb") as f:
        f.write(b'@chcp 437 >NUL\r\n@"Z:%s" %s\r\n'
                % (run.program.replace("/", "\\").encode(), " ".join(args).encode()))
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.chdir(run.work)
            os.execvp(run.launcher[0], [run.launcher[0], run.console_lines, "lines.txt",
                                        str(buffer_lines), "cmd", "/c", "run.bat"])
        finally:
            os._exit(127)
    # console_lines writes its file beside the data, which must not change.
    run.watched = watched
    run.before = snapshot(run.watched)
    status = wait_for_end(terminal, pid, HANG_LIMIT)
    os.close(terminal)
    if status is None:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        return "console_lines did not end within %d s" % HANG_LIMIT
    path = os.path.join(run.work, "lines.txt")
    if status != 0 or not os.path.exists(path):
        return "console_lines ended with %s and said nothing" % status
    with open(path, encoding="utf-8", newline="\n") as f:
        shown = f.read().split("\n")[2:-1]
    os.remove(path)
    return shown


def console_names_whatever_the_code_page(run):
    """On a console whose code page (437) has none of their letters, names
    show right, on standard output and standard error alike: the text goes
    to the console as UTF-16."""
    os.mkdir(os.path.join(run.work, "c"))
    names = ["donn\u00e9es.dat", "\u03a9mega.dat", "\u0416\u0443\u043a.dat"]  # in order
    for name in names:
        write(os.path.join(run.work, "c", name), MIXED)
    rows = [file_row("c\\" + name, MIXED) for name in names] + [("gone.dat", None, "error", None)]
    _, _, text = table_of(rows, ["gone.dat: " + missing(run)], separates=True)
    # Standard error's line comes first: standard output is written at the end.
    expected = ["gone.dat: " + missing(run)] + \
        text.decode("utf-8").splitlines() + [table_summary([(r[2], r[3]) for r in rows])]
    shown = on_console(run, ["c", "gone.dat"], 0, os.path.join(run.work, "c"))
    if isinstance(shown, str):
        return [shown]
    if shown != expected:
        return ["the console shows\n  %r\nnot\n  %r" % (shown, expected)]
    return []


def console_character_across_blocks(run):
    """More than one block of output (64 KiB) to a console, with a name's
    two-byte letter at the block's end: the console shows the letter, not
    U+FFFD for each of its bytes."""
    os.mkdir(os.path.join(run.work, "c"))
    line = len(text_line("c\\n0000.dat", "report", file_codes(MIXED)))
    # The name's letter is the block's last byte and the next block's first;
    # before it, count lines and at least 20 y's.
    columns = len(text_line("c\\z", "report", file_codes(MIXED))) - 1
    count = (65535 - len(TEXT_HEADER) - columns - 20) // line
    long_name = "z" + "y" * (65535 - len(TEXT_HEADER) - count * line - columns) + "\u00e9.dat"
    for name in ["n%04d.dat" % i for i in range(count)] + [long_name]:
        write(os.path.join(run.work, "c", name), MIXED)
    shown = on_console(run, ["c"], 2000, os.path.join(run.work, "c"))
    if isinstance(shown, str):
        return [shown]
    failures = []
    if any("\ufffd" in row for row in shown):
        failures.append("the console shows U+FFFD: %r" % [r for r in shown if "\ufffd" in r])
    if "c\\" + long_name not in "".join(shown):
        failures.append("the console does not show %r" % long_name)
    return failures


# The command line.

def usage_errors(run):
    """Each a line that says what is wrong, the usage line, status 2 and
    nothing on standard output."""
    failures = []
    for args, problem in ((["--json", "--csv", "a.dat"],
                           "--csv and --json cannot be given together"),
                          (["--csv", "--json", "a.dat"],
                           "--csv and --json cannot be given together"),
                          (["--jsonl", "a.dat"], "unknown option '--jsonl' (did you mean '--json'?)"),
                          (["-x", "a.dat"], "unknown option '-x'"),
                          (["--cvs", "a.dat"], "unknown option '--cvs' (did you mean '--csv'?)"),
                          (["a.dat", "--cx"], "unknown option '--cx' (did you mean '--csv'?)"),
                          (["-v", "a.dat"], "unknown option '-v' (did you mean '-V'?)"),
                          (["-0x", "a.dat"], "unknown option '-x'"),
                          (["--j", "a.dat"], "option '--j' is ambiguous: --json, --jobs"),
                          (["--files-f", "a.dat", "-0j"], "a value is needed after '-j'"),
                          (["--csv=yes", "a.dat"],
                           "unknown option '--csv=yes' (did you mean '--csv'?)"),
                          (["--help=x"], "unknown option '--help=x' (did you mean '--help'?)"),
                          (["--files-from"], "a value is needed after '--files-from'"),
                          (["-j", "0", "a.dat"],
                           "-j and --jobs take a number from 1 to 256, not '0'"),
                          (["--jobs=x", "a.dat"],
                           "-j and --jobs take a number from 1 to 256, not 'x'"),
                          (["--frobnicate", "a.dat"], "unknown option '--frobnicate'")):
        compare(failures, shlex.join(args) or "no argument", run(args), b"", usage(problem), 2)
    return failures


def gnu_habits(run):
    """As GNU tools take options: -h and -V; short options bundled, a value
    joined to the last (-0j1, -0g*.dat); a long option by any beginning that
    only it has (--vers, --nul, --fil)."""
    os.mkdir(os.path.join(run.work, "data"))
    write(os.path.join(run.work, "data", "a.dat"), MIXED)
    write(os.path.join(run.work, "data", "b.txt"), MIXED)
    write(os.path.join(run.work, "zero.list"), b"data\0")
    failures = []
    help_text = run(["--help"]).stdout
    compare(failures, "-h", run(["-h"]), help_text, b"", 0)
    version = b"tolvarin-table %s\n" % run.version.encode()
    for args in (["-V"], ["--vers"], ["--v"], ["-0V"]):
        compare(failures, shlex.join(args), run(args), version, b"", 0)
    compare(failures, "--he", run(["--he"]), help_text, b"", 0)
    every = [file_row(joined(run, "data/" + n), MIXED) for n in ("a.dat", "b.txt")]
    for args, rows in ((["-0j1", "--files-from", "zero.list"], every),
                       (["--nul", "--fil=zero.list", "-j", "2"], every),
                       (["-0g*.dat", "--files-from", "zero.list"], every[:1]),
                       (["-j1g", "data"], None),
                       (["-0gb.*", "--files-f", "zero.list"], every[1:])):
        if rows is None:  # -j takes the rest: "1g" is no number
            compare(failures, shlex.join(args), run(["--csv"] + args), b"",
                    usage("-j and --jobs take a number from 1 to 256, not '1g'"), 2)
            continue
        compare(failures, shlex.join(args), run(["--cs"] + args), table_of(rows)[0],
                lines(table_summary([(r[2], r[3]) for r in rows], 1)), 0)
    return failures


def no_path_the_current_folder(run):
    """With no path (and no list), the current folder, as find takes it."""
    os.mkdir(os.path.join(run.work, "sub"))
    write(os.path.join(run.work, "a.dat"), MIXED)
    write(os.path.join(run.work, "sub", "b.dat"), MIXED)
    rows = [file_row(joined(run, n), MIXED) for n in ("./a.dat", "./sub/b.dat")]
    failures = []
    for args in ([], ["--"], ["-j", "2"]):
        compare(failures, shlex.join(["--csv"] + args), run(["--csv"] + args), table_of(rows)[0],
                lines(table_summary([(r[2], r[3]) for r in rows], 1)), 0)
    return failures


def help_and_version(run):
    failures = []
    result = run(["--help"])
    if not result.stdout.startswith(line_ends(USAGE)) or b"--csv" not in result.stdout or \
            b"--json" not in result.stdout:
        failures.append("--help: no usage line and options: %r" % result.stdout)
    compare(failures, "--help", result, None, b"", 0)
    if run.target == "windows":  # cmd's programs give their usage for /?
        compare(failures, "/?", run(["/?"]), result.stdout, b"", 0)
    # How names are shown, in the form of the program's system.
    form = b"<U+202E>" if run.target == "windows" else b"\\u202E"
    if form not in result.stdout:
        failures.append("--help does not say that names show as %r: %r" % (form, result.stdout))
    compare(failures, "--version", run(["--version"]),
            b"tolvarin-table %s\n" % run.version.encode(), b"", 0)
    # After "--" an option is a file's name.
    compare(failures, "-- --help", run(["--", "--help"]), None,
            lines("--help: " + missing(run), "1 file: 0 with a report, 1 without."), 1)
    return failures


LINUX_ONLY = "Linux only"
WINDOWS_ONLY = "Windows only"
NOT_UNDER_QEMU = "qemu-user gives its own /proc/self"
NOT_UNDER_WINE = "Wine's limits on paths and its pipes are not Windows'"
QEMU_LIMITS = "qemu-user's own descriptors and memory count against the limits"
SANITIZER_MEMORY = "a sanitizer's run-time reserves and keeps memory of its own"
MEASURED = "only with the peak_memory helper (table.chain_5000_deep_in_a_few_mib)"
POSIX_DESCRIPTORS = ("a limit on descriptors is POSIX's: the Windows walk opens each folder by "
                     "its path")

CASES = [
    ("named_files_always_taken", named_files_always_taken, {}),
    ("formula_names", formula_names, {}),
    ("escaped_names", escaped_names, {}),
    ("names_as_typed", names_as_typed, {"linux": WINDOWS_ONLY, "qemu": WINDOWS_ONLY}),
    ("names_not_utf8_of_one_length", names_not_utf8_of_one_length,
     {"windows": folder_cases.NOT_UTF8_ON_WINDOWS}),
    ("missing_and_present", missing_and_present, {}),
    ("unreadable_file", unreadable_file,
     {"windows": "root reads a file of mode 000, and Wine runs as another user only with a "
                 "prefix of that user's own"}),
    ("unreadable_folder_named", unreadable_folder_named,
     {"windows": "it needs a user other than root, and Wine runs only as its prefix's owner"}),
    ("unlisted_folder_ties_with_a_file", unlisted_folder_ties_with_a_file,
     {"windows": "Windows keeps one name whatever its case, and Wine runs only as its "
                 "prefix's owner"}),
    ("size_unlike_contents", size_unlike_contents, {"windows": LINUX_ONLY, "qemu": NOT_UNDER_QEMU}),
    ("pipe_named_on_its_own", pipe_named_on_its_own, {"windows": LINUX_ONLY}),
    ("pipe_fed_in_pieces", pipe_fed_in_pieces, {"windows": LINUX_ONLY}),
    ("files_from", files_from, {}),
    ("list_with_nul_without_null", list_with_nul_without_null, {}),
    ("several_lists", several_lists, {}),
    ("lists_made_on_windows", lists_made_on_windows, {}),
    ("fifo_in_a_list", fifo_in_a_list, {"windows": LINUX_ONLY}),
    ("globs_choose_names", globs_choose_names, {}),
    ("globs_match_as_windows_does", globs_match_as_windows_does,
     {"linux": WINDOWS_ONLY, "qemu": WINDOWS_ONLY}),
    ("reasons_in_windows_words", reasons_in_windows_words,
     {"linux": WINDOWS_ONLY, "qemu": WINDOWS_ONLY}),
    ("globs_as_fd_and_rg_take_them", globs_as_fd_and_rg_take_them, {}),
    ("hidden_names_taken", hidden_names_taken, {}),
    ("max_depth", max_depth, {}),
    ("quiet_keeps_errors", quiet_keeps_errors, {}),
    ("names_not_utf8_in_json", names_not_utf8_in_json,
     {"windows": folder_cases.NOT_UTF8_ON_WINDOWS}),
    ("output_file_left_out", output_file_left_out, {}),
    ("options_after_paths", options_after_paths, {}),
    ("several_paths_one_order", several_paths_one_order, {}),
    ("progress_on_a_terminal", progress_on_a_terminal,
     {"windows": "Wine's console is no pseudo-terminal"}),
    ("progress_cleared_on_signals", progress_cleared_on_signals,
     {"windows": "Wine's console is no pseudo-terminal"}),
    ("path_over_the_limit", path_over_the_limit, {"windows": NOT_UNDER_WINE}),
    ("nested_1000_deep", nested_1000_deep,
     {"windows": NOT_UNDER_WINE, "qemu": "the stack limit would be qemu's own"}),
    ("nested_past_the_path_limit", nested_past_the_path_limit, {"windows": NOT_UNDER_WINE}),
    ("wide_folders_few_descriptors", wide_folders_few_descriptors,
     {"windows": POSIX_DESCRIPTORS}),
    ("deep_folders_few_descriptors", deep_folders_few_descriptors,
     {"windows": POSIX_DESCRIPTORS}),
    ("hundred_thousand_files", many_files(100000), {"windows": "too slow under Wine"}),
    ("descriptor_limits", descriptor_limits,
     {"windows": LINUX_ONLY, "qemu": QEMU_LIMITS}),
    ("address_space_limit", address_space_limit,
     {"windows": LINUX_ONLY, "qemu": QEMU_LIMITS, "sanitized": SANITIZER_MEMORY}),
    ("chain_5000_deep_in_a_few_mib", chain_5000_deep_in_a_few_mib,
     {"windows": NOT_UNDER_WINE, "qemu": "qemu-user's own memory would be measured",
      "sanitized": SANITIZER_MEMORY, "peak_memory": MEASURED}),
    ("output_to_full_device", output_to_full_device, {"windows": LINUX_ONLY}),
    ("output_to_closed_pipe", output_to_closed_pipe, {"windows": NOT_UNDER_WINE}),
    ("output_to_head", output_to_head, {"windows": NOT_UNDER_WINE}),
    ("output_closed", output_closed, {"windows": LINUX_ONLY}),
    ("error_output_fails", error_output_fails, {"windows": LINUX_ONLY}),
    ("console_names_whatever_the_code_page", console_names_whatever_the_code_page,
     {"linux": "Windows consoles only", "qemu": "Windows consoles only"}),
    ("console_character_across_blocks", console_character_across_blocks,
     {"linux": "Windows consoles only", "qemu": "Windows consoles only"}),
    ("wildcards", wildcards, {"linux": WINDOWS_ONLY, "qemu": WINDOWS_ONLY}),
    ("wildcards_leave_out_as_a_walk", wildcards_leave_out_as_a_walk,
     {"linux": WINDOWS_ONLY, "qemu": WINDOWS_ONLY}),
    ("wildcards_read_as_named", wildcards_read_as_named,
     {"windows": "Windows names cannot hold * or ?"}),
    ("trailing_separators", trailing_separators, {}),
    ("drive_roots", drive_roots, {"linux": WINDOWS_ONLY, "qemu": WINDOWS_ONLY}),
    ("line_ends_to_a_file", line_ends_to_a_file, {}),
    ("file_in_use", file_in_use, {"linux": WINDOWS_ONLY, "qemu": WINDOWS_ONLY}),
    ("access_denied", access_denied, {"linux": WINDOWS_ONLY, "qemu": WINDOWS_ONLY}),
    ("usage_errors", usage_errors, {}),
    ("help_and_version", help_and_version, {}),
    ("gnu_habits", gnu_habits, {}),
    ("no_path_the_current_folder", no_path_the_current_folder, {}),
] + [("folder." + case["name"], folder_case(case),
      {"windows": folder_cases.applies(case, "windows"),
       "linux": folder_cases.applies(case, "linux"), "qemu": folder_cases.applies(case, "linux")})
     for case in folder_cases.CASES]


def snapshot(work):
    """Size, time and mode of everything in work, links not followed, by
    find, which goes as deep as any case does and past the path limit."""
    # A folder that the user may not list (the case of one, run without
    # root) makes find complain and fail: what it lists is compared all the
    # same.
    return subprocess.run(["find", work, "-printf", "%P\\0%s %T@ %m %y\\0"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def run_case(name, check, program, launcher, target, version, static, console_lines,
             hold_open, preload=None, peak_memory=None):
    with tempfile.TemporaryDirectory(prefix="tolvarin-table-") as work:
        run = Run(program, launcher, target, version, static, work, console_lines, hold_open)
        run.preload = preload
        run.peak_memory = peak_memory
        try:
            failures = check(run)
        except subprocess.TimeoutExpired:
            failures = ["no end within %d s" % HANG_LIMIT]
        except Skip as reason:
            subprocess.run(["chmod", "-R", "u+rwx", work], check=True)
            print("skipped: %s: %s" % (name, reason))
            return SKIP
        # Nothing that the case made was written to.
        if run.before is not None and snapshot(run.watched) != run.before:
            failures.append("a file or folder in the case's folder changed")
        subprocess.run(["chmod", "-R", "u+rwx", work], check=True)
    if failures:
        print("FAIL %s" % name)
        for failure in failures:
            print("  " + failure)
        return 1
    print("ok %s" % name)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", help="the built tolvarin-table")
    parser.add_argument("--launcher", default="", help="a command to run the program through")
    parser.add_argument("--target", choices=["linux", "windows", "qemu"], default="linux")
    parser.add_argument("--version", default="", help="the version that --version must print")
    parser.add_argument("--static", action="store_true",
                        help="the program is linked static, against musl")
    parser.add_argument("--console-lines",
                        help="the console_lines helper (a Windows program), for the console case")
    parser.add_argument("--hold-open",
                        help="the hold_open helper (a Windows program), for the case of a file "
                             "in use")
    parser.add_argument("--preload", help="a library to preload into each run (LD_PRELOAD)")
    parser.add_argument("--peak-memory",
                        help="the peak_memory helper, for the case that measures memory")
    parser.add_argument("--sanitized", action="store_true",
                        help="the program is built with sanitizers: no case that measures memory")
    parser.add_argument("--list", action="store_true", help="list the cases for this target")
    parser.add_argument("--case", action="append", default=[], help="run this case (repeatable)")
    args = parser.parse_args()
    # A sanitized program leaves out the cases that measure memory; the
    # case that measures it with the helper only where the helper is given.
    cases = [(name, check) for name, check, reasons in CASES
             if not reasons.get(args.target) and not (args.sanitized and reasons.get("sanitized"))
             and (args.peak_memory or not reasons.get("peak_memory"))]
    if args.list:
        print("\n".join(name for name, _ in cases))
        return 0
    if not args.program:
        parser.error("--program is required")
    # A case of PRELOADED_CASES only where it is named, with its library.
    if args.preload:
        cases += [(name, check) for name, check in PRELOADED_CASES.items()]
    chosen = [c for c in cases if not args.case or c[0] in args.case]
    if args.case and len(chosen) != len(args.case):
        raise SystemExit("no such case here: %s" % ", ".join(args.case))
    global CRLF
    CRLF = args.target == "windows"
    results = [run_case(name, check, os.path.abspath(args.program), shlex.split(args.launcher),
                        args.target, args.version, args.static,
                        os.path.abspath(args.console_lines) if args.console_lines else None,
                        os.path.abspath(args.hold_open) if args.hold_open else None,
                        os.path.abspath(args.preload) if args.preload else None,
                        os.path.abspath(args.peak_memory) if args.peak_memory else None)
               for name, check in chosen]
    if any(r == 1 for r in results):
        return 1
    return SKIP if results and all(r == SKIP for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
