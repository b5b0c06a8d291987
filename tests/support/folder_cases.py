#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The table of folder cases: what a walked folder yields, in which order and
under which names, the same for every face that takes folders:
tolvarin-table (tests/checks/check_table.py), Show levels under Wine and the
page.

Each case is a dict:
  name      the case's name;
  entries   what to make in the folder, in order: ("file", PATH, DATA) with
            DATA a key of DATA below, ("folder", PATH), ("link", PATH,
            TARGET), ("fifo", PATH) or ("mode", PATH, MODE) (applied after
            everything is made). PATH is inside the folder, with "/"; a
            name that is not UTF-8 is a str with surrogateescape;
  rows      the rows, in order: (NAME, DATA) for a file that gives a report
            (its status and levels follow from DATA's bytes) or (NAME,
            "error", REASON) for a file or folder that gives none, whose
            size is not known (none in the CSV, null in the JSON). NAME is
            the path inside the folder as shown (UTF-8, U+FFFD for each
            byte sequence that is not UTF-8); a row can carry a dict of its
            own spellings: "text" (the name as the text table writes it) and
            "csv" (the name's CSV field), each with GIVEN where the folder's
            path as given goes;
  errors    tolvarin-table's lines on standard error before the summary, in
            order, each with GIVEN for the folder's path as given (a name's
            bytes that are not UTF-8 escaped as \\xNN); a line given as
            ("csv", LINE) comes only with --csv and --json (a name that is
            not UTF-8, which only they show with U+FFFD);
  summary   the summary line;
  not_on    the faces it does not apply to, each with the reason: "linux"
            (tolvarin-table on Linux), "windows" (tolvarin-table.exe and Show
            levels under Wine), "page" (the browser page);
  unprivileged  run it as a user other than root (root lists any folder);
  page_picker   where the page's folder picker gives other rows than the
            programs: dict(rows=..., summary=...) as above. Beside its
            summary of a folder chosen in its picker, the page always
            shows PAGE_PICKER_NOTE, which says that a folder may be missing;
  page_drop     the page's summary of the folder dropped on it (walked by
            the page itself, with the programs' rows), where a case asks
            for that face: Chromium's drop of a folder;
  attributes    Windows attributes to give entries after make, as (PATH,
            LETTERS) with "H" for hidden: a face on Windows sets them (under
            Wine with its attrib), make does not.

A face names the folder as it is given (tolvarin-table's argument, the
dropped folder's name), and each row's name is then that, the separator and
NAME with its parts joined by the separator: "/" on Linux and in the page,
"\\" on Windows.

API, for the three faces:
  CASES, find(name)
  applies(case, face)      None where it applies, else the reason
  make(case, folder)       makes the case's entries in folder (which exists)
  attributes(case)         the Windows attributes to set after make
  rows(case, given, sep="/")
                           the rows for a folder given as `given`, its
                           parts joined by sep: dicts of
                           name, size, status ("report", "short" or
                           "error"), levels (the twelve level names, or
                           None), reason (or None), text and csv (the name
                           as the text table and the CSV write it)
  errors(case, given, form, sep="/")
                           tolvarin-table's standard error lines with
                           form "text", "csv" or "json", the parts of
                           each path joined by sep, summary last
  page_faces(case, given)  what the page's folder picker and drop give
  python3 folder_cases.py --json [--make FOLDER]
                           prints the cases as JSON (for the page's test):
                           for each its name, applies (face: true or
                           false), not_on, unprivileged, rows (as rows()
                           gives them, the folder given as the case's name,
                           as a face that takes the folder itself names
                           it), summary and page (as page_faces() gives
                           it); with --make each case is made
                           in FOLDER/<name>, whose path is its "folder"
"""

import argparse
import json
import os
import stat
import sys

# Run as a script by the page's tests, it leaves no bytecode in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tolvarin_test import (  # noqa: E402
    MIXED_RECORD, WORKED_RECORD, csv_field, escaped_name, file_codes, level_name, table_status,
    with_record)

GIVEN = "{given}"

# The files' contents: a whole record, another, a file shorter than the
# record (its last six levels read High), one with codes that have no name.
DATA = {
    "worked": with_record(WORKED_RECORD, length=300),
    "mixed": with_record(MIXED_RECORD),
    "short": with_record([1] * 12, length=255),
    "unknown": with_record([7, 1, 0xFF, 0, 2, 0, 0, 1, 2, 0x80, 1, 0]),
}

NOT_UTF8_WORDS = "the name is not UTF-8: shown with U+FFFD for its bytes"
NOT_UTF8_ON_WINDOWS = "a Windows name is UTF-16, never bytes that are not UTF-8"
NO_CONTROLS_ON_WINDOWS = "a Windows name cannot hold control characters or quotes"
WINE_DANGLING = "Wine leaves out a link that leads nowhere"
# What Chromium's listing of a folder chosen in its picker does, which no
# page can change.
PAGE_NO_LINKS = ("Chromium's listing of a chosen folder leaves out symbolic links, and with a "
                 "link loop in a folder the files beside it too")
PAGE_FIFO = "a browser lists a FIFO as an empty file, which a page cannot tell apart"
PAGE_NOT_UTF8 = "Chromium's listing of a chosen folder leaves out a name that is not UTF-8"
# A browser's list of the files of a folder chosen in its folder picker
# leaves out, without a word, a folder inside that it cannot open; the
# page cannot tell, and says beside the summary that one may be missing.
PAGE_PICKER_NOTE = ("A folder inside that the browser could not open may be missing from this list: "
                    "its folder picker leaves such a folder out without a word. Drop the folder on "
                    "this page to have each one named.")

CASES = [
    dict(name="dot_names_left_out",
         entries=[("file", ".hidden.dat", "mixed"), ("folder", ".folder"),
                  ("file", ".folder/inner.dat", "mixed"), ("file", "visible.dat", "worked"),
                  ("folder", "sub"), ("file", "sub/.also.dat", "mixed"),
                  ("file", "sub/seen.dat", "short")],
         rows=[("sub/seen.dat", "short"), ("visible.dat", "worked")],
         summary="2 files: 2 with a report (1 shorter than the record), 0 without."),
    dict(name="levels_reports_left_out",
         entries=[("file", "one.dat", "worked"), ("file", "one.dat.levels", "short"),
                  ("file", "TWO.LEVELS", "mixed"), ("file", "levels", "mixed"),
                  ("file", "x.levels.dat", "mixed")],
         rows=[("levels", "mixed"), ("one.dat", "worked"), ("x.levels.dat", "mixed")],
         summary="3 files: 3 with a report, 0 without."),
    # One of each per folder, as Windows keeps one name whatever its case.
    dict(name="folder_settings_left_out",
         entries=[("folder", "a"), ("file", "a/desktop.ini", "mixed"),
                  ("folder", "b"), ("file", "b/Desktop.INI", "mixed"),
                  ("folder", "c"), ("file", "c/thumbs.db", "mixed"),
                  ("folder", "d"), ("file", "d/THUMBS.DB", "mixed"),
                  ("folder", "e"), ("file", "e/desktop.ini.dat", "worked"),
                  ("file", "keep.dat", "mixed")],
         rows=[("e/desktop.ini.dat", "worked"), ("keep.dat", "mixed")],
         summary="2 files: 2 with a report, 0 without."),
    dict(name="subfolders_walked",
         entries=[("file", "top.dat", "worked"), ("folder", "sub"),
                  ("file", "sub/mid.dat", "mixed"), ("folder", "sub/deeper"),
                  ("file", "sub/deeper/low.dat", "short"), ("folder", "sub/empty"),
                  ("folder", "z"), ("folder", "z/y"), ("folder", "z/y/x"),
                  ("file", "z/y/x/w.dat", "unknown")],
         rows=[("sub/deeper/low.dat", "short"), ("sub/mid.dat", "mixed"),
               ("top.dat", "worked"), ("z/y/x/w.dat", "unknown")],
         summary="4 files: 4 with a report (1 with unknown codes, 1 shorter than the "
                 "record), 0 without."),
    # Numbers in number order, letters ignoring case, accented Latin
    # letters with their base letter (ß as ss), as Explorer sorts; ties (007
    # and 7, e and é, ss and ß) broken by the bytes.
    dict(name="natural_order",
         entries=[("file", n, "mixed") for n in (
             "10.dat", "9.dat", "B.dat", "a.dat", "file2.dat", "File10.dat", "x7.dat",
             "x007.dat", "zebra.dat", "\u00c9mile.dat", "\u00e9clair.dat", "\u00c5land.dat",
             "\u00dcn\u00efcode.dat", "\u00e9.dat", "e.dat", "Stra\u00dfe.dat", "Strasse.dat")],
         rows=[(n, "mixed") for n in (
             "9.dat", "10.dat", "a.dat", "\u00c5land.dat", "B.dat", "e.dat", "\u00e9.dat",
             "\u00e9clair.dat", "\u00c9mile.dat", "file2.dat", "File10.dat", "Strasse.dat",
             "Stra\u00dfe.dat", "\u00dcn\u00efcode.dat", "x007.dat", "x7.dat", "zebra.dat")],
         summary="17 files: 17 with a report, 0 without."),
    # A path's separator sorts before every other character: a folder's
    # files come before the names that go on past the folder's name (" ",
    # "-", "." and digits among them), so that its files stay together.
    dict(name="separator_first",
         entries=[("file", n, "mixed") for n in ("a.dat", "a b.dat", "a-b.dat", "a1.dat")] +
                 [("folder", "a"), ("file", "a/x.dat", "worked"), ("folder", "ab"),
                  ("file", "ab/y.dat", "short")],
         rows=[("a/x.dat", "worked"), ("a b.dat", "mixed"), ("a-b.dat", "mixed"),
               ("a.dat", "mixed"), ("a1.dat", "mixed"), ("ab/y.dat", "short")],
         summary="6 files: 6 with a report (1 shorter than the record), 0 without."),
    # Folders whose names tie (one number): each folder's files together,
    # the tie broken by the bytes of the folders' names.
    dict(name="folders_whose_numbers_tie",
         entries=[("folder", "d01"), ("folder", "d1"), ("file", "d01/b.dat", "mixed"),
                  ("file", "d1/a.dat", "worked"), ("file", "d1/c.dat", "short"),
                  ("file", "d01/c.dat", "unknown")],
         rows=[("d01/b.dat", "mixed"), ("d01/c.dat", "unknown"), ("d1/a.dat", "worked"),
               ("d1/c.dat", "short")],
         summary="4 files: 4 with a report (1 with unknown codes, 1 shorter than the "
                 "record), 0 without."),
    dict(name="folders_whose_case_ties",
         entries=[("folder", "A"), ("folder", "a"), ("file", "A/1.dat", "mixed"),
                  ("file", "a/2.dat", "worked"), ("file", "A/3.dat", "mixed"),
                  ("file", "a/3.dat", "short"), ("folder", "a/S"), ("folder", "A/s"),
                  ("file", "a/S/y.dat", "mixed"), ("file", "A/s/x.dat", "mixed")],
         rows=[("A/1.dat", "mixed"), ("A/3.dat", "mixed"), ("A/s/x.dat", "mixed"),
               ("a/2.dat", "worked"), ("a/3.dat", "short"), ("a/S/y.dat", "mixed")],
         summary="6 files: 6 with a report (1 shorter than the record), 0 without.",
         not_on={"windows": "Windows keeps one name whatever its case"}),
    # Sibling folders whose names tie in the key (case, an accent, a
    # number's zeros), several files each: each folder's files stay
    # together, the folders in the order of their names' bytes, as a walk
    # that sorts each folder's entries gives them.
    dict(name="folders_whose_names_tie",
         entries=[("folder", f) for f in ("data", "Data", "r\u00e9sum\u00e9", "resume", "d1",
                                          "d01")] +
                 [("file", f + "/" + n, kind)
                  for f, kind in (("data", "mixed"), ("Data", "worked"),
                                  ("r\u00e9sum\u00e9", "short"), ("resume", "unknown"),
                                  ("d1", "worked"), ("d01", "mixed"))
                  for n in ("3.dat", "1.dat", "2.dat")],
         rows=[(f + "/" + n, kind)
               for f, kind in (("d01", "mixed"), ("d1", "worked"), ("Data", "worked"),
                               ("data", "mixed"), ("resume", "unknown"),
                               ("r\u00e9sum\u00e9", "short"))
               for n in ("1.dat", "2.dat", "3.dat")],
         summary="18 files: 18 with a report (3 with unknown codes, 3 shorter than the "
                 "record), 0 without."),
    dict(name="names_that_differ_in_case",
         entries=[("file", "same.dat", "mixed"), ("file", "Same.dat", "worked")],
         rows=[("Same.dat", "worked"), ("same.dat", "mixed")],
         summary="2 files: 2 with a report, 0 without.",
         not_on={"windows": "Windows keeps one name whatever its case"}),
    dict(name="empty_folder", entries=[], rows=[], summary="The folder holds no files."),
    dict(name="only_left_out_names",
         entries=[("file", ".x", "mixed"), ("file", "desktop.ini", "mixed"),
                  ("file", "one.levels", "mixed"), ("folder", "sub"),
                  ("file", "sub/.y", "mixed"), ("folder", "sub/empty")],
         rows=[], summary="The folder holds no files."),
    # A row of its own, with the reason; the rest of the folder is read.
    dict(name="unreadable_folder",
         entries=[("file", "ok.dat", "worked"), ("folder", "locked"),
                  ("file", "locked/x.dat", "mixed"), ("mode", "locked", 0o000)],
         rows=[("locked", "error", "Permission denied"), ("ok.dat", "worked")],
         errors=[GIVEN + "/locked: Permission denied"],
         summary="2 files: 1 with a report, 1 without.", unprivileged=True,
         page_picker=dict(rows=[("ok.dat", "worked")], summary="1 file: 1 with a report, 0 without."),
         page_drop=GIVEN.join(["2 files: 1 with a report, 1 without. Could not open the folder ",
                               "/locked."]),
         not_on={"windows": "it needs a user other than root, and Wine runs only as its "
                           "prefix's owner",
                 "page": "Chromium's folder picker leaves out a folder that it cannot list, "
                         "without a word"}),
    # A link to a folder is not followed, so that no link can loop.
    dict(name="link_loop_not_followed",
         entries=[("file", "a.dat", "worked"), ("link", "self", "."), ("link", "up", ".."),
                  ("folder", "sub"), ("link", "sub/back", ".."), ("folder", "real"),
                  ("file", "real/x.dat", "mixed"), ("link", "alias", "real")],
         rows=[("a.dat", "worked"), ("real/x.dat", "mixed")],
         summary="2 files: 2 with a report, 0 without.",
         not_on={"page": PAGE_NO_LINKS}),
    dict(name="link_to_file_read",
         entries=[("file", "real.dat", "mixed"), ("link", "alias.dat", "real.dat"),
                  ("folder", "sub"), ("link", "sub/far.dat", "../real.dat")],
         rows=[("alias.dat", "mixed"), ("real.dat", "mixed"), ("sub/far.dat", "mixed")],
         summary="3 files: 3 with a report, 0 without.",
         not_on={"page": PAGE_NO_LINKS}),
    dict(name="dangling_link",
         entries=[("link", "gone.dat", "nowhere.dat"), ("file", "ok.dat", "mixed")],
         rows=[("gone.dat", "error", "No such file or directory"), ("ok.dat", "mixed")],
         errors=[GIVEN + "/gone.dat: No such file or directory"],
         summary="2 files: 1 with a report, 1 without.",
         not_on={"windows": WINE_DANGLING, "page": PAGE_NO_LINKS}),
    # What Explorer hides by default, files and folders.
    dict(name="hidden_attribute_left_out",
         entries=[("file", "seen.dat", "mixed"), ("file", "secret.dat", "worked"),
                  ("folder", "sub"), ("file", "sub/secret.dat", "worked"),
                  ("file", "sub/seen.dat", "short"), ("folder", "hidden folder"),
                  ("file", "hidden folder/x.dat", "worked")],
         attributes=[("secret.dat", "H"), ("sub/secret.dat", "H"), ("hidden folder", "H")],
         rows=[("seen.dat", "mixed"), ("sub/seen.dat", "short")],
         summary="2 files: 2 with a report (1 shorter than the record), 0 without.",
         not_on={"linux": "only Windows marks a file hidden",
                 "page": "a browser is not told a file's attributes"}),
    # Never opened: opening a FIFO waits for a writer.
    dict(name="fifo_left_out",
         entries=[("fifo", "pipe.dat"), ("folder", "sub"), ("fifo", "sub/pipe"),
                  ("file", "ok.dat", "mixed")],
         rows=[("ok.dat", "mixed")], summary="1 file: 1 with a report, 0 without.",
         not_on={"windows": "Windows has no FIFOs (Wine shows one as a file that is not "
                           "regular)", "page": PAGE_FIFO}),
    # The folder's path comes first, so no name begins with a formula's
    # sign here; a comma quotes the field.
    dict(name="punctuation_names",
         entries=[("file", n, "mixed") for n in (
             "c,d.dat", "=1+1.dat", "+x.dat", "-y.dat", "@z.dat", "it's.dat",
             "two  spaces.dat")],
         rows=[("+x.dat", "mixed"), ("-y.dat", "mixed"), ("=1+1.dat", "mixed"),
               ("@z.dat", "mixed"), ("c,d.dat", "mixed", {"csv": '"' + GIVEN + '/c,d.dat"'}),
               ("it's.dat", "mixed"), ("two  spaces.dat", "mixed")],
         summary="7 files: 7 with a report, 0 without."),
    # Control characters escaped in the text table, never sent raw to a
    # terminal; in the CSV as they are, quoted where RFC 4180 needs it.
    dict(name="control_character_names",
         entries=[("file", n, "mixed") for n in (
             "a\nb.dat", "tab\there.dat", "\x1b[2J.dat", 'say "hi".dat', "cr\r.dat",
             "del\x7f.dat", "c1\u0085.dat")],
         rows=[("\x1b[2J.dat", "mixed", {"text": GIVEN + "/\\x1B[2J.dat"}),
               ("a\nb.dat", "mixed", {"text": GIVEN + "/a\\x0Ab.dat",
                                      "csv": '"' + GIVEN + '/a\nb.dat"'}),
               ("c1\u0085.dat", "mixed", {"text": GIVEN + "/c1\\u0085.dat"}),
               ("cr\r.dat", "mixed", {"text": GIVEN + "/cr\\x0D.dat",
                                      "csv": '"' + GIVEN + '/cr\r.dat"'}),
               ("del\x7f.dat", "mixed", {"text": GIVEN + "/del\\x7F.dat"}),
               ('say "hi".dat', "mixed", {"csv": '"' + GIVEN + '/say ""hi"".dat"'}),
               ("tab\there.dat", "mixed", {"text": GIVEN + "/tab\\x09here.dat"})],
         summary="7 files: 7 with a report, 0 without.",
         not_on={"windows": NO_CONTROLS_ON_WINDOWS}),
    # Shown with U+FFFD; two names that show alike stay two rows, in the
    # order of their bytes, and standard error names each by its bytes.
    dict(name="names_not_utf8",
         entries=[("file", "\udcff.dat", "mixed"), ("file", "\udcfe.dat", "worked"),
                  ("file", "ok\udcc3.dat", "short"), ("file", "caf\u00e9.dat", "mixed")],
         rows=[("caf\u00e9.dat", "mixed"),
               ("ok\ufffd.dat", "short", {"text": GIVEN + "/ok\\xC3.dat"}),
               ("\ufffd.dat", "worked", {"text": GIVEN + "/\\xFE.dat"}),
               ("\ufffd.dat", "mixed", {"text": GIVEN + "/\\xFF.dat"})],
         errors=[("csv", GIVEN + "/ok\\xC3.dat: " + NOT_UTF8_WORDS),
                 ("csv", GIVEN + "/\\xFE.dat: " + NOT_UTF8_WORDS),
                 ("csv", GIVEN + "/\\xFF.dat: " + NOT_UTF8_WORDS)],
         summary="4 files: 4 with a report (1 shorter than the record), 0 without.",
         not_on={"windows": NOT_UTF8_ON_WINDOWS, "page": PAGE_NOT_UTF8}),
]

FACES = ("linux", "windows", "page")


def find(name):
    for case in CASES:
        if case["name"] == name:
            return case
    raise KeyError(name)


def applies(case, face):
    """None where the case applies to the face, else the reason."""
    assert face in FACES, face
    return case.get("not_on", {}).get(face)


def make(case, folder):
    """Makes the case's entries in folder, which exists."""
    modes = []
    for entry in case["entries"]:
        kind, path = entry[0], os.path.join(folder, *entry[1].split("/"))
        if kind == "file":
            with open(path, "wb") as f:
                f.write(DATA[entry[2]])
        elif kind == "folder":
            os.mkdir(path)
        elif kind == "link":
            os.symlink(entry[2], path)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "mode":
            modes.append((path, entry[2]))
        else:
            raise ValueError(kind)
    for path, mode in modes:
        os.chmod(path, mode)


def attributes(case):
    """(PATH, LETTERS) of the Windows attributes to set after make."""
    return case.get("attributes", [])


def unmake(case, folder):
    """Gives back what make took away (modes), so that folder can be
    removed."""
    for entry in case["entries"]:
        if entry[0] == "mode":
            os.chmod(os.path.join(folder, *entry[1].split("/")), stat.S_IRWXU)


def rows(case, given, sep="/"):
    """The rows of the case's folder given as `given`, the parts of each
    name joined by sep."""
    made = []
    for row in case["rows"]:
        name, kind = row[0].replace("/", sep), row[1]
        spelled = row[-1] if isinstance(row[-1], dict) else {}
        full = given + sep + name
        if kind == "error":
            made.append(dict(name=full, size=None, status="error", levels=None, reason=row[2]))
        else:
            data = DATA[kind]
            made.append(dict(name=full, size=len(data), status=table_status(len(data)),
                             levels=[level_name(c) for c in file_codes(data)], reason=None))
        # On Windows a \\ that separates stays single unless what follows it
        # would read as an escape.
        text = escaped_name(GIVEN + sep + name, True) if sep == "\\" else GIVEN + sep + name
        for face, default in (("text", text), ("csv", csv_field(GIVEN + sep + name))):
            made[-1][face] = spelled.get(face, default).replace(GIVEN + "/", GIVEN + sep) \
                .replace(GIVEN, given)
        made[-1]["codes"] = None if kind == "error" else file_codes(DATA[kind])
    return made


def errors(case, given, form="csv", sep="/"):
    """tolvarin-table's lines on standard error with the output form
    ("text", "csv" or "json"), the parts of each path joined by sep, the
    summary last."""
    said = []
    for line in case.get("errors", []):
        if isinstance(line, tuple):
            if form == "text":
                continue
            line = line[1]
        path, words = line.split(": ", 1)
        said.append(path.replace("/", sep).replace(GIVEN, given) + ": " + words)
    return said + [case["summary"]]


def page_faces(case, given):
    """What the page gives for the case's folder given as `given`: by its
    folder picker, rows and summary; dropped (only where the case says),
    its summary (the rows are the programs')."""
    picker = case.get("page_picker", {})
    faces = dict(picker=dict(rows=rows(dict(rows=picker.get("rows", case["rows"])), given),
                             summary=picker.get("summary", case["summary"])))
    if "page_drop" in case:
        faces["drop"] = dict(summary=case["page_drop"].replace(GIVEN, given))
    return faces


def as_json(folder=None):
    cases = []
    for case in CASES:
        made = dict(name=case["name"], page=page_faces(case, case["name"]),
                    applies={face: applies(case, face) is None for face in FACES},
                    not_on=case.get("not_on", {}), unprivileged=bool(case.get("unprivileged")),
                    attributes=attributes(case),
                    rows=[{k: v for k, v in row.items() if k != "codes"}
                          for row in rows(case, case["name"])],
                    summary=case["summary"])
        if folder is not None:
            made["folder"] = os.path.join(folder, case["name"])
            os.mkdir(made["folder"])
            make(case, made["folder"])
        cases.append(made)
    return cases


def main():
    parser = argparse.ArgumentParser(description="The table of folder cases.")
    parser.add_argument("--json", action="store_true", required=True,
                        help="print the cases as JSON")
    parser.add_argument("--make", metavar="FOLDER",
                        help="make each case in FOLDER/<name> and name it as \"folder\"")
    args = parser.parse_args()
    json.dump(as_json(args.make), sys.stdout, ensure_ascii=False, indent=1)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
