#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures Tolvarin beside /bin/true, xxd and od, and prints the figures.

For files of 0 bytes, 300 bytes, 12 KiB and a 5 GiB sparse file, it measures
wall-clock medians with hyperfine and instructions per run with callgrind,
each also as a ratio to /bin/true (a process that does nothing), and counts
with strace how Tolvarin reads its input and writes its report. It then
reports whether these hold:

  - Tolvarin's instructions per run are at most 1.3 times /bin/true's;
  - its count for the 5 GiB file is within 1% of that for the 300-byte file;
  - the report reaches a file, and a pipe, in a single write;
  - the input is read with at most two read calls.

It exits with status 1 if any of them does not. Needs hyperfine, valgrind,
strace, xxd and od.

    python3 bench/bench.py --program build/Tolvarin [--runs 300]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

RECORD_OFFSET = 249
INSTRUCTION_LIMIT = 1.3  # times /bin/true's
SIZE_INDEPENDENCE = 0.01  # 5 GiB against 300 bytes
MAX_READS = 2


def make_files(folder):
    record = bytes([0, 1, 2, 1, 0, 2, 2, 0, 1, 1, 2, 0])

    def filled(size):
        data = bytearray(b"\x02") * size
        end = min(size, RECORD_OFFSET + len(record))
        data[RECORD_OFFSET:end] = record[:max(0, end - RECORD_OFFSET)]
        return bytes(data)

    files = []
    for label, size in (("0 B", 0), ("300 B", 300), ("12 KiB", 12288)):
        path = os.path.join(folder, "f%d.dat" % size)
        with open(path, "wb") as f:
            f.write(filled(size))
        files.append((label, path))
    path = os.path.join(folder, "sparse.dat")
    with open(path, "wb") as f:
        f.write(filled(300))
        f.truncate(5 << 30)
    files.append(("5 GiB sparse", path))
    return files


def commands(program, path):
    return [
        # Without an argument: given one, GNU true sets up its locale to look
        # for --help, which is no longer doing nothing.
        ("/bin/true", ["/bin/true"]),
        ("Tolvarin", [program, path]),
        ("xxd", ["xxd", "-s", str(RECORD_OFFSET), "-l", "12", path]),
        ("od", ["od", "-An", "-j%d" % RECORD_OFFSET, "-N12", "-tu1", path]),
    ]


def wall_medians(cmds, runs):
    """Median wall-clock seconds per command, from one hyperfine run."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        # -N: no shell in between; -i: Tolvarin's status for a report is 1.
        argv = ["hyperfine", "-N", "-i", "--warmup", "20", "--runs", str(runs),
                "--style", "none", "--export-json", out.name]
        argv += [" ".join(c) for _, c in cmds]
        result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
        if result.returncode != 0:
            sys.exit("hyperfine failed:\n" + result.stderr)
        with open(out.name) as f:
            results = json.load(f)["results"]
    return [r["median"] for r in results]


def instructions(argv):
    """Instructions executed by one run, counted by callgrind."""
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    match = re.search(r"Collected : (\d+)", result.stderr)
    if not match:
        sys.exit("callgrind gave no count for %s:\n%s" % (argv, result.stderr))
    return int(match.group(1))


def syscalls(argv, path, to_pipe):
    """(writes to standard output, reads of the input file) in one run."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        strace = ["strace", "-qq", "-e", "trace=openat,read,write,close", "-o", trace]
        if to_pipe:
            subprocess.run(strace + argv, stdout=subprocess.PIPE)
        else:
            with open(os.path.join(folder, "report"), "wb") as out:
                subprocess.run(strace + argv, stdout=out)
        with open(trace) as f:
            lines = f.read().splitlines()
    writes = sum(1 for line in lines if line.startswith("write(1,"))
    reads, input_fd = 0, None
    for line in lines:
        opened = re.match(r'openat\(.*"%s".* = (\d+)$' % re.escape(path), line)
        if opened:
            input_fd = opened.group(1)
        elif input_fd and line.startswith("read(%s," % input_fd):
            reads += 1
        elif input_fd and line.startswith("close(%s)" % input_fd):
            input_fd = None
    return writes, reads


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default="build/Tolvarin", help="the built Tolvarin")
    parser.add_argument("--runs", type=int, default=300, help="hyperfine runs per command")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    for tool in ("hyperfine", "valgrind", "strace", "xxd", "od"):
        if not shutil.which(tool):
            sys.exit("bench: %s is not installed" % tool)

    rows, checks = [], []
    counts = {}
    with tempfile.TemporaryDirectory(prefix="tolvarin-bench-") as folder:
        for label, path in make_files(folder):
            cmds = commands(program, path)
            medians = wall_medians(cmds, args.runs)
            counts_here = [instructions(argv) for _, argv in cmds]
            for (name, _), median, count in zip(cmds, medians, counts_here):
                rows.append((label, name, median * 1e3, median / medians[0],
                             count, count / counts_here[0]))
            counts[label] = counts_here[1]
            ratio = counts_here[1] / counts_here[0]
            checks.append(("instructions at most %.1fx /bin/true's, %s" % (INSTRUCTION_LIMIT, label),
                           ratio <= INSTRUCTION_LIMIT, "%.3fx" % ratio))
            for to_pipe in (False, True):
                writes, reads = syscalls([program, path], path, to_pipe)
                target = "pipe" if to_pipe else "file"
                checks.append(("report in one write to a %s, %s" % (target, label),
                               writes == 1, "%d write(s)" % writes))
                if not to_pipe:
                    checks.append(("input in at most %d reads, %s" % (MAX_READS, label),
                                   reads <= MAX_READS, "%d read(s)" % reads))
    spread = abs(counts["5 GiB sparse"] - counts["300 B"]) / counts["300 B"]
    checks.append(("5 GiB costs the same as 300 B, within %d%%" % (SIZE_INDEPENDENCE * 100),
                   spread <= SIZE_INDEPENDENCE, "%.3f%% apart" % (spread * 100)))

    print("| file | command | median wall (ms) | x /bin/true | instructions | x /bin/true |")
    print("|---|---|---:|---:|---:|---:|")
    for label, name, ms, wall_ratio, count, count_ratio in rows:
        print("| %s | %s | %.3f | %.2f | %s | %.3f |"
              % (label, name, ms, wall_ratio, "{:,}".format(count), count_ratio))
    print()
    for what, held, figure in checks:
        print("%s  %s (%s)" % ("ok  " if held else "FAIL", what, figure))
    return 0 if all(held for _, held, _ in checks) else 1


if __name__ == "__main__":
    sys.exit(main())
