#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Holds tolvarin-table's --help against its manual page and the README:
the same options, each with every spelling (-j and --jobs), and each range
that --help gives (1 to 256) given by the manual's entry and the README
too. Catches an option added to one face and not the others, a spelling
dropped, a range changed in one place."""

import argparse
import re
import subprocess
import sys

SPELLING = re.compile(r"(?<![\w-])--?[A-Za-z0-9][-A-Za-z0-9]*")
RANGE = re.compile(r"\b[0-9]+ to [0-9]+\b")


def help_options(text):
    """--help's options: for each, its spellings and the ranges that its
    lines give (a line of its own continues the one before)."""
    options, current = [], None
    for line in text.splitlines():
        if re.match(r"^ {2,6}-", line):
            head = re.split(r"\s{2,}", line.strip())[0]
            current = dict(spellings=SPELLING.findall(head), text=line)
            options.append(current)
        elif current is not None and line.startswith(" " * 10) and line.strip():
            current["text"] += " " + line.strip()
        else:
            current = None
    for option in options:
        option["ranges"] = RANGE.findall(option["text"])
    return options


def manual_options(text):
    """The manual's OPTIONS entries: for each, the spellings of its tag
    line and the text of its paragraph, with roff's escapes taken out."""
    section = text.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    entries = []
    for entry in ("\n" + section).split("\n.TP\n")[1:]:
        lines = entry.split("\n")
        tag = re.sub(r"\\f[RBIP]|\"", "", lines[0]).replace("\\-", "-")
        body = " ".join(re.sub(r"^\.[A-Z]+ ?", "", l) for l in lines[1:])
        body = body.replace("\\-", "-").replace('"', "")
        entries.append(dict(spellings=SPELLING.findall(tag), text=body))
    return [e for e in entries if e["spellings"]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--readme", required=True)
    args = parser.parse_args()
    help_text = subprocess.run([args.program, "--help"], stdout=subprocess.PIPE, check=True,
                               stdin=subprocess.DEVNULL).stdout.decode("utf-8")
    with open(args.manual, encoding="utf-8") as f:
        manual = manual_options(f.read())
    with open(args.readme, encoding="utf-8") as f:
        readme = f.read().split("\n## Many files\n", 1)[1].split("\n## ", 1)[0]
    helped = help_options(help_text)
    failures = []
    if not helped:
        failures.append("--help lists no options: %r" % help_text)
    by_spelling = {s: e for e in manual for s in e["spellings"]}
    for option in helped:
        spellings = option["spellings"]
        entries = {id(by_spelling[s]): by_spelling[s] for s in spellings if s in by_spelling}
        missing = [s for s in spellings if s not in by_spelling]
        if missing:
            failures.append("the manual has no entry for %s" % ", ".join(missing))
        for entry in entries.values():
            if sorted(entry["spellings"]) != sorted(spellings):
                failures.append("--help spells it %s, the manual %s"
                                % (", ".join(spellings), ", ".join(entry["spellings"])))
            for given in option["ranges"]:
                if given not in entry["text"]:
                    failures.append("the manual's %s does not say %r" % (spellings[-1], given))
        for spelling in spellings:
            if not re.search(r"`%s[ `=]" % re.escape(spelling), readme):
                failures.append("the README does not give %s" % spelling)
        for given in option["ranges"]:
            if given not in readme:
                failures.append("the README does not say %r for %s" % (given, spellings[-1]))
    helped_spellings = {s for o in helped for s in o["spellings"]}
    for entry in manual:
        extra = [s for s in entry["spellings"] if s not in helped_spellings]
        if extra:
            failures.append("--help does not list the manual's %s" % ", ".join(extra))
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok: %d options agree" % len(helped))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
