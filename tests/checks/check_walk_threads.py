#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs tolvarin-table over a tree of folders with 2, 16 and 64 threads and
checks that each run prints what the run with one thread prints, byte for
byte, with its status: built with ThreadSanitizer, a data race ends the run
with its own status and report, and so fails the check.

    check_walk_threads.py --program build-tsan/tolvarin-table
"""

import argparse
import os
import subprocess
import sys
import tempfile

THREADS = (2, 16, 64)


def record(number):
    """A file that gives a report: its level codes from its number."""
    data = bytearray(300)
    for i in range(12):
        data[249 + i] = (number + i) % 3
    return bytes(data)


def make_tree(top):
    """Folders whose files are read in several chunks, subfolders at several
    depths, folders whose names tie in the natural key, a short file and one
    that cannot be read: the work that the threads share and hand back."""
    number = 0
    for folder in ("Data", "data", "d01", "d1", "resume", "r\u00e9sum\u00e9", "big/inner/deep"):
        path = os.path.join(top, folder)
        os.makedirs(path, exist_ok=True)
        count = 150 if folder == "big/inner/deep" else 40
        for i in range(count):
            number += 1
            with open(os.path.join(path, "f%d.dat" % i), "wb") as f:
                f.write(record(number))
        for sub in ("a", "B", "c10", "c9"):
            os.makedirs(os.path.join(path, sub), exist_ok=True)
            with open(os.path.join(path, sub, "x.dat"), "wb") as f:
                f.write(record(number + len(sub)))
    with open(os.path.join(top, "short.dat"), "wb") as f:
        f.write(b"\x01" * 100)
    unreadable = os.path.join(top, "data", "unreadable.dat")
    with open(unreadable, "wb") as f:
        f.write(record(7))
    os.chmod(unreadable, 0)


def run(program, threads, top):
    result = subprocess.run([program, "--csv", "-j", str(threads), top], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    return result.stdout, result.stderr, result.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    program = os.path.abspath(parser.parse_args().program)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        top = os.path.join(work, "tree")
        make_tree(top)
        expected = run(program, 1, top)
        if expected[2] not in (0, 1) or expected[0].count(b"\n") < 400:
            failures.append("-j 1: status %d, %d lines\n%s"
                            % (expected[2], expected[0].count(b"\n"), expected[1].decode()))
        for threads in THREADS:
            got = run(program, threads, top)
            if got != expected:
                failures.append("-j %d: status %d (expected %d), standard error:\n%s"
                                % (threads, got[2], expected[2], got[1].decode(errors="replace"))
                                + ("" if got[0] == expected[0] else "standard output differs\n"))
        os.chmod(os.path.join(top, "data", "unreadable.dat"), 0o600)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
