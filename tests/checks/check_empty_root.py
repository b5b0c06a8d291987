#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a static Tolvarin in an empty root: a folder that holds only the
program and a data file, entered with chroot (as root) or with
unshare --map-root-user --root (as any user, where user namespaces are
allowed). The program must print the data file's report with status 1,
which shows that it needs nothing but the kernel: no loader, no library,
no /dev or /proc. Where neither way in is open, the test is skipped with
the reason."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree, which the tests do
# not write to.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tolvarin_test as tt  # noqa: E402


def ways_in(root):
    """(name, command prefix, status with which it says it could not enter)
    for each way into root that this machine may allow, most direct first.
    Both exit with 126 or 127 when they entered but could not start the
    program, which is a failure of the program."""
    ways = []
    if os.geteuid() == 0 and shutil.which("chroot"):
        ways.append(("chroot", ["chroot", root], 125))
    if shutil.which("unshare"):
        ways.append(("unshare --root", ["unshare", "--map-root-user", "--root=" + root], 1))
    return ways


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--sample", required=True, help="a data file")
    parser.add_argument("--expected", required=True, help="its report")
    args = parser.parse_args()
    with open(args.expected, "rb") as f:
        expected = f.read()

    with tempfile.TemporaryDirectory(prefix="tolvarin-root-") as root:
        shutil.copy(args.program, os.path.join(root, "tolvarin"))
        shutil.copy(args.sample, os.path.join(root, "levels.dat"))
        print("root holds:", sorted(os.listdir(root)))
        refusals = []
        for name, enter, refused in ways_in(root):
            result = subprocess.run(enter + ["/tolvarin", "levels.dat"], cwd=root,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=tt.HANG_LIMIT)
            # Tolvarin writes nothing to standard error, so words there with
            # that status are the way in's own.
            if result.returncode == refused and result.stderr:
                refusals.append("%s: %s" % (name, result.stderr.decode(errors="replace").strip()))
                continue
            print("ran under %s: status %d" % (name, result.returncode))
            if result.stdout != expected or result.returncode != 1 or result.stderr:
                print("FAIL: expected the report with status 1 and nothing on standard error\n"
                      "  expected: %r\n  actual:   %r\n  standard error: %r"
                      % (expected, result.stdout, result.stderr))
                return 1
            print("ok: the report, status 1, in a root that holds only the program and the file")
            return 0
    return tt.skip("no way into an empty root here (%s)"
                   % ("; ".join(refusals) or "neither chroot as root nor unshare is available"))


if __name__ == "__main__":
    sys.exit(main())
