# SPDX-License-Identifier: MIT
"""What the Python checks and the benchmark share: the report that Tolvarin
must print (the oracle), data files with a record at its offset, the skip
convention, and the pseudo-terminal, strace and Wine helpers.

A check imports it after putting this folder on sys.path:

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
    import tolvarin_test as tt
"""

import base64
import os
import re
import select
import shutil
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


def differs(what, expected, actual, limit=2000):
    """A failure's words for two outputs (bytes) that differ: first the
    line where they part, as each has it, so that the line stands out,
    then both in full (up to limit bytes each)."""
    want, got = expected.splitlines(True), actual.splitlines(True)
    number = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b),
                  min(len(want), len(got)))
    line = lambda lines: repr(lines[number]) if number < len(lines) else "(no line)"
    return ("%s differs at line %d\n  expected: %s\n  actual:   %s\n"
            "  expected in full: %r\n  actual in full:   %r"
            % (what, number + 1, line(want), line(got), expected[:limit], actual[:limit]))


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


def wine_start(env, through=()):
    """A persistent wineserver and a booted prefix, so that Wine's background
    services are up before the first run and hold no run's output open.
    through, a command and its options, runs both (and so all that the
    wineserver does)."""
    os.makedirs(env["WINEPREFIX"], exist_ok=True)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL, env=env)
    subprocess.run(list(through) + ["wineserver", "-p"], **quiet)
    subprocess.run(list(through) + ["wineboot", "-i"], **quiet)


def wine_stop(env):
    subprocess.run(["wineserver", "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env)


# Root's capabilities to read and list whatever the modes say: a command
# run through this without them is denied a mode of 000 as any user is.
# Wine runs only as its prefix's owner, so that a Windows case of a file
# that may not be read runs as root through this, its wineserver (which
# opens the files) too, in a prefix of its own.
WITHOUT_ACCESS_OVERRIDE = ["setpriv", "--inh-caps=-dac_override,-dac_read_search",
                           "--bounding-set=-dac_override,-dac_read_search"]


def access_override_kept(probe):
    """Why a command run through WITHOUT_ACCESS_OVERRIDE still reads probe,
    a file of mode 000 (no setpriv, or the override not dropped); None
    where it is denied, as it must be."""
    if shutil.which("setpriv") is None:
        return "run as root it needs setpriv (util-linux) to drop root's access override"
    denied = subprocess.run(WITHOUT_ACCESS_OVERRIDE + ["cat", probe], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=HANG_LIMIT)
    if denied.returncode == 0 or b"Permission denied" not in denied.stderr:
        return ("root still reads a file of mode 000 without its access override: %r"
                % denied.stderr)
    return None


# tolvarin-table's output, from the level codes: its CSV, its text table and
# its summary line. The one place outside the program that knows their
# layout.
CSV_HEADER = (b"\xef\xbb\xbf"
              b"file,size,status,attack_1,attack_2,attack_3,attack_4,attack_5,attack_6,"
              b"block_1,block_2,block_3,block_4,block_5,block_6\r\n")
TEXT_HEADER = b"status a1   a2   a3   a4   a5   a6   b1   b2   b3   b4   b5   b6   file\n"
# A file shorter than this gives a short report: its record's end.
RECORD_END = RECORD_OFFSET + 12


def table_status(size):
    return "short" if size < RECORD_END else "report"


def file_codes(data):
    """The twelve level codes (signed) that a file's first bytes give, High
    (0) for those past its end."""
    return [signed(b) for b in (data[RECORD_OFFSET:RECORD_END] + bytes(12))[:12]]


def csv_field(text):
    """A CSV field as the table writes it: a ' before a text that a
    spreadsheet would run as a formula, quoted where it holds a quote, a
    comma or a line end."""
    if text[:1] in ("=", "+", "-", "@", "\t", "\r"):
        text = "'" + text
    if any(c in text for c in "\",\r\n"):
        text = '"' + text.replace('"', '""') + '"'
    return text


def csv_line(name, size, status, codes=None, field=None):
    """A file's CSV line: name (as shown), its size (None where it is not
    known: an empty field), its status (report, short or error) and, but for
    an error, its twelve codes. field, where given, is the name's field as
    it must be written, spelled out."""
    levels = [level_name(c) for c in codes] if status != "error" else [""] * 12
    fields = [field if field is not None else csv_field(name),
              "" if size is None else "%d" % size, status] + levels
    return (",".join(fields) + "\r\n").encode("utf-8")


def json_string(text):
    """A JSON string as the table writes it: ", \\ and each control
    character below U+0020 escaped (\\u00NN, capital hex), the rest as it
    is, in UTF-8."""
    out = ""
    for c in text:
        if c in "\"\\":
            out += "\\" + c
        elif ord(c) < 0x20:
            out += "\\u%04X" % ord(c)
        else:
            out += c
    return '"' + out + '"'


def file_bytes(name, name_bytes):
    """The "file_bytes" member of a name (as shown) whose bytes are
    name_bytes, as base64; None where it has none (its bytes are UTF-8)."""
    if name_bytes is None or name_bytes == name.encode("utf-8"):
        return None
    return base64.b64encode(name_bytes).decode("ascii")


def json_line(name, size, status, codes=None, reason=None, name_bytes=None):
    """A file's line of --json: name (as shown), with name_bytes its bytes
    too where they are not UTF-8, its size (None: null), its status and, for
    a report, its codes as numbers, six attacks and six blocks; for an error
    null for both and the reason."""
    size_text = "null" if size is None else "%d" % size
    if status == "error":
        rest = '"attacks":null,"blocks":null,"error":%s' % json_string(reason)
    else:
        rest = '"attacks":[%s],"blocks":[%s]' % (",".join("%d" % c for c in codes[:6]),
                                                 ",".join("%d" % c for c in codes[6:]))
    encoded = file_bytes(name, name_bytes)
    bytes_member = ',"file_bytes":"%s"' % encoded if encoded is not None else ""
    return ('{"file":%s%s,"size":%s,"status":"%s",%s}\n'
            % (json_string(name), bytes_member, size_text, status, rest)).encode("utf-8")


def json_object(name, size, status, codes=None, reason=None, name_bytes=None):
    """What python's json module must read from that line."""
    made = dict(file=name, size=size, status=status,
                attacks=None if status == "error" else list(codes[:6]),
                blocks=None if status == "error" else list(codes[6:]))
    if file_bytes(name, name_bytes) is not None:
        made["file_bytes"] = file_bytes(name, name_bytes)
    if status == "error":
        made["error"] = reason
    return made


# Escaped for a terminal, in the text table and on standard error: each byte
# that is not UTF-8 and each control character as \xNN, the C1 controls and
# the bidirectional controls as \uNNNN, \ as \\. On Windows, where \ can
# only separate and a name holds neither < nor >, \ is itself, and each
# character escaped (a lone surrogate too) is <U+NNNN>.
BIDI_CONTROLS = set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A))


def escaped_name(name, backslash_separates=False):
    """name (bytes as found, or a str with surrogateescape) as the text
    table shows it, a str. With backslash_separates (Windows, whose names
    are UTF-16: name is a str, where a lone surrogate is itself), the
    Windows form."""
    if isinstance(name, bytes):
        name = name.decode("utf-8", "surrogateescape")

    def escaped(code):
        return code < 0x20 or code == 0x7F or 0x80 <= code <= 0x9F or code in BIDI_CONTROLS

    if backslash_separates:
        return "".join("<U+%04X>" % ord(c) if escaped(ord(c)) or 0xD800 <= ord(c) <= 0xDFFF
                       else c for c in name)

    def escape(c):
        code = ord(c)
        if 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8
            return "\\x%02X" % (code - 0xDC00)
        if code < 0x20 or code == 0x7F:
            return "\\x%02X" % code
        if escaped(code):
            return "\\u%04X" % code
        return "\\\\" if c == "\\" else c

    # Python's decoder takes the same maximal subparts as the table's: each
    # byte of one is an escape of its own either way.
    return "".join(escape(c) for c in name)


# Why a file gives no report, in each system's words: strerror's on Linux
# (glibc's and musl's agree on these), on Windows the system's message for
# its error code, here Wine's English ones (Windows' own say "The system
# cannot find the file specified." and the like).
REASONS = {
    "linux": {"missing": "No such file or directory", "no_folder": "No such file or directory",
              "denied": "Permission denied"},
    "windows": {"missing": "File not found.", "no_folder": "Path not found.",
                "denied": "Access denied.", "in_use": "Sharing violation.",
                "device": "Invalid handle."},
}


def reason(target, what):
    """The reason of REASONS for the target (qemu's are Linux's)."""
    return REASONS["windows" if target == "windows" else "linux"][what]


def text_line(name, status, codes=None):
    """A file's line of the text table: the status and twelve levels in
    fixed columns (an unknown code as its value, "-" for none), then the name
    as the terminal must get it."""
    if status == "error":
        cells = ["-"] * 12
    else:
        cells = [LEVEL_NAMES.get(c, "%d" % c) for c in codes]
    return ("%-7s" % status + "".join("%-5s" % cell for cell in cells) + name + "\n").encode(
        "utf-8", "surrogateescape")


def grouped(number):
    return "{:,}".format(number)


def table_summary(rows, folders=0, folder=None):
    """The summary line for rows of (status, codes); with no row and
    folders given, the words for folders that hold no files, which
    tolvarin-table gives with the name of the one folder (folder, as the
    text table shows it) where it was named alone."""
    if not rows and folders:
        if folders == 1 and folder is not None:
            return "The folder %s holds no files." % folder
        return "The folder holds no files." if folders == 1 else "The folders hold no files."
    reported = [codes for status, codes in rows if status != "error"]
    short = sum(1 for status, _ in rows if status == "short")
    unknown = sum(1 for codes in reported if any(c not in LEVEL_NAMES for c in codes))
    parts = []
    if unknown:
        parts.append("%s with unknown codes" % grouped(unknown))
    if short:
        parts.append("%s shorter than the record" % grouped(short))
    return "%s %s: %s with a report%s, %s without." % (
        grouped(len(rows)), "file" if len(rows) == 1 else "files", grouped(len(reported)),
        " (%s)" % ", ".join(parts) if parts else "", grouped(len(rows) - len(reported)))
