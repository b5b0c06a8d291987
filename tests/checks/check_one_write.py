#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Counts, with strace, the writes to standard output of one Tolvarin run
that prints a report to a pipe or to a pseudo-terminal, and requires one:
a report written in pieces could interleave with another run's on a shared
terminal or log. write and writev both count, as musl uses the vector call.
Where ptrace is refused (the suite itself run under strace, say), it is
skipped with strace's words.

    check_one_write.py --program build-native/Tolvarin --sample examples/sample.dat --output pipe
"""

import argparse
import os
import sys

# The shared module is imported from the source tree, which the tests do
# not write to.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tolvarin_test as tt  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--output", choices=["pipe", "terminal"], required=True)
    args = parser.parse_args()
    try:
        lines, output, status = tt.traced_calls([os.path.abspath(args.program), args.sample],
                                                ["write", "writev"], args.output)
    except tt.PtraceRefused as refusal:
        return tt.skip("strace may not trace here: %s" % refusal)
    writes = tt.writes_to_stdout(lines)
    print("%d write(s) to standard output on a %s, status %d" % (len(writes), args.output, status))
    for line in writes:
        print("  " + line[:100])
    with open(args.sample, "rb") as f:
        record = f.read(tt.RECORD_OFFSET + 12)[tt.RECORD_OFFSET:]
    expected = tt.report([tt.signed(b) for b in record.ljust(12, b"\0")])
    # A terminal shows each line feed as CR LF.
    if status != 1 or output.replace(b"\r\n", b"\n") != expected:
        print("FAIL: not the sample's report (status %d)" % status)
        return 1
    if len(writes) != 1:
        print("FAIL: the report left in %d writes, not one" % len(writes))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
