#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Counts, with strace, the writes to standard output of one Tolvarin run
that prints a report to a pipe or to a pseudo-terminal, and requires one:
a report written in pieces could interleave with another run's on a shared
terminal or log. write and writev both count, as musl uses the vector call.

    check_one_write.py --program build/Tolvarin --sample examples/sample.dat --output pipe
"""

import argparse
import os
import pty
import re
import subprocess
import sys
import tempfile


def run_on_terminal(argv):
    """Runs argv with a pseudo-terminal as its standard output, reading all
    it prints; returns (output, exit status)."""
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    output = b""
    while True:
        try:
            chunk = os.read(terminal, 4096)
        except OSError:  # the terminal's other end is closed
            break
        if not chunk:
            break
        output += chunk
    os.close(terminal)
    return output, os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--output", choices=["pipe", "terminal"], required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tolvarin-writes-") as folder:
        trace = os.path.join(folder, "trace")
        argv = ["strace", "-qq", "-e", "trace=write,writev", "-o", trace,
                os.path.abspath(args.program), args.sample]
        if args.output == "pipe":
            result = subprocess.run(argv, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
            output, status = result.stdout, result.returncode
        else:
            output, status = run_on_terminal(argv)
        with open(trace) as f:
            writes = [line for line in f.read().splitlines() if re.match(r"writev?\(1,", line)]
    print("%d write(s) to standard output on a %s, status %d" % (len(writes), args.output, status))
    for line in writes:
        print("  " + line[:100])
    if status != 1 or b"Blocks: " not in output:
        print("FAIL: no report (status %d)" % status)
        return 1
    if len(writes) != 1:
        print("FAIL: the report left in %d writes, not one" % len(writes))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
