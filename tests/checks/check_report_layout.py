#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every file which spells out the report's layout (a header,
Attacks or Blocks with its colon and space, or an item line's seven-space
indent before its number and " : ") is named, in backquotes, in CONTRIBUTING.md's section
"The report's format": so that a change of the layout finds every copy,
and no new test keeps a copy of its own instead of taking the report from
tests/support/tolvarin_test.py.

    check_report_layout.py --source-dir .
"""

import argparse
import os
import re
import subprocess
import sys

LAYOUT = re.compile(r"\b(Attacks|Blocks): |       (\d|%d|\$\{[^}]*\}|\{[^}]*\}) : ")
SECTION = "The report's format"
# Folders that are not the project's sources.
NOT_SOURCES = re.compile(r"^(build[^/]*|\.git|node_modules)(/|$)")


def source_files(source_dir):
    """The files git tracks or would, else every file outside the build folders."""
    try:
        listed = subprocess.run(["git", "-C", source_dir, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], check=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        files = [name for name in listed.decode("utf-8").split("\0") if name]
        if files:
            return [name for name in files if os.path.isfile(os.path.join(source_dir, name))]
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for folder, dirs, names in os.walk(source_dir):
        relative = os.path.relpath(folder, source_dir)
        dirs[:] = [d for d in dirs if not NOT_SOURCES.match(os.path.normpath(
            os.path.join(relative, d)))]
        files += [os.path.normpath(os.path.join(relative, name)) for name in names]
    return files


def named_in_section(source_dir):
    with open(os.path.join(source_dir, "CONTRIBUTING.md"), encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"^#+ %s\n(.*?)(?=^#)" % re.escape(SECTION), text + "\n#", re.S | re.M)
    if not match:
        sys.exit("CONTRIBUTING.md has no section %r" % SECTION)
    return {name for name in re.findall(r"`([^`\s]+)`", match.group(1))
            if os.path.isfile(os.path.join(source_dir, name))}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    source_dir = parser.parse_args().source_dir
    spelling = set()
    for name in source_files(source_dir):
        if name == "CONTRIBUTING.md":
            continue
        try:
            with open(os.path.join(source_dir, name), encoding="utf-8") as f:
                if LAYOUT.search(f.read()):
                    spelling.add(name)
        except (UnicodeDecodeError, OSError):
            continue
    named = named_in_section(source_dir)
    failures = ["%s spells out the report's layout, and CONTRIBUTING.md's %r does not name it"
                " (take the report from tests/support/tolvarin_test.py instead)" % (name, SECTION)
                for name in sorted(spelling - named)]
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok: the layout is spelled out in %s" % ", ".join(sorted(spelling)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
