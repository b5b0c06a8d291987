# SPDX-License-Identifier: MIT
"""What the Python checks and the benchmark share: the report that Tolvarin
must print (the oracle), data files with a record at its offset, the skip
convention, and the pseudo-terminal, strace and Wine helpers.

A check imports it after putting this folder on sys.path:

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
    import tolvarin_test as tt
"""

import os
import re
import select
import subprocess
import tempfile
import time

# A case that cannot run here prints "skipped: REASON" first and exits with
# SKIP, CTest's SKIP_RETURN_CODE; tests/run-all.sh lists those lines at the
# end. With TOLVARIN_REQUIRE_ALL_TESTS the tests carry no SKIP_RETURN_CODE,
# so a skip fails.
SKIP = 77


# How long a check lets one run go on before it calls it a hang: far above
# the slowest honest run (Show levels with 1,928 files on Wine's console:
# 15 s on an idle machine, 24 s with two suites on two cores, 64 s in a
# fresh Debian 12 root beside other builds), so that a busy or 2-core
# machine does not reach it. CTest's TIMEOUT on every test
# (tests/CMakeLists.txt) is above it again.
HANG_LIMIT = 600


def skip(reason):
    print("skipped: " + reason)
    return SKIP


# The report, from the record's layout and texts alone.
USAGE = b"Usage: Tolvarin.exe <filename>\n"
OPEN_ERROR = b"Error opening file..."
NO_MEMORY = b"Error allocating memory..."
RECORD_OFFSET = 249
WINDOW_SIZE = 12288
LEVEL_NAMES = {0: "High", 1: "Med", 2: "Low"}


def signed(byte):
    return byte - 256 if byte >= 128 else byte


def level_name(code):
    return LEVEL_NAMES.get(code, "Unknown (%d)" % code)


def item_line(number, name):
    """One item line of the report: attack or block `number` (1 to 6) and its
    level name. The one place outside the program that knows its layout."""
    return "       %d : %s\n" % (number, name)


def report(codes):
    """The report for twelve level codes (signed), with LF line ends."""

    def items(group):
        return "".join(item_line(i + 1, level_name(c)) for i, c in enumerate(group))

    text = "Attacks: \n" + items(codes[:6]) + "\nBlocks: \n" + items(codes[6:])
    return text.encode("ascii")


def with_record(record_bytes, length=None, fill=0x02):
    """A file of `length` bytes of `fill` with record_bytes at offset 249,
    cut at `length` (which may fall inside the record)."""
    size = max(RECORD_OFFSET + len(record_bytes), length or 0)
    data = bytearray([fill]) * size
    data[RECORD_OFFSET:RECORD_OFFSET + len(record_bytes)] = bytes(record_bytes)
    return bytes(data[:length] if length is not None else data)


ALL_HIGH = [0] * 12
# The worked example: attacks 0 1 2 2 1 0, blocks 2 2 2 0 0 0, spelled out
# once so that the oracle does not only check itself.
WORKED_RECORD = [0, 1, 2, 2, 1, 0, 2, 2, 2, 0, 0, 0]
WORKED_REPORT = (
    b"Attacks: \n"
    b"       1 : High\n"
    b"       2 : Med\n"
    b"       3 : Low\n"
    b"       4 : Low\n"
    b"       5 : Med\n"
    b"       6 : High\n"
    b"\n"
    b"Blocks: \n"
    b"       1 : Low\n"
    b"       2 : Low\n"
    b"       3 : Low\n"
    b"       4 : High\n"
    b"       5 : High\n"
    b"       6 : High\n"
)
assert report(WORKED_RECORD) == WORKED_REPORT
# Twelve distinct-looking codes, so that a shifted or reordered record shows.
MIXED_RECORD = [2, 1, 0, 1, 2, 2, 0, 0, 1, 2, 1, 0]


# A pseudo-terminal as a program's standard input and output.

def run_on_terminal(argv, env=None, stderr=None):
    """Runs argv on a new pseudo-terminal, reading all it prints; returns
    (output, exit status). stderr, a file, takes its standard error."""
    import pty
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            if stderr is not None:
                os.dup2(stderr.fileno(), 2)
            os.execvpe(argv[0], argv, env if env is not None else os.environ)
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


def read_until(terminal, pid, wanted, limit):
    """Reads the terminal until wanted appears, the program ends or limit
    seconds pass; returns (all read, whether wanted appeared)."""
    seen, deadline = b"", time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(terminal, 4096)
            except OSError:
                return seen, False
            seen += chunk
            if wanted in seen:
                return seen, True
        elif os.waitpid(pid, os.WNOHANG)[0]:
            return seen, False
    return seen, False


def wait_for_end(terminal, pid, limit):
    """The program's exit status, or None if it has not ended within limit
    seconds; what it prints meanwhile is read and dropped."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        ready, _, _ = select.select([terminal], [], [], 0.2)
        if ready:
            try:
                os.read(terminal, 4096)
            except OSError:
                pass
    return None


def run_to(output, argv, env=None, stderr=None):
    """Runs argv with standard output on a file, a pipe or a terminal;
    returns (what it printed, exit status)."""
    if output == "terminal":
        return run_on_terminal(argv, env, stderr)
    if output == "pipe":
        result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=stderr, env=env,
                                stdin=subprocess.DEVNULL)
        return result.stdout, result.returncode
    with tempfile.TemporaryFile() as out:
        status = subprocess.run(argv, stdout=out, stderr=stderr, env=env,
                                stdin=subprocess.DEVNULL).returncode
        out.seek(0)
        return out.read(), status


# strace.

class PtraceRefused(Exception):
    """strace may not trace here (the suite itself runs under a tracer, or
    a security policy forbids ptrace)."""


def traced_calls(argv, calls, output):
    """Runs argv under strace, with standard output on a file, a pipe or a
    terminal; returns (the traced lines, what it printed, exit status)."""
    with tempfile.TemporaryDirectory(prefix="tolvarin-strace-") as folder:
        trace, errors = os.path.join(folder, "trace"), os.path.join(folder, "errors")
        with open(errors, "w+b") as stderr:
            printed, status = run_to(output, ["strace", "-qq", "-e", "trace=" + ",".join(calls),
                                              "-o", trace] + argv, stderr=stderr)
            stderr.seek(0)
            said = stderr.read().decode(errors="replace")
        # strace says so in its own words, and the program never ran.
        if re.search(r"^strace: .*PTRACE_TRACEME.*Operation not permitted$", said, re.M):
            raise PtraceRefused(said.strip().splitlines()[-1])
        with open(trace) as f:
            return f.read().splitlines(), printed, status


def writes_to_stdout(lines):
    """The write and writev calls to descriptor 1 (musl writes with writev)."""
    return [line for line in lines if re.match(r"writev?\(1,", line)]


# Wine: one wineserver kept up for a session, in a prefix of its own.

def wine_environment(prefix):
    return dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all")


def wine_start(env):
    """A persistent wineserver and a booted prefix, so that Wine's background
    services are up before the first run and hold no run's output open."""
    os.makedirs(env["WINEPREFIX"], exist_ok=True)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL, env=env)
    subprocess.run(["wineserver", "-p"], **quiet)
    subprocess.run(["wineboot", "-i"], **quiet)


def wine_stop(env):
    subprocess.run(["wineserver", "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env)
