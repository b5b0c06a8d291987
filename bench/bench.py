#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures Tolvarin beside /bin/true, xxd and od, and prints the figures.

For files of 0 bytes, 300 bytes, 12 KiB and a 5 GiB sparse file with a valid
record, a 300-byte file whose codes have no name ("Unknown (N)") and 300
random bytes, it measures
wall-clock medians with hyperfine and instructions per run with callgrind,
each also as a ratio to /bin/true (a process that does nothing) and, for
instructions, to xxd; and it counts with strace how Tolvarin reads its input
and writes its report. It then reports whether these hold:

  - Tolvarin's instructions per run are at most 1.3 times /bin/true's;
  - they are fewer than xxd's for every file that xxd has bytes to print
    (not the empty one);
  - its count for the 5 GiB file is within 1% of that for the 300-byte file;
  - the report reaches a file, a pipe and a terminal in a single write;
  - the input is read with at most two read calls;
  - given --static-program, the static program against musl takes at most
    0.08 times xxd's instructions on every file but the empty one,
    the same for 5 GiB as for 300 bytes, writes its report in one write to a
    file, a pipe and a terminal, and reads with at most two reads; the wall
    time of 1,000 runs of it and of xxd, measured side by side, is printed
    as a ratio;
  - given --windows-program, the Windows program's report reaches a file, a
    pipe and a console under Wine in one KERNEL32 write call each.

Without --full, as CI runs it, every count and check above is made in full
(instructions, reads, writes, system calls per file), and each face has one
short timed run: 30 hyperfine runs of each command, the page with 100 files
in Chromium only, tolvarin-table on the 10,000 files alone. --full adds the
long timed runs: 300 runs of each command and the 1,000 of the static
program beside xxd, the page up to 10,000 files and in Firefox and WebKit,
tolvarin-table on 100,000 files; their last figures are in bench/README.md.

Reads and writes are counted as read/readv and write/writev calls, since
musl uses the vector calls. It exits with status 1 if any of them does not
hold. Needs hyperfine, valgrind, strace, xxd and od, and Wine for
--windows-program.

    python3 bench/bench.py --program build-native/Tolvarin [--runs 300] \
        [--static-program build-static/Tolvarin] \
        [--windows-program build-win32/Tolvarin.exe]
    python3 bench/bench.py --build build-native --build build-static ...

--build takes a build folder and measures its program as what it is: the
glibc one, the static one for this CPU, the Windows one (another CPU's is
passed over), or the browser page.

Given --page (or a --build folder that holds the page, after its tests
installed playwright-core there), it prints the page's size, plain and
gzipped, and for 1 to 10,000 small files (--counts, or --page-files, asks for
others, 100,000 among them) taken in headless Chromium (bench/page.js)
through the file picker, the folder picker and a dropped folder, the time
to the full table, the long tasks on the page's main thread and the
browser's memory growth, beside the floor: the fastest of the bare reads of
the same files with nothing drawn, named; and the budgets that the page
meets and misses. The budgets are flagged, not checked: they do not change
the exit status. The page alone can be measured:

    python3 bench/bench.py --build build-web --full [--counts 1,100,1000,100000] \
        [--node NODE]

Given --table-program (or a --build folder of the glibc build, which holds
tolvarin-table beside Tolvarin), it measures tolvarin-table on 10,000 files
of 300 bytes in one folder and 100,000 in 100 folders, the page cache warm,
side by side in one hyperfine run with the floor (`find DIR -type f -print0
| xargs -0 head -qc 261 >/dev/null`) and, for 10,000 files, the shell way
(one Tolvarin run per file); it prints each one's ratio to the floor and,
where the page was measured in the same run for the same count, to the
page's full-table time; its peak resident size; its system calls per file
(strace -f -c); the sizes of its reads; and how many writes its output takes.
Its budgets (at most 1.5x the floor for 100,000 files, 64 MB at its peak,
per file no more than an open, a stat, a read of at most 261 bytes and a
close, output in large blocks) are flagged, not checked.

    python3 bench/bench.py --table-program build-native/tolvarin-table \
        [--program build-native/Tolvarin]

With --table-scale it also measures tolvarin-table at scale: 100,000 files of
300 bytes, 100 to a folder (and 1,000,000 with --full), on all cores, with
-j 1 and -j 2, and on two cores (taskset), side by side in one hyperfine run
with the floor (one head) and with `xargs -P` on as many processors (and on
two, -P2), warm; on all cores beside the same two with each file's pages
evicted (posix_fadvise POSIX_FADV_DONTNEED) before each run (100,000 files);
the time to its first row on a pipe; its peak resident size; the load
average before and after. Its targets (all cores warm at most 0.10x one head
and 0.5x `xargs -P`, cold at most 0.10x one head, -j 2 at most 0.6x -j 1, on
two cores no slower than `xargs -P2`, the first row of 1,000,000 files
within 50 ms, at most 64 MB) are flagged, not checked.

    python3 bench/bench.py --table-program build-native/tolvarin-table \
        --table-scale [--full]
"""

import argparse
import gzip
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

# The shared module is imported from the source tree, which the benchmark
# does not write to.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import tolvarin_test as tt  # noqa: E402

RECORD_OFFSET = tt.RECORD_OFFSET
INSTRUCTION_LIMIT = 1.3  # times /bin/true's
SIZE_INDEPENDENCE = 0.01  # 5 GiB against 300 bytes
MAX_READS = 2
STATIC_LIMIT = 0.08  # times xxd's instructions, for the static program
WALL_RUNS = 1000  # runs of the static program and of xxd, timed side by side


def make_files(folder):
    """(label, path) of each file measured: valid records of 0 bytes to 5 GiB
    (sparse), a record of codes that have no name, and random bytes."""
    record = [0, 1, 2, 1, 0, 2, 2, 0, 1, 1, 2, 0]
    contents = [("0 B", tt.with_record(record, length=0)),
                ("300 B", tt.with_record(record, length=300)),
                ("12 KiB", tt.with_record(record, length=12288)),
                # The longest names: every code "Unknown (-128)" to "Unknown (127)".
                ("300 B, no names", tt.with_record([0x80, 0x7F, 0x9C, 0x03, 0xFF, 0x64] * 2,
                                                   length=300)),
                ("300 B random", random.Random(249).randbytes(300))]
    files = []
    for number, (label, data) in enumerate(contents):
        path = os.path.join(folder, "f%d.dat" % number)
        with open(path, "wb") as f:
            f.write(data)
        files.append((label, path))
    path = os.path.join(folder, "sparse.dat")
    with open(path, "wb") as f:
        f.write(tt.with_record(record, length=300))
        f.truncate(5 << 30)
    files.append(("5 GiB sparse", path))
    return files


def xxd(path):
    return ["xxd", "-s", str(RECORD_OFFSET), "-l", "12", path]


def commands(program, static_program, path):
    cmds = [
        # Without an argument: given one, GNU true sets up its locale to look
        # for --help, which is no longer doing nothing.
        ("/bin/true", ["/bin/true"]),
        ("Tolvarin", [program, path]),
    ]
    if static_program:
        cmds.append(("Tolvarin static", [static_program, path]))
    return cmds + [
        ("xxd", xxd(path)),
        ("od", ["od", "-An", "-j%d" % RECORD_OFFSET, "-N12", "-tu1", path]),
    ]


def wall_times(cmds, runs, key="median"):
    """Median (or mean) wall-clock seconds per command, from one hyperfine
    run that measures them side by side."""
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
    return [r[key] for r in results]


def instructions(argv):
    """Instructions executed by one run, counted by callgrind."""
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    match = re.search(r"Collected : (\d+)", result.stderr)
    if not match:
        sys.exit("callgrind gave no count for %s:\n%s" % (argv, result.stderr))
    return int(match.group(1))


def syscalls(argv, path, output):
    """(writes to standard output, reads of the input file) in one run."""
    lines, _, _ = tt.traced_calls(argv, ["open", "openat", "read", "readv", "write", "writev",
                                         "close"], output)
    writes = len(tt.writes_to_stdout(lines))
    reads, input_fd = 0, None
    for line in lines:
        opened = re.match(r'open(at)?\(.*"%s".* = (\d+)$' % re.escape(path), line)
        if opened:
            input_fd = opened.group(2)
        elif input_fd and re.match(r"readv?\(%s," % input_fd, line):
            reads += 1
        elif input_fd and line.startswith("close(%s)" % input_fd):
            input_fd = None
    return writes, reads


def windows_writes(program, path, outputs):
    """KERNEL32 write calls (WriteFile, WriteConsoleA/W) of one run of the
    Windows program under Wine, for each output. The prefix is a new one,
    booted first under a persistent wineserver, so that Wine's own services
    are up and only the program's process logs its calls."""
    counts = {}
    with tempfile.TemporaryDirectory(prefix="tolvarin-wine-") as prefix:
        env = tt.wine_environment(prefix)
        tt.wine_start(env)
        try:
            relay_env = dict(env, WINEDEBUG="+pid,+relay")
            for output in outputs:
                with tempfile.TemporaryFile(mode="w+") as log:
                    tt.run_to(output, ["wine", program, path], relay_env, stderr=log)
                    log.seek(0)
                    lines = [line for line in log if ":Call KERNEL32." in line]
                # +pid puts the process first on each line; the program's
                # is the first to log (a console's conhost comes later).
                own = lines[0].split(":")[0] if lines else None
                counts[output] = sum(
                    1 for line in lines
                    if line.startswith(own + ":")
                    and re.search(r":Call KERNEL32\.(WriteFile|WriteConsole[AW])\(", line))
        finally:
            tt.wine_stop(env)
    return counts


OUTPUTS = ("file", "pipe", "terminal")
# xxd prints nothing for an empty file, so it is no yardstick there.
NOTHING_FOR_XXD = "0 B"


def program_checks(name, program, label, path, count, true, xxd_count, checks):
    """The checks of one build of Tolvarin on one file."""
    if name == "Tolvarin":
        checks.append(("Tolvarin: instructions at most %.1fx /bin/true's, %s"
                       % (INSTRUCTION_LIMIT, label),
                       count / true <= INSTRUCTION_LIMIT, "%.3fx" % (count / true)))
        if label != NOTHING_FOR_XXD:
            checks.append(("Tolvarin: fewer instructions than xxd, %s" % label,
                           count < xxd_count, "%.3fx" % (count / xxd_count)))
    elif label != NOTHING_FOR_XXD:
        checks.append(("%s: instructions at most %.2fx xxd's, %s" % (name, STATIC_LIMIT, label),
                       count <= STATIC_LIMIT * xxd_count, "%.3fx" % (count / xxd_count)))
    for output in OUTPUTS:
        writes, reads = syscalls([program, path], path, output)
        checks.append(("%s: report in one write to a %s, %s" % (name, output, label),
                       writes == 1, "%d write(s)" % writes))
        if output == "file":
            checks.append(("%s: input in at most %d reads, %s" % (name, MAX_READS, label),
                           reads <= MAX_READS, "%d read(s)" % reads))


def program_kind(folder):
    """("windows_program", path), ("static_program", path), ("program",
    path) or ("page", path) for what the build folder holds, where this
    machine can run it; (None, None) for another CPU's program or for none."""
    pages = [name for name in sorted(os.listdir(folder))
             if name.startswith("tolvarin-") and name.endswith(".html")]
    if pages:
        return "page", os.path.join(folder, pages[0])
    exe = os.path.join(folder, "Tolvarin.exe")
    if os.path.exists(exe):
        return "windows_program", exe
    path = os.path.join(folder, "Tolvarin")
    if not os.path.exists(path):
        return None, None
    headers = subprocess.run(["readelf", "-hl", path], capture_output=True, text=True,
                             env=dict(os.environ, LC_ALL="C")).stdout
    machine = re.search(r"Machine:\s+(.*)", headers)
    own = {"x86_64": "X86-64", "aarch64": "AArch64"}.get(os.uname().machine, os.uname().machine)
    if not machine or own not in machine.group(1):
        return None, None
    return ("program" if re.search(r"^\s+INTERP\s", headers, re.M) else "static_program"), path


# --full goes to 10,000 files; 100,000 (many minutes) only when asked for.
# Without --full (as CI runs it), one short timed run: 100 files.
PAGE_COUNTS = (1, 100, 1000, 10000)
QUICK_PAGE_COUNTS = (100,)
# The ways into the page that bench/page.js measures, by its names for them.
PAGE_WAYS = (("files", "file picker"), ("folder", "folder picker"), ("drop", "dropped folder"))
# The page's budgets on this machine. They are printed beside the figures
# and flagged where missed; they do not change the exit status.
PAGE_BYTES = 56 * 1024
PAGE_GZIP_BYTES = 20 * 1024
ONE_FILE_MS = 50
MANY_FILES = 10000
MANY_FLOOR_RATIO = 1.5
MANY_FILES_MS = 4000
MANY_TASK_MS = 100
MANY_MEMORY_BYTES = 200e6
MOST_FILES = 100000
MOST_TASK_MS = 200
MOST_DROP_MS = 60000
LONG_TASK_MS = 50  # the shortest task that the browser reports as long
SHORTEST_SCRIPT_MS = 5  # the shortest script that a long animation frame names
MB = 1e6


def page_own_task(run):
    """The longest stretch of the page's own work on its main thread: its
    longest task but the one that handed the files over, or its handlers'
    share of that one."""
    return max(run["longest_other_task_ms"], run["page_work_in_handover_ms"])


def task_text(ms):
    return "< %d" % LONG_TASK_MS if ms < LONG_TASK_MS else "%.0f" % ms


def page_budgets(size, gzipped, rows):
    """(what, held, figure) for each of the page's budgets that the figures reach."""
    budgets = [("the page at most {:,} bytes".format(PAGE_BYTES), size <= PAGE_BYTES,
                "{:,} bytes".format(size)),
               ("the page at most {:,} bytes gzipped".format(PAGE_GZIP_BYTES),
                gzipped <= PAGE_GZIP_BYTES, "{:,} bytes".format(gzipped))]
    for row in rows:
        count, page = row["count"], row["ways"].get("files")
        floor = row["floors"][row["floor"]] if row["floor"] else None
        drop = row["ways"].get("drop")
        done = page is not None and page["complete"]
        if count == 1 and page:
            budgets.append(("1 file: its report shown within %d ms" % ONE_FILE_MS,
                            done and page["ms"] <= ONE_FILE_MS,
                            "%.1f ms" % page["ms"] if done else "not complete"))
        if count == MANY_FILES and page:
            ratio = page["ms"] / floor["ms"] if done and floor else None
            budgets += [
                ("{:,} files: at most {}x the floor ({})".format(count, MANY_FLOOR_RATIO,
                                                                  row["floor"]),
                 ratio is not None and ratio <= MANY_FLOOR_RATIO,
                 "%.2fx" % ratio if ratio is not None else "not complete"),
                ("{:,} files: at most {:.0f} s from the choice".format(count, MANY_FILES_MS / 1e3),
                 done and page["ms"] <= MANY_FILES_MS,
                 "%.1f s" % (page["ms"] / 1e3) if done else "not complete"),
                ("{:,} files: no task of the page's over {} ms".format(count, MANY_TASK_MS),
                 page_own_task(page) <= MANY_TASK_MS, task_text(page_own_task(page)) + " ms"),
                ("{:,} files: at most {:.0f} MB more memory, at its peak".format(
                    count, MANY_MEMORY_BYTES / MB),
                 page["memory_peak_growth"] <= MANY_MEMORY_BYTES,
                 "%.0f MB" % (page["memory_peak_growth"] / MB))]
        if count == MOST_FILES and page:
            budgets += [
                ("{:,} files: the table complete".format(count), done,
                 "%.1f s" % (page["ms"] / 1e3) if done else "not complete"),
                ("{:,} files: no task of the page's over {} ms".format(count, MOST_TASK_MS),
                 page_own_task(page) <= MOST_TASK_MS, task_text(page_own_task(page)) + " ms")]
        if count == MOST_FILES and drop:
            budgets.append(("{:,} files from a dropped folder within {:.0f} s of the drop".format(
                count, MOST_DROP_MS / 1e3), drop["complete"] and drop["ms"] <= MOST_DROP_MS,
                "%.1f s" % (drop["ms"] / 1e3) if drop["complete"] else "not complete"))
    return budgets


def ms_text(run, key="ms"):
    return "%.1f" % run[key] if run["complete"] else "not complete"


def page_figures(page, node, counts):
    """The page's size, plain and gzipped, and for each number of small
    files and each way in, its figures and the floors' (bench/page.js), as
    lines to print, with the budgets it meets and misses."""
    with open(page, "rb") as f:
        data = f.read()
    size, gzipped = len(data), len(gzip.compress(data, 9, mtime=0))
    npm_dir = os.path.join(os.path.dirname(page), "tests", "npm")
    if not os.path.isdir(os.path.join(npm_dir, "node_modules", "playwright-core")):
        return ["The browser page: {:,} bytes, {:,} gzipped; not measured in the browser: "
                "playwright-core is not in {} (the page's tests install it there).".format(
                    size, gzipped, npm_dir)]
    result = subprocess.run(
        [node, os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.js"),
         "--page", page, "--chromium", "/usr/lib/chromium/chromium", "--npm-dir", npm_dir,
         "--counts", ",".join(str(c) for c in counts)],
        stdout=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("bench: the page could not be measured")
    figures = json.loads(result.stdout)
    memory = {"pss": "proportional set size", "rss": "resident size"}[figures["memory"]]
    ways = dict(PAGE_WAYS)
    lines = [
        "The browser page: {:,} bytes, {:,} gzipped.".format(size, gzipped),
        "",
        "Small files ({:,} bytes) in headless Chromium {} (node {}), each number and way in in "
        "a fresh page (the median of 7 runs for 1 file, of 3 up to 10,000 files, one run "
        "beyond; the ways and the floors in turn). ".format(
            figures["file_size"], figures["chromium"], figures["node"]) +
        "Ways in: the file picker and the folder picker (setInputFiles), and the folder "
        "dropped on the page (Chromium's drag and drop). From the choice: from the picker's "
        "input and change events, or the drop event, to #summary[data-shown]; from the "
        "handover: from the start of the browser's task that handed the files over and holds "
        "the change event. Floors: the files chosen through the file picker in the same page, "
        "whose handlers the benchmark keeps from the event, read in each bare way with %d "
        "reads in flight, drawing nothing, every record checked; the fastest is the floor. "
        "Tasks of %d ms or more on the page's main thread: the longest but the one that "
        "handed the files over (which holds the change event and is mostly the browser's "
        "own), the page's handlers' share of that one, and the longest run of the page's own "
        "script that the long animation frames name after it (%d ms or more). Memory: the "
        "growth of the %s of all the browser's processes, when the table is full and at its "
        "peak (sampled every 0.5 s); JS heap: Performance.getMetrics' JSHeapUsedSize. MB are "
        "10^6 bytes."
        % (figures["reads"], LONG_TASK_MS, SHORTEST_SCRIPT_MS, memory),
        "",
        "| files | way in | from the choice (ms) | from the handover (ms) | x floor "
        "| longest other task (ms) | page's work in the handover (ms) "
        "| page's longest script after it (ms) | handover task (ms) "
        "| setInputFiles or drop (ms) | memory growth, full / peak (MB) | JS heap growth (MB) |",
        "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for row in figures["runs"]:
        floor = row["floors"][row["floor"]] if row["floor"] else None
        for way, run in row["ways"].items():
            lines.append(
                "| {:,} | {} | {} | {} | {} | {} | {:.1f} | {} | {} | {:.0f} | {:.0f} / {:.0f} "
                "| {:.1f} |".format(
                    row["count"], ways.get(way, way), ms_text(run),
                    ms_text(run, "from_handover_ms"),
                    "%.2f" % (run["ms"] / floor["ms"]) if run["complete"] and floor else "-",
                    task_text(run["longest_other_task_ms"]), run["page_work_in_handover_ms"],
                    "%.0f" % run["longest_script_ms"] if run["longest_script_ms"]
                    else "< %d" % SHORTEST_SCRIPT_MS,
                    task_text(run["handover_task_ms"]), run["handover_ms"],
                    run["memory_growth"] / MB, run["memory_peak_growth"] / MB,
                    run["js_heap_growth"] / MB))
    lines += ["", "The bare reads, through the file picker (the floor marked *):", "",
              "| files | bare read | from the choice (ms) | from the handover (ms) "
              "| longest other task (ms) | handover task (ms) "
              "| memory growth, full / peak (MB) |",
              "|---:|---|---:|---:|---:|---:|---:|"]
    for row in figures["runs"]:
        for name, run in row["floors"].items():
            lines.append("| {:,} | {}{} | {} | {} | {} | {} | {:.0f} / {:.0f} |".format(
                row["count"], name, " *" if name == row["floor"] else "", ms_text(run),
                ms_text(run, "from_handover_ms"), task_text(run["longest_other_task_ms"]),
                task_text(run["handover_task_ms"]), run["memory_growth"] / MB,
                run["memory_peak_growth"] / MB))
    lines.append("")
    for what, held, figure in page_budgets(size, gzipped, figures["runs"]):
        lines.append("%s  %s (%s)" % ("meets " if held else "MISSES", what, figure))
    return lines


# The engines beside Chromium (bench/engines.js): the browsers and drivers
# that the page's tests run it in, all Debian's packages.
ENGINE_COUNTS = (1000, 10000)
# The page against its engine's bare stream reads, by number of files.
STREAM_READ = "stream(), its chunks up to byte 261"
STREAM_BUDGETS = {1000: 1.6, 10000: 1.3}
ENGINE_PATHS = (("chromium", "/usr/lib/chromium/chromium"), ("firefox", "/usr/bin/firefox-esr"),
                ("webkit-driver", "/usr/bin/WebKitWebDriver"), ("xvfb", "/usr/bin/Xvfb"),
                ("minibrowser", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"))


def engine_figures(page, node, counts):
    """The page through its file picker in Chromium, Firefox and WebKit,
    each beside its own floor, and the offline start of the installed copy
    in Chromium (bench/engines.js), as lines to print; none where the
    browsers or the drivers' packages are not there."""
    npm_dir = os.path.join(os.path.dirname(page), "tests", "npm")
    missing = [p for _, p in ENGINE_PATHS if not os.path.exists(p)]
    for module in ("playwright-core", "ws"):
        if not os.path.isdir(os.path.join(npm_dir, "node_modules", module)):
            missing.append(os.path.join(npm_dir, "node_modules", module))
    if missing:
        return ["The page in Firefox and WebKit: not measured, missing: %s." % ", ".join(missing)]
    argv = [node, os.path.join(os.path.dirname(os.path.abspath(__file__)), "engines.js"),
            "--page", page, "--npm-dir", npm_dir, "--python", sys.executable,
            "--counts", ",".join(str(c) for c in counts)]
    for name, where in ENGINE_PATHS:
        argv += ["--" + name, where]
    web_zip = re.sub(r"\.html$", "-web.zip", page)
    if os.path.exists(web_zip):
        argv += ["--zip", web_zip]
    result = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("bench: the engines could not be measured")
    figures = json.loads(result.stdout)
    lines = [
        "The page in each engine (node {}): {:,} files of {} bytes through the file picker "
        "(#files), each choice in a fresh page (the median of 3 runs up to 1,000 files, one "
        "run beyond); page: from the picker's first input or change event, in the page's own "
        "clock, to #summary[data-shown=\"1\"]; floor: the same choice in the same engine, the "
        "page's handlers kept from the events, the files read by a bare script with {} reads "
        "in flight, nothing drawn, every record checked, the fastest of its ways (named); "
        "x stream: the page against the same engine's bare stream reads (stream(), its chunks "
        "up to byte 261, the way the page reads), whose budget is 1.6 at 1,000 files and 1.3 "
        "at 10,000; longest hold: from the change event to the end, the longest gap between "
        "the ticks of a timer that runs all along (up to 4 ms of it the timer's own), in any "
        "run of the page; longest task: the longest task of 50 ms or more in that time, where "
        "the engine gives them (Chromium; budget: none of the page's over 50 ms); "
        "wall: from the driver's call that sets the files to the end seen by the driver "
        "(the browser's handover and the driver's round trips included).".format(
            figures["node"], max(counts), figures["file_size"], figures["reads"]).replace(
                "{:,} files".format(max(counts)),
                " and ".join("{:,}".format(c) for c in counts) + " files"),
        "",
        "| engine | files | page (ms) | floor (ms) | x floor | floor's way | x stream "
        "| longest hold (ms) | longest task (ms) | page, wall (ms) | floor, wall (ms) |",
        "|---|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|",
    ]
    budgets = []
    for engine in figures["engines"]:
        for row in engine["runs"]:
            floor = row["floors"][row["floor"]]
            stream = row["floors"].get(STREAM_READ)
            ratio = row["page_ms"] / max(stream["ms"], 1) if stream else None
            task = row.get("page_task_ms")
            lines.append("| {} {} | {:,} | {:.0f} | {:.0f} | {:.2f} | {} | {} | {:.0f} | {} | {:.0f} | {:.0f} |".format(
                engine["engine"], engine["version"], row["count"], row["page_ms"], floor["ms"],
                row["page_ms"] / max(floor["ms"], 1), row["floor"],
                "-" if ratio is None else "%.2f" % ratio, row.get("page_gap_ms", 0),
                "-" if task is None else ("< 50" if task < 50 else "%.0f" % task),
                row["page_wall_ms"], floor["wall_ms"]))
            limit = STREAM_BUDGETS.get(row["count"])
            if ratio is not None and limit:
                budgets.append(("%s, %s files: at most %.1fx its bare stream reads" % (
                    engine["engine"], "{:,}".format(row["count"]), limit), ratio <= limit, "%.2fx" % ratio))
            if task is not None and engine["engine"] == "Chromium":
                budgets.append(("Chromium, %s files: no task of the page's over 50 ms after the change event"
                                % "{:,}".format(row["count"]), task <= 50, "< 50 ms" if task < 50 else "%.0f ms" % task))
    lines += ["", "Every bare read, the median (ms), in the page's clock:", "",
              "| engine | files | " + " | ".join(figures["engines"][0]["runs"][0]["floors"]) + " |",
              "|---|---:|" + "---:|" * len(figures["engines"][0]["runs"][0]["floors"])]
    for engine in figures["engines"]:
        for row in engine["runs"]:
            lines.append("| {} | {:,} | {} |".format(engine["engine"], row["count"], " | ".join(
                "%.0f" % run["ms"] for run in row["floors"].values())))
    offline = figures["offline"]
    if offline:
        lines += ["", "The installed copy's offline start ({}): the hosted copy served on "
                  "127.0.0.1 and opened in a persistent profile until its worker controls it; "
                  "the browser closed and the server stopped; the same profile started again "
                  "offline, the copy opened and one file chosen (setInputFiles): from the "
                  "navigation's start to the report shown, {:.0f} ms (the median of {} runs: {}); "
                  "of which the page loaded at {:.0f} ms and the file chosen at {:.0f} ms."
                  .format(offline["chromium"], offline["shown_ms"], len(offline["runs"]),
                          ", ".join("%.0f" % run["shown_ms"] for run in offline["runs"]),
                          offline["loaded_ms"], offline["chosen_ms"])]
        if not all(run["controlled"] and not run["online"] for run in offline["runs"]):
            lines.append("(a run was not offline or not served by the worker: %s)"
                         % json.dumps(offline["runs"]))
    else:
        lines += ["", "The installed copy's offline start: not measured, no %s." % web_zip]
    lines.append("")
    for what, held, figure in budgets:
        lines.append("%s  %s (%s)" % ("meets " if held else "MISSES", what, figure))
    return lines


def open_standard_descriptors():
    """Opens /dev/null on each of descriptors 0 to 2 that is closed, as when
    the benchmark runs with no standard input: else a log file could land on
    one, and a child's own redirection of it would take the log's place."""
    for descriptor in (0, 1, 2):
        try:
            os.fstat(descriptor)
        except OSError:
            null = os.open(os.devnull, os.O_RDWR)
            if null != descriptor:
                os.dup2(null, descriptor)
                os.close(null)


def measure_programs(program, static_program, windows_program, runs, full):
    """Measures the programs, prints their table, and returns their checks;
    with full, also the wall time of WALL_RUNS runs of the static program
    beside xxd's."""
    tools = ["hyperfine", "valgrind", "strace", "xxd", "od"]
    if windows_program:
        tools += ["wine", "wineserver", "wineboot"]
    for tool in tools:
        if not shutil.which(tool):
            sys.exit("bench: %s is not installed" % tool)
    builds = {"Tolvarin": program}
    if static_program:
        builds["Tolvarin static"] = static_program

    rows, checks = [], []
    counts = {name: {} for name in builds}
    wall = None
    with tempfile.TemporaryDirectory(prefix="tolvarin-bench-") as folder:
        files = make_files(folder)
        for label, path in files:
            cmds = commands(program, static_program, path)
            names = [name for name, _ in cmds]
            medians = wall_times(cmds, runs)
            counts_here = [instructions(argv) for _, argv in cmds]
            true, xxd_count = (counts_here[names.index(n)] for n in ("/bin/true", "xxd"))
            for name, median, count in zip(names, medians, counts_here):
                rows.append((label, name, median * 1e3, median / medians[0],
                             count, count / true, count / xxd_count))
            for name, build in builds.items():
                count = counts_here[names.index(name)]
                counts[name][label] = count
                program_checks(name, build, label, path, count, true, xxd_count, checks)
        if static_program and full:
            label, path = files[1]
            means = wall_times([("Tolvarin static", [static_program, path]), ("xxd", xxd(path))],
                               WALL_RUNS, key="mean")
            wall = (label, means[0] * WALL_RUNS, means[1] * WALL_RUNS)
        if windows_program:
            label, path = files[1]
            writes = windows_writes(windows_program, path, OUTPUTS)
            for output in OUTPUTS:
                target = "console" if output == "terminal" else output
                checks.append(("Windows program: report in one write to a %s, %s" % (target, label),
                               writes[output] == 1, "%d KERNEL32 write call(s)" % writes[output]))
    for name in builds:
        spread = abs(counts[name]["5 GiB sparse"] - counts[name]["300 B"]) / counts[name]["300 B"]
        checks.append(("%s: 5 GiB costs the same as 300 B, within %d%%"
                       % (name, SIZE_INDEPENDENCE * 100),
                       spread <= SIZE_INDEPENDENCE, "%.3f%% apart" % (spread * 100)))

    print("| file | command | median wall (ms) | x /bin/true | instructions | x /bin/true | x xxd |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for label, name, ms, wall_ratio, count, true_ratio, xxd_ratio in rows:
        print("| %s | %s | %.3f | %.2f | %s | %.3f | %.3f |"
              % (label, name, ms, wall_ratio, "{:,}".format(count), true_ratio, xxd_ratio))
    print()
    print("For the %s file xxd has nothing to print, so Tolvarin is not held to it there."
          % NOTHING_FOR_XXD)
    if wall:
        label, static_total, xxd_total = wall
        print()
        print("Wall time of %s runs on the %s file, side by side: Tolvarin static %.0f ms, "
              "xxd %.0f ms (%.2fx xxd)."
              % ("{:,}".format(WALL_RUNS), label, static_total * 1e3, xxd_total * 1e3,
                 static_total / xxd_total))
    return checks


# tolvarin-table, beside the floor of reading the same bytes in one process.
# Its budgets on this machine are printed beside the figures and flagged
# where missed; they do not change the exit status.
TABLE_FILE_SIZE = 300
TABLE_ONE_FOLDER = 10000  # files in one folder
TABLE_FOLDERS, TABLE_PER_FOLDER = 100, 1000  # 100,000 files in 100 folders
TABLE_SHELL_FILES = 10000  # the shell way: one Tolvarin run per file
TABLE_FLOOR_RATIO = 1.5  # tolvarin-table --csv on 100,000 files, times the floor
TABLE_PEAK_BYTES = 64e6
TABLE_READ_BYTES = tt.RECORD_END
TABLE_RUNS = 10
QUICK_TABLE_RUNS = 3
# The calls that reading one file may take: an open, one stat, one read of
# at most TABLE_READ_BYTES and a close.
TABLE_CALLS = (("open", ("open", "openat")),
               ("stat", ("stat", "fstat", "lstat", "newfstatat", "statx", "fstatat64")),
               ("read", ("read", "readv")), ("close", ("close",)))


# The trees measured, as (label, folders, files in each): the first always,
# the rest only with --full.
TABLE_TREES = (("{:,} files in one folder".format(TABLE_ONE_FOLDER), 1, TABLE_ONE_FOLDER),)
FULL_TABLE_TREES = (("{:,} files in {} folders".format(TABLE_FOLDERS * TABLE_PER_FOLDER,
                                                       TABLE_FOLDERS),
                     TABLE_FOLDERS, TABLE_PER_FOLDER),)


def make_table_trees(folder, full):
    """(label, path, files) of the trees measured: 10,000 files in one
    folder, and with full 100,000 in 100 folders, each file 300 bytes with a
    record."""
    data = tt.with_record([0, 1, 2, 1, 0, 2, 2, 0, 1, 1, 2, 0], length=TABLE_FILE_SIZE)
    trees = []
    for label, folders, each in TABLE_TREES + (FULL_TABLE_TREES if full else ()):
        top = os.path.join(folder, "tree-%d" % (folders * each))
        os.mkdir(top)
        for number in range(folders):
            inner = os.path.join(top, "folder %d" % number) if folders > 1 else top
            os.makedirs(inner, exist_ok=True)
            for file_number in range(each):
                with open(os.path.join(inner, "file %d.dat" % file_number), "wb") as f:
                    f.write(data)
        trees.append((label, top, folders * each))
    return trees


def table_floor(tree):
    return "find %s -type f -print0 | xargs -0 head -qc %d >/dev/null" % (
        shlex.quote(tree), TABLE_READ_BYTES)


def shell_wall_times(cmds, runs, prepare=None):
    """Median wall-clock seconds of shell command lines, measured side by
    side by one hyperfine run (which takes off the shell's own start): after
    two runs to warm up, or with prepare run before each timed run instead."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        first = ["--prepare", prepare] if prepare else ["--warmup", "2"]
        argv = ["hyperfine", "-i"] + first + ["--runs", str(runs), "--style", "none",
                                              "--export-json", out.name] + cmds
        result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
        if result.returncode != 0:
            sys.exit("hyperfine failed:\n" + result.stderr)
        with open(out.name) as f:
            return [r["median"] for r in json.load(f)["results"]]


def peak_resident_bytes(argv):
    """The peak resident size of one run, from the kernel's accounting."""
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(argv, stdout=null, stderr=null, stdin=subprocess.DEVNULL)
        _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_maxrss * 1024


def counted_calls(argv):
    """strace -f -c's count of each system call of one run."""
    with tempfile.TemporaryDirectory(prefix="tolvarin-strace-") as folder:
        out = os.path.join(folder, "counts")
        with open(os.devnull, "wb") as null:
            subprocess.run(["strace", "-f", "-c", "-o", out] + argv, stdout=null, stderr=null,
                           stdin=subprocess.DEVNULL)
        calls = {}
        with open(out) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                    calls[parts[-1]] = int(parts[3])
    return calls


def read_sizes_and_writes(argv):
    """The sizes asked for by each read of a file of the tree (the reads
    after the first listing of a folder), and (count, bytes) of the writes
    to standard output, in one run to a file."""
    lines, _, _ = tt.traced_calls(argv, ["getdents64", "read", "readv", "write", "writev"],
                                  "file")
    sizes, walking = {}, False
    for line in lines:
        walking = walking or line.startswith("getdents64(")
        asked = re.match(r"read\(\d+, .*, (\d+)\) = ", line)
        if walking and asked:
            sizes[int(asked.group(1))] = sizes.get(int(asked.group(1)), 0) + 1
    writes = tt.writes_to_stdout(lines)
    written = sum(int(m.group(1)) for m in (re.search(r"= (\d+)$", w) for w in writes) if m)
    return sizes, len(writes), written


def page_milliseconds(page_lines):
    """The page's full-table time for each number of files, from the table
    that page_figures prints (its first two columns), where it was measured
    in this run."""
    times = {}
    for line in page_lines or []:
        row = re.match(r"\| ([\d,]+) \| ([\d.]+) \|", line)
        if row:
            times[int(row.group(1).replace(",", ""))] = float(row.group(2))
    return times


def measure_table(table_program, program, page_lines, full):
    """Measures tolvarin-table beside the floor and the shell way (with
    full, on every tree and with TABLE_RUNS runs; else on the first, with
    QUICK_TABLE_RUNS), prints its figures, and returns its budgets as
    (what, held, figure)."""
    for tool in ("hyperfine", "strace", "find", "xargs", "head"):
        if not shutil.which(tool):
            sys.exit("bench: %s is not installed" % tool)
    page = page_milliseconds(page_lines)
    budgets, lines = [], []
    with tempfile.TemporaryDirectory(prefix="tolvarin-bench-table-") as folder:
        trees = make_table_trees(folder, full)
        runs = TABLE_RUNS if full else QUICK_TABLE_RUNS
        print("tolvarin-table on files of %d bytes, the page cache warm (2 runs first), the "
              "median of %d runs, side by side with the floor (one process reading the first "
              "%d bytes of each file: `find DIR -type f -print0 | xargs -0 head -qc %d`); "
              "output to /dev/null."
              % (TABLE_FILE_SIZE, runs, TABLE_READ_BYTES, TABLE_READ_BYTES))
        print()
        print("| files | command | median wall (ms) | x floor | ms per 1,000 files "
              "| x the page |")
        print("|---|---|---:|---:|---:|---:|")
        quoted = shlex.quote(table_program)
        for label, tree, count in trees:
            cmds = [("floor", table_floor(tree)),
                    ("tolvarin-table --csv", "%s --csv %s >/dev/null 2>&1"
                     % (quoted, shlex.quote(tree))),
                    ("tolvarin-table", "%s %s >/dev/null 2>&1" % (quoted, shlex.quote(tree)))]
            if program and count == TABLE_SHELL_FILES:
                cmds.append(("the shell way: one Tolvarin per file",
                             "find %s -type f -print0 | xargs -0 -n1 %s >/dev/null"
                             % (shlex.quote(tree), shlex.quote(program))))
            medians = shell_wall_times([c for _, c in cmds], min(3, runs) if len(cmds) > 3 else runs)
            for (name, _), median in zip(cmds, medians):
                page_ratio = "%.3f" % (median * 1e3 / page[count]) \
                    if count in page and name != "floor" else "-"
                print("| %s | %s | %.1f | %.2f | %.2f | %s |"
                      % (label, name, median * 1e3, median / medians[0],
                         median * 1e6 / count, page_ratio))
            if count == TABLE_FOLDERS * TABLE_PER_FOLDER:
                ratio = medians[1] / medians[0]
                budgets.append(("tolvarin-table --csv, {:,} files: at most {}x the floor"
                                .format(count, TABLE_FLOOR_RATIO),
                                ratio <= TABLE_FLOOR_RATIO, "%.2fx" % ratio))
            peak = peak_resident_bytes([table_program, "--csv", tree])
            lines.append("{}: peak resident size {:.1f} MB".format(label, peak / MB))
            budgets.append(("tolvarin-table --csv, {}: at most {:.0f} MB resident at its peak"
                            .format(label, TABLE_PEAK_BYTES / MB),
                            peak <= TABLE_PEAK_BYTES, "%.1f MB" % (peak / MB)))
            calls = counted_calls([table_program, "--csv", tree])
            per_file = []
            for what, names in TABLE_CALLS:
                total = sum(calls.get(n, 0) for n in names)
                per_file.append("%s %.3f" % (what, total / count))
                budgets.append(("tolvarin-table --csv, %s: at most one %s per file"
                                % (label, what), total / count <= 1.0 + 0.01,
                                "%.3f per file" % (total / count)))
            others = sorted(((n, c) for n, c in calls.items()
                             if not any(n in names for _, names in TABLE_CALLS)),
                            key=lambda item: -item[1])
            lines.append("%s: system calls per file (strace -f -c): %s; the rest in all: %s"
                         % (label, ", ".join(per_file),
                            ", ".join("%s %d" % item for item in others)))
            # On one thread: the trace follows the main thread only.
            sizes, writes, written = read_sizes_and_writes(
                [table_program, "--csv", "-j", "1", tree])
            largest = max(sizes) if sizes else 0
            lines.append("%s: reads of the files by size asked: %s; output in %d writes "
                         "of %.0f bytes on average (%d bytes)"
                         % (label, ", ".join("{:,} x {}".format(n, size) for size, n
                                             in sorted(sizes.items())),
                            writes, written / max(writes, 1), written))
            budgets.append(("tolvarin-table --csv, %s: each read at most %d bytes"
                            % (label, TABLE_READ_BYTES), largest <= TABLE_READ_BYTES,
                            "at most %d" % largest))
            budgets.append(("tolvarin-table --csv, %s: output in large blocks, not a write "
                            "per row" % label, writes * 100 <= count,
                            "%d writes for {:,} rows".format(count) % writes))
    print()
    for line in lines:
        print(line)
    if not page:
        print("The page's ratio: not measured in this run (give --page, with 10,000 and "
              "100,000 among --page-files).")
    print()
    return budgets


# tolvarin-table at scale: files of 300 bytes, 100 to a folder; 100,000 of
# them, and with --full 1,000,000 too. Its targets, flagged, not checked:
# with all cores at most 0.25x the floor warm and 0.35x with each file's
# pages evicted, with -j 1 at most 1.0x warm, the first row of 1,000,000
# files within 100 ms, at most 64 MB resident.
SCALE_COUNTS = (100000,)
SCALE_FULL_COUNTS = (100000, 1000000)
SCALE_PER_FOLDER = 100
SCALE_RUNS = 5
SCALE_COLD_RUNS = 3
SCALE_COLD_COUNT = 100000  # files whose pages are evicted: one head takes long cold
# (what, its command's name, against whose, cache): at most this ratio.
SCALE_TARGETS = (("all cores", "floor", "warm", 0.10), ("all cores", "xargs -P", "warm", 0.5),
                 ("all cores", "floor", "cold", 0.10), ("-j 2", "-j 1", "warm", 0.6),
                 ("two cores", "xargs -P2, two cores", "warm", 1.0))
SCALE_FIRST_ROW_SECONDS = 0.05
SCALE_FIRST_ROW_COUNT = 1000000

# Evicts each file's pages from the page cache (the names stay cached).
EVICT_SCRIPT = """import os, sys
for top, _, names in os.walk(sys.argv[1]):
    for name in names:
        fd = os.open(os.path.join(top, name), os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
"""


def make_scale_tree(folder, count):
    data = tt.with_record([0, 1, 2, 1, 0, 2, 2, 0, 1, 1, 2, 0], length=TABLE_FILE_SIZE)
    top = os.path.join(folder, "scale-%d" % count)
    for number in range(0, count, SCALE_PER_FOLDER):
        inner = os.path.join(top, "d%d" % (number // SCALE_PER_FOLDER))
        os.makedirs(inner)
        for file_number in range(min(SCALE_PER_FOLDER, count - number)):
            with open(os.path.join(inner, "f%d.dat" % file_number), "wb") as f:
                f.write(data)
    return top


def first_row_seconds(argv, runs):
    """The median time from the start of a run to its first row (the line
    after the header) on a pipe; the run is stopped there."""
    times = []
    for _ in range(runs):
        start = time.monotonic()
        child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 stdin=subprocess.DEVNULL)
        seen = b""
        while seen.count(b"\n") < 2:
            got = child.stdout.read1(65536)
            if not got:
                break
            seen += got
        times.append(time.monotonic() - start)
        child.kill()
        child.wait()
        child.stdout.close()
    return sorted(times)[len(times) // 2]


def exec_peak_resident_bytes(argv):
    """The peak resident size of one run, measured by GNU time, which forks
    from a small process: a child forked from this one starts out with this
    process's pages, which ru_maxrss counts."""
    if not os.path.exists("/usr/bin/time"):
        return peak_resident_bytes(argv)
    with open(os.devnull, "wb") as null:
        result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=null,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    return int(result.stderr.split()[-1]) * 1024


def xargs_heads(tree, processes):
    return "find %s -type f -print0 | xargs -0 -P %d -n 1000 head -qc %d >/dev/null" % (
        shlex.quote(tree), processes, TABLE_READ_BYTES)


def load_text():
    return "load average %.1f, %.1f, %.1f" % os.getloadavg()


def measure_table_scale(table_program, full):
    """tolvarin-table on all cores, on one and two threads and on two cores
    beside one head and xargs -P, warm, and on all cores with each file's
    pages evicted; its first row and its peak resident size. Prints its
    figures; returns its targets as (what, held, figure)."""
    budgets = []
    counts = SCALE_FULL_COUNTS if full else SCALE_COUNTS
    quoted = shlex.quote(table_program)
    processors = os.cpu_count()
    print("tolvarin-table at scale: files of %d bytes, %d to a folder, on %d processors; "
          "the median of %d runs warm (2 first) and of %d with each file's pages evicted "
          "(posix_fadvise POSIX_FADV_DONTNEED) before each run, side by side in one hyperfine "
          "run with the floor (one head: `find TREE -type f -print0 | xargs -0 head -qc %d`) "
          "and xargs -P; output to /dev/null. Before: %s."
          % (TABLE_FILE_SIZE, SCALE_PER_FOLDER, processors, SCALE_RUNS, SCALE_COLD_RUNS,
             TABLE_READ_BYTES, load_text()))
    print()
    print("| files | cache | command | median wall (s) | x floor | x xargs -P |")
    print("|---|---|---|---:|---:|---:|")
    lines = []
    two = "taskset -c 0,1 "
    with tempfile.TemporaryDirectory(prefix="tolvarin-bench-scale-") as folder:
        evict = os.path.join(folder, "evict.py")
        with open(evict, "w") as f:
            f.write(EVICT_SCRIPT)
        for count in counts:
            tree = make_scale_tree(folder, count)
            table = "%s --csv %%s%s >/dev/null 2>&1" % (quoted, shlex.quote(tree))
            cmds = [("floor", table_floor(tree)),
                    ("xargs -P", xargs_heads(tree, processors)),
                    ("all cores", table % ""),
                    ("-j 1", table % "-j 1 "),
                    ("-j 2", table % "-j 2 "),
                    ("two cores", two + table % ""),
                    ("xargs -P2, two cores", two + "sh -c " + shlex.quote(xargs_heads(tree, 2)))]
            runs = [("warm", cmds, shell_wall_times([c for _, c in cmds], SCALE_RUNS))]
            if count == SCALE_COLD_COUNT:
                cold = cmds[:3]
                runs.append(("cold", cold, shell_wall_times(
                    [c for _, c in cold], SCALE_COLD_RUNS, "%s %s %s" % (
                        shlex.quote(sys.executable), shlex.quote(evict), shlex.quote(tree)))))
            for cache, measured, medians in runs:
                median_of = {name: median for (name, _), median in zip(measured, medians)}
                for name, median in median_of.items():
                    label = name if name in ("floor", "xargs -P") or "xargs" in name \
                        else "tolvarin-table --csv, " + name
                    print("| {:,} | {} | {} | {:.3f} | {:.3f} | {:.2f} |".format(
                        count, cache, label, median, median / median_of["floor"],
                        median / median_of["xargs -P"]))
                for what, against, target_cache, target in SCALE_TARGETS:
                    if target_cache == cache and what in median_of and against in median_of:
                        ratio = median_of[what] / median_of[against]
                        budgets.append(("tolvarin-table --csv {} {}, {:,} files: at most {}x {}"
                                        .format(what, cache, count, target, against),
                                        ratio <= target, "%.3fx" % ratio))
            first = first_row_seconds([table_program, "--csv", tree], SCALE_RUNS)
            lines.append("{:,} files: first row after {:.1f} ms (median of {})".format(
                count, first * 1e3, SCALE_RUNS))
            if count == SCALE_FIRST_ROW_COUNT:
                budgets.append(("tolvarin-table --csv, {:,} files: first row within {:.0f} ms"
                                .format(count, SCALE_FIRST_ROW_SECONDS * 1e3),
                                first <= SCALE_FIRST_ROW_SECONDS, "%.1f ms" % (first * 1e3)))
            for jobs in ([], ["-j", "1"]):
                peak = exec_peak_resident_bytes([table_program, "--csv"] + jobs + [tree])
                lines.append("{:,} files{}: peak resident size {:.1f} MB".format(
                    count, " -j 1" if jobs else "", peak / MB))
                budgets.append(("tolvarin-table --csv{}, {:,} files: at most {:.0f} MB resident"
                                .format(" -j 1" if jobs else "", count, TABLE_PEAK_BYTES / MB),
                                peak <= TABLE_PEAK_BYTES, "%.1f MB" % (peak / MB)))
            shutil.rmtree(tree)
    print()
    for line in lines:
        print(line)
    print("After: %s." % load_text())
    print()
    return budgets


def file_counts(text):
    counts = [int(part) for part in text.split(",")]
    if not counts or min(counts) < 1:
        raise argparse.ArgumentTypeError("a list of numbers of files, each at least 1")
    return counts


def main():
    open_standard_descriptors()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", action="append", default=[],
                        help="a build folder whose program to measure, by its kind (repeatable)")
    parser.add_argument("--program", help="the built Tolvarin, against glibc")
    parser.add_argument("--static-program", help="the static Tolvarin against musl")
    parser.add_argument("--full", action="store_true",
                        help="the long timed runs too: the page up to 10,000 files and in "
                        "Firefox and WebKit, tolvarin-table on 100,000 files (and with "
                        "--table-scale 1,000,000), 300 runs of each "
                        "command and 1,000 of the static one beside xxd; without it (as CI runs "
                        "it) every count and check, and one short timed run of each face")
    parser.add_argument("--runs", type=int, help="hyperfine runs per command (default 300 "
                        "with --full, else 30)")
    parser.add_argument("--windows-program", help="the built Tolvarin.exe, run under Wine")
    parser.add_argument("--page", help="the built browser page, measured in headless Chromium "
                        "with the playwright-core that its build's tests installed")
    parser.add_argument("--page-files", "--counts", type=file_counts,
                        help="the numbers of files chosen in the page, with commas (default %s "
                        "with --full, else %s)" % (",".join(str(c) for c in PAGE_COUNTS),
                                                   ",".join(str(c) for c in QUICK_PAGE_COUNTS)))
    parser.add_argument("--node", default="node", help="the node that drives the browser")
    parser.add_argument("--engine-counts", type=file_counts, default=list(ENGINE_COUNTS),
                        help="the numbers of files chosen in the page in each engine, with commas "
                        "(default %s)" % ",".join(str(c) for c in ENGINE_COUNTS))
    parser.add_argument("--no-engines", action="store_true",
                        help="leave out the page in Firefox and WebKit and the offline start "
                        "(left out without --full)")
    parser.add_argument("--table-program", help="the built tolvarin-table, against glibc: "
                        "measured on 10,000 and 100,000 files beside the floor")
    parser.add_argument("--table-scale", action="store_true",
                        help="with --table-program, measure it at scale: 100,000 files (and "
                        "1,000,000 with --full) on all cores and -j 1, warm and cold, its "
                        "first row and its peak resident size")
    args = parser.parse_args()
    if args.runs is None:
        args.runs = 300 if args.full else 30
    if args.page_files is None:
        args.page_files = list(PAGE_COUNTS if args.full else QUICK_PAGE_COUNTS)
    if not args.full:
        args.no_engines = True
    for folder in args.build:
        kind, path = program_kind(folder)
        if kind and not getattr(args, kind):
            setattr(args, kind, path)
        table = os.path.join(folder, "tolvarin-table")
        if kind == "program" and not args.table_program and os.path.exists(table):
            args.table_program = table
    if not args.program and not args.page and not args.table_program:
        parser.error("nothing to measure: give --program, --page, --table-program or a "
                     "--build folder that holds one")
    if not args.program and (args.static_program or args.windows_program):
        parser.error("no glibc program: give --program or a --build folder that holds one")

    page_lines = None
    if args.page:
        # The page's figures take minutes: they come first, as soon as they are there.
        page_lines = page_figures(os.path.abspath(args.page), args.node, args.page_files)
        for line in page_lines:
            print(line)
        print(flush=True)
        if not args.no_engines:
            for line in engine_figures(os.path.abspath(args.page), args.node, args.engine_counts):
                print(line)
            print(flush=True)
    if args.table_program:
        for what, held, figure in measure_table(
                os.path.abspath(args.table_program),
                os.path.abspath(args.program) if args.program else None, page_lines, args.full):
            print("%s  %s (%s)" % ("meets " if held else "MISSES", what, figure))
        print(flush=True)
    if args.table_program and args.table_scale:
        for what, held, figure in measure_table_scale(os.path.abspath(args.table_program),
                                                      args.full):
            print("%s  %s (%s)" % ("meets " if held else "MISSES", what, figure))
        print(flush=True)
    checks = []
    if args.program:
        checks = measure_programs(
            os.path.abspath(args.program),
            os.path.abspath(args.static_program) if args.static_program else None,
            os.path.abspath(args.windows_program) if args.windows_program else None, args.runs,
            args.full)
        print()
    for what, held, figure in checks:
        print("%s  %s (%s)" % ("ok  " if held else "FAIL", what, figure))
    return 0 if all(held for _, held, _ in checks) else 1


if __name__ == "__main__":
    sys.exit(main())
