#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the built Tolvarin as a black box, one case of a table at a time.

Each case makes its input files in a fresh temporary folder, runs the program
there with the case's arguments, and compares standard output byte for byte,
standard error (always empty) and the exit status with what they must be. It
also checks that no input file was changed by the run.

The same table runs against any build: --launcher runs the program through
another command (Wine for the Windows build, qemu-user for another CPU),
--line-end crlf expects the CR LF line ends of a Windows console program,
--target windows leaves out the cases that only make sense on Linux, and
--target qemu those that qemu-user cannot show, and --static those that a
static program cannot show, each with its reason in the table.
--calloc-shim names a library that, preloaded, makes the read window's
allocation fail; the case that needs it runs only where it is given, and a
run of the whole table says so when it is left out. Run as root, the case of
a file that may not be read runs as nobody; on Windows, whose Wine runs
only as its prefix's owner, as root without root's access override, in a
Wine prefix of its own.

With --table the program is tolvarin-table, and each case that names files
runs through `tolvarin-table --csv -- ARG...`, `--json -- ARG...` and
`tolvarin-table -- ARG...`: the CSV, the JSON Lines and the text table must
give each file's size (none where it is not known), status and levels as
the case's data says, standard error a line for each file without a report
and the summary, byte for byte on every build (on Windows too, LF on
standard error and CR LF only where the CSV has it).
"""

import argparse
import contextlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree, which the tests do
# not write to.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tolvarin_test import (  # noqa: E402
    ALL_HIGH, CSV_HEADER, HANG_LIMIT, MIXED_RECORD, NO_MEMORY, OPEN_ERROR, RECORD_OFFSET, SKIP,
    TEXT_HEADER, USAGE, WINDOW_SIZE, WITHOUT_ACCESS_OVERRIDE, WORKED_RECORD, WORKED_REPORT,
    access_override_kept, csv_line, escaped_name, differs, file_codes, item_line, json_line,
    level_name, reason, report, signed, skip, table_status, table_summary, text_line,
    wine_environment, wine_start, wine_stop, with_record)

# Who runs the case of a file that may not be read, where the suite runs as
# root (which reads any file): Debian's nobody and nogroup.
UNPRIVILEGED = 65534


def length_case(length):
    """A file of `length` bytes whose record bytes, where it has them, are
    all 1 ("Med") and whose other bytes are 2, so that every byte the window
    did not get from the file shows as "High"."""
    data = with_record([1] * 12, length=length)
    have = max(0, min(12, length - RECORD_OFFSET))
    codes = [1] * have + [0] * (12 - have)
    return dict(name="length_%d" % length, files={"levels.dat": data},
                args=["levels.dat"], stdout=report(codes), status=1)


def past_window_case():
    # 12,289 bytes: the record at 249 and, at offset 12,288, one byte that
    # must not matter. It is an out-of-range code, so that it shows if it is
    # ever read into the record.
    data = bytearray(with_record(MIXED_RECORD, length=WINDOW_SIZE + 1))
    data[WINDOW_SIZE] = 0xFF
    return dict(name="byte_past_window_ignored", files={"levels.dat": bytes(data)},
                args=["levels.dat"], stdout=report(MIXED_RECORD), status=1)


def binary_mode_case():
    # CR LF pairs fill every byte before the record; after it, far past the
    # window, come bytes that differ from it and more CR LF pairs and SUB
    # bytes. A text-mode read drops each CR and so shifts later bytes into
    # offsets 249 to 260.
    data = bytearray(b"\r\n" * 124 + b"\n")  # 249 bytes: offsets 0 to 248
    data += bytes(MIXED_RECORD)
    data += bytes([1, 0, 2]) * 400
    data += (b"\r\n\x1a" + bytes([2, 0, 1]) * 4) * (3 * WINDOW_SIZE // 15)
    return dict(name="binary_mode_crlf_not_translated", files={"levels.dat": bytes(data)},
                args=["levels.dat"], stdout=report(MIXED_RECORD), status=1)


def control_bytes_case():
    # CR, LF and SUB before the record are ordinary bytes: SUB ends nothing.
    data = bytearray(b"\r\n\x1a" * 83)  # 249 bytes: offsets 0 to 248
    data += bytes(MIXED_RECORD)
    data += b"\x1a\r\n" * 100
    return dict(name="control_bytes_before_record", files={"levels.dat": bytes(data)},
                args=["levels.dat"], stdout=report(MIXED_RECORD), status=1)


def out_of_range_case():
    raw = [0x07, 0x01, 0xFF, 0x80, 0x7F, 0x03, 0x02, 0xFE, 0x00, 0x10, 0x81, 0x01]
    expected = report([signed(b) for b in raw])
    # The names spelled out once, so that the table does not only check
    # itself; the line around them is the oracle's.
    assert item_line(1, "Unknown (7)").encode() in expected
    assert item_line(3, "Unknown (-1)").encode() in expected
    return dict(name="out_of_range_codes", files={"levels.dat": with_record(raw)},
                args=["levels.dat"], stdout=expected, status=1)


def pipe_cases():
    # /dev/stdin on a pipe whose writer keeps its end open: a read past the
    # window would wait for ever, or take bytes that belong to the writer.
    exact = with_record(MIXED_RECORD, length=WINDOW_SIZE)
    longer = with_record(MIXED_RECORD, length=20000)
    return [
        dict(name="pipe_of_exactly_the_window", stdin_pipe=exact, args=["/dev/stdin"],
             stdout=report(MIXED_RECORD), status=1, linux_only=True),
        dict(name="pipe_longer_than_the_window", stdin_pipe=longer, max_consumed=WINDOW_SIZE,
             args=["/dev/stdin"], stdout=report(MIXED_RECORD), status=1, linux_only=True),
    ]


CASES = [
    dict(name="no_argument", args=[], stdout=USAGE, status=0),
    dict(name="extra_arguments_ignored", files={"levels.dat": with_record(WORKED_RECORD)},
         args=["levels.dat", "absent.dat", "-h"], stdout=WORKED_REPORT, status=1),
    dict(name="worked_example", files={"levels.dat": with_record(WORKED_RECORD, length=300)},
         args=["levels.dat"], stdout=WORKED_REPORT, status=1),
    dict(name="dash_is_a_file_name", files={"-": with_record(MIXED_RECORD)},
         args=["-"], stdout=report(MIXED_RECORD), status=1),
    dict(name="option_like_name_is_a_file_name", files={"-h": with_record(MIXED_RECORD)},
         args=["-h"], stdout=report(MIXED_RECORD), status=1),
    dict(name="missing_file", args=["absent.dat"], stdout=OPEN_ERROR, status=0),
    dict(name="empty_name", args=[""], stdout=OPEN_ERROR, status=0, reason="no_folder"),
    # cmd's programs give their usage for /?; no name can hold "?", and
    # Tolvarin gives for it what it gives for any name that cannot be opened.
    dict(name="slash_question_mark", args=["/?"], stdout=OPEN_ERROR, status=0,
         table_windows_skip="tolvarin-table.exe gives its help for /? (table-win32.help_and_version)"),
    # A directory opens on Linux and fails on read; on Windows it does not
    # open. Both end in the open error.
    dict(name="directory", dirs=["folder"], args=["folder"], stdout=OPEN_ERROR, status=0),
    dict(name="unreadable_file", files={"levels.dat": with_record(MIXED_RECORD)},
         mode=0o000, args=["levels.dat"], stdout=OPEN_ERROR, status=0, unprivileged=True),
    dict(name="empty_file", files={"levels.dat": b""}, args=["levels.dat"],
         stdout=report(ALL_HIGH), status=1),
    length_case(249),
    length_case(250),
    length_case(255),
    length_case(260),
    length_case(261),
    length_case(WINDOW_SIZE),
    length_case(WINDOW_SIZE + 1),
    past_window_case(),
    dict(name="sparse_5_gib_file", sparse={"levels.dat": (with_record(MIXED_RECORD), 5 << 30)},
         args=["levels.dat"], stdout=report(MIXED_RECORD), status=1),
    binary_mode_case(),
    control_bytes_case(),
    out_of_range_case(),
    dict(name="utf8_cjk_name", files={"日本語.dat": with_record(MIXED_RECORD)},
         args=["日本語.dat"], stdout=report(MIXED_RECORD), status=1),
    dict(name="name_with_spaces", files={"two words.dat": with_record(MIXED_RECORD)},
         args=["two words.dat"], stdout=report(MIXED_RECORD), status=1),
    dict(name="latin1_representable_name", files={"données.dat": with_record(WORKED_RECORD)},
         args=["données.dat"], stdout=WORKED_REPORT, status=1),
    # A report that cannot be written in full is no success.
    dict(name="report_to_full_device", files={"levels.dat": with_record(MIXED_RECORD)},
         args=["levels.dat"], stdout_to="/dev/full", status=0, linux_only=True),
    dict(name="report_to_closed_stdout", files={"levels.dat": with_record(MIXED_RECORD)},
         args=["levels.dat"], stdout_to="closed", status=0, linux_only=True),
    dict(name="usage_to_full_device", args=[], stdout_to="/dev/full", status=0,
         linux_only=True),
    # stdbuf asks for a line-buffered standard output; whatever buffering the
    # program ends up with, a report lost line by line is no success.
    dict(name="line_buffered_report_to_full_device",
         files={"levels.dat": with_record(MIXED_RECORD)}, args=["levels.dat"],
         wrapper=["stdbuf", "-oL"], stdout_to="/dev/full", status=0, linux_only=True,
         qemu_skip="stdbuf preloads a host library into qemu, not into the program it runs",
         static_skip="stdbuf preloads a library, and a static program loads none"),
    dict(name="no_memory_for_the_window", files={"levels.dat": with_record(MIXED_RECORD)},
         args=["levels.dat"], calloc_fails=True, stdout=NO_MEMORY,
         status=0, linux_only=True,
         static_skip="the failing allocation is a preloaded library, and a static program "
                     "loads none; the other Linux legs test it"),
] + pipe_cases()


def make_case_files(case, work):
    """The case's folders, files and sparse files, in work."""
    for name in case.get("dirs", []):
        os.mkdir(os.path.join(work, name))
    for name, data in case.get("files", {}).items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    for name, (data, size) in case.get("sparse", {}).items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
            f.truncate(size)


def record_levels(case, named):
    """The level names of the record in the case's file, from its bytes at
    the record's offset (zero past its end); None for a folder. They must
    give the report that the case expects."""
    if named in case.get("dirs", []):
        return None
    data = case["files"][named] if named in case.get("files", {}) else case["sparse"][named][0]
    record = (data[RECORD_OFFSET:RECORD_OFFSET + 12] + bytes(12))[:12]
    codes = [signed(b) for b in record]
    assert report(codes) == case["stdout"], case["name"]
    return [level_name(c) for c in codes]


def export_page_cases(folder):
    """Writes the cases that name one file or folder, as the browser page
    gets them, into folder, with cases.json: for each its name, the path
    given to the page, what Tolvarin prints for it and the names of its
    twelve levels (None for a folder). The page reads its
    files as any user would, so the case of mode 000 is left to the
    command line (and a file that cannot be read to one that vanishes)."""
    exported = []
    for case in CASES:
        if set(case) & {"stdin_pipe", "stdout_to", "wrapper", "calloc_fails", "mode"} or \
                "stdout" not in case or not case["args"]:
            continue
        named = case["args"][0]
        if named not in case.get("files", {}) and named not in case.get("sparse", {}) and \
                named not in case.get("dirs", []):
            continue
        work = os.path.join(folder, case["name"])
        os.mkdir(work)
        make_case_files(case, work)
        exported.append(dict(case=case["name"], path=os.path.join(work, named),
                             folder=named in case.get("dirs", []),
                             stdout=case["stdout"].decode("ascii"),
                             levels=record_levels(case, named)))
    with open(os.path.join(folder, "cases.json"), "w", encoding="utf-8") as f:
        json.dump(exported, f, ensure_ascii=False, indent=1)


def expected_of_files(folder):
    """What Tolvarin prints for each file in folder, and the names of its
    twelve levels, as JSON on standard output: {name: {stdout, levels}}."""
    expected = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read(RECORD_OFFSET + 12)
        codes = [signed(b) for b in (data[RECORD_OFFSET:] + bytes(12))[:12]]
        expected[name] = dict(stdout=report(codes).decode("ascii"),
                              levels=[level_name(c) for c in codes])
    json.dump(expected, sys.stdout, ensure_ascii=False)


def table_expectation(case, target="linux"):
    """What tolvarin-table must print for the paths that the case names:
    (CSV, JSON Lines, text table, standard error, exit status), or None for a case that
    is not about files (a pipe, an output that fails, a failing allocation,
    no argument at all). On Windows each line ends in CR LF and a file that
    may not be read gives Windows' words."""
    if set(case) & {"stdin_pipe", "stdout_to", "wrapper", "calloc_fails"} or not case["args"]:
        return None
    rows, folders = [], 0
    # The order of these few names is their order ignoring case; the folder
    # cases test the natural order.
    for named in sorted(case["args"], key=lambda n: (n.casefold(), n)):
        if named in case.get("dirs", []):
            folders += 1  # an empty folder: no row
            continue
        files = case.get("files", {})
        if named in files or named in case.get("sparse", {}):
            data, size = (files[named], len(files[named])) if named in files \
                else case["sparse"][named]
            if "mode" in case:
                rows.append((named, size, "error", None, reason(target, "denied")))
            else:
                rows.append((named, size, table_status(size), file_codes(data), None))
        else:
            rows.append((named, None, "error", None, reason(target, case.get("reason", "missing"))))
    csv = CSV_HEADER + b"".join(csv_line(n, size, status, codes)
                                for n, size, status, codes, _ in rows)
    json_lines = b"".join(json_line(n, size, status, codes, why)
                          for n, size, status, codes, why in rows)
    windows = target == "windows"
    text = TEXT_HEADER + b"".join(text_line(escaped_name(n, windows), status, codes)
                                  for n, _, status, codes, _ in rows)
    errors = "".join("%s: %s\n" % (escaped_name(n, windows), why)
                     for n, _, _, _, why in rows if why)
    # A folder named alone that holds no file: the summary names it.
    alone = escaped_name(case["args"][0], windows) if len(case["args"]) == 1 else None
    errors += table_summary([(status, codes) for _, _, status, codes, _ in rows], folders,
                            alone) + "\n"
    status = 0 if rows and all(r[2] != "error" for r in rows) else 1
    errors = errors.encode("utf-8")
    if target == "windows":
        json_lines, text, errors = (lines.replace(b"\n", b"\r\n")
                                    for lines in (json_lines, text, errors))
    return csv, json_lines, text, errors, status


def find_case(name):
    for case in CASES:
        if case["name"] == name:
            return case
    raise SystemExit("no such case: %s" % name)


def left_out(case, target, static, calloc_shim, table=False):
    """Why the case does not apply to this build, or None where it does."""
    if table and table_expectation(case) is None:
        return "not a case of files to read"
    if case.get("linux_only") and target == "windows":
        return "Linux only"
    if table and case.get("table_windows_skip") and target == "windows":
        return case["table_windows_skip"]
    if case.get("qemu_skip") and target == "qemu":
        return case["qemu_skip"]
    if case.get("static_skip") and static:
        return case["static_skip"]
    if case.get("calloc_fails") and not calloc_shim:
        return "needs --calloc-shim, the library that makes the allocation fail"
    return None


def program_failures(case, program, launcher, line_end, work, env, run_as):
    """Runs Tolvarin on the case's arguments in work; what differs from the
    case's output and status."""
    command = case.get("wrapper", []) + launcher + [program] + case["args"]
    stdout_target = case.get("stdout_to", "pipe")
    stdout_file = None
    if stdout_target == "pipe":
        stdout = subprocess.PIPE
    elif stdout_target == "closed":
        stdout = None
    else:
        stdout_file = open(stdout_target, "wb")
        stdout = stdout_file

    def close_stdout():
        os.close(1)

    stdin, pipe_read, pipe_write = subprocess.DEVNULL, None, None
    if "stdin_pipe" in case:
        # The whole input fits the pipe's buffer; the write end stays
        # open until the run is over.
        pipe_read, pipe_write = os.pipe()
        assert os.write(pipe_write, case["stdin_pipe"]) == len(case["stdin_pipe"])
        stdin = pipe_read

    failures = []
    try:
        result = subprocess.run(
            command, cwd=work, stdin=stdin, stdout=stdout, env=env,
            stderr=subprocess.PIPE, timeout=HANG_LIMIT,
            preexec_fn=close_stdout if stdout_target == "closed" else None, **run_as)
    except subprocess.TimeoutExpired:
        return ["no end within %d s: the program waits for more input" % HANG_LIMIT]
    finally:
        if stdout_file:
            stdout_file.close()
        if pipe_write is not None:
            os.close(pipe_write)
    if pipe_read is not None:
        left = b""
        while True:
            chunk = os.read(pipe_read, 65536)
            if not chunk:
                break
            left += chunk
        os.close(pipe_read)
        consumed = len(case["stdin_pipe"]) - len(left)
        if consumed > case.get("max_consumed", consumed):
            failures.append("%d bytes taken from the pipe, at most %d allowed"
                            % (consumed, case["max_consumed"]))

    if "stdout" in case:
        expected = case["stdout"]
        if line_end == "crlf":
            expected = expected.replace(b"\n", b"\r\n")
        if result.stdout != expected:
            failures.append(differs("standard output", expected, result.stdout))
    if result.stderr:
        failures.append("standard error is not empty: %r" % result.stderr)
    if result.returncode != case["status"]:
        failures.append("exit status %d, expected %d" % (result.returncode, case["status"]))
    return failures


def table_failures(case, program, launcher, target, work, env, run_as):
    """Runs tolvarin-table on the case's arguments in work, for its CSV and
    its text table; what differs from what the case's data gives."""
    csv, json_lines, text, errors, status = table_expectation(case, target)
    failures = []
    # The same bytes on every core, on one thread and on 16.
    for options, expected in ((["--csv"], csv), (["--csv", "-j", "1"], csv),
                              (["--csv", "-j", "16"], csv), (["--json"], json_lines), ([], text)):
        result = subprocess.run(launcher + [program] + options + ["--"] + case["args"],
                                cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, timeout=HANG_LIMIT, **run_as)
        said = " ".join(options) or "the text table"
        if result.stdout != expected:
            failures.append(differs(said + ": standard output", expected, result.stdout))
        if result.stderr != errors:
            failures.append(differs(said + ": standard error", errors, result.stderr))
        if result.returncode != status:
            failures.append("%s: exit status %d, expected %d" % (said, result.returncode, status))
    return failures


def run_case(case, program, launcher, line_end, target, calloc_shim, table=False):
    # Root reads a file of mode 000: as root, the case runs as nobody, or
    # on Windows without root's access override.
    unprivileged = case.get("unprivileged") and os.geteuid() == 0
    as_nobody = unprivileged and target != "windows"
    without_override = unprivileged and target == "windows"
    env = dict(os.environ)
    if case.get("calloc_fails"):
        if not calloc_shim:
            return skip("no --calloc-shim")
        # qemu-user hands QEMU_SET_ENV to the program it runs, not to itself.
        if target == "qemu":
            env["QEMU_SET_ENV"] = "LD_PRELOAD=" + calloc_shim
        else:
            env["LD_PRELOAD"] = calloc_shim
    with contextlib.ExitStack() as stack:
        work = stack.enter_context(tempfile.TemporaryDirectory(prefix="tolvarin-"))
        make_case_files(case, work)
        for name in case.get("files", {}):
            if "mode" in case:
                os.chmod(os.path.join(work, name), case["mode"])
        if without_override:
            kept = access_override_kept(os.path.join(work, next(iter(case["files"]))))
            if kept is not None:
                return skip(kept)
            prefix = stack.enter_context(tempfile.TemporaryDirectory(prefix="tolvarin-wine-"))
            env = wine_environment(prefix)
            wine_start(env, WITHOUT_ACCESS_OVERRIDE)
            stack.callback(wine_stop, env)
            launcher = WITHOUT_ACCESS_OVERRIDE + launcher
        before = {}
        for root, _, names in os.walk(work):
            for name in names:
                path = os.path.join(root, name)
                info = os.stat(path)
                before[path] = (info.st_size, info.st_mtime_ns, info.st_mode)

        run_as = {}
        if as_nobody:
            # A copy of the program in the folder, which nobody may enter,
            # wherever the build tree is.
            os.chmod(work, 0o755)
            program = shutil.copy(program, os.path.join(work, ".program"))
            run_as = dict(user=UNPRIVILEGED, group=UNPRIVILEGED, extra_groups=[])
        if table:
            failures = table_failures(case, program, launcher, target, work, env, run_as)
        else:
            failures = program_failures(case, program, launcher, line_end, work, env, run_as)

        for path, (size, mtime, mode) in before.items():
            info = os.stat(path)
            if (info.st_size, info.st_mtime_ns, info.st_mode) != (size, mtime, mode):
                failures.append("%s: size, time or mode changed" % os.path.basename(path))
        for name, data in case.get("files", {}).items():
            path = os.path.join(work, name)
            os.chmod(path, 0o600)
            with open(path, "rb") as f:
                if f.read() != data:
                    failures.append("%s: contents changed" % name)

    if failures:
        print("FAIL %s: %s" % (case["name"], shlex.join(case["args"])))
        for failure in failures:
            print("  " + failure)
        return 1
    print("ok %s" % case["name"])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", help="the built program")
    parser.add_argument("--launcher", default="",
                        help="a command to run the program through, such as wine")
    parser.add_argument("--line-end", choices=["lf", "crlf"], default="lf")
    parser.add_argument("--target", choices=["linux", "windows", "qemu"], default="linux")
    parser.add_argument("--static", action="store_true", help="the program is linked static")
    parser.add_argument("--calloc-shim", default="",
                        help="a library that makes the read window's allocation fail")
    parser.add_argument("--table", action="store_true",
                        help="the program is tolvarin-table: run the cases of files through it")
    parser.add_argument("--list", action="store_true", help="list the cases for this target")
    parser.add_argument("--export-page-cases", metavar="FOLDER",
                        help="write the cases that name one file, for the browser page")
    parser.add_argument("--expected-of-files", metavar="FOLDER",
                        help="print what Tolvarin prints for each file in FOLDER, as JSON")
    parser.add_argument("--case", action="append", default=[], help="run this case (repeatable)")
    args = parser.parse_args()

    calloc_shim = os.path.abspath(args.calloc_shim) if args.calloc_shim else ""
    cases = [c for c in CASES
             if not left_out(c, args.target, args.static, calloc_shim, args.table)]
    if args.list:
        print("\n".join(c["name"] for c in cases))
        return 0
    if args.export_page_cases:
        export_page_cases(args.export_page_cases)
        return 0
    if args.expected_of_files:
        expected_of_files(args.expected_of_files)
        return 0
    if not args.program:
        parser.error("--program is required")
    if args.case:
        chosen = [find_case(n) for n in args.case]
    else:
        chosen = cases
        for case in CASES:
            why = left_out(case, args.target, args.static, calloc_shim, args.table)
            if why:
                print("left out %s: %s" % (case["name"], why))
    launcher = shlex.split(args.launcher)
    results = [run_case(c, os.path.abspath(args.program), launcher, args.line_end,
                        args.target, calloc_shim, args.table)
               for c in chosen]
    if any(r == 1 for r in results):
        return 1
    if results and all(r == SKIP for r in results):
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
