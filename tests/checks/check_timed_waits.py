#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Finds the timed waits in the suite's own scripts: a sleep, a fixed delay
or a time limit of a test's own. A test waits for a condition, and only the
suite's one hang guard bounds a wait: HANG_LIMIT (support/tolvarin_test.py)
in Python, HANG_MS (support/engine_drivers.js) in JavaScript, and CTest's one
TIMEOUT for every test (tests/CMakeLists.txt). On a busy machine a fixed
delay passes a check that has seen nothing, and a limit of its own fails a
test that was only slow.

What it flags, line by line, in tests/, .ci/ and release/ (not bench/: a
benchmark measures time):
  - Python: time.sleep; a timeout= or a deadline (monotonic() or time() plus
    a number) given as a number;
  - JavaScript: waitForTimeout; setTimeout with a delay other than 0 (a
    yield to the event loop), HANG_MS or POLL_MS (engine_drivers.js: the
    pace of the one loop that looks again for a condition until it holds);
    a {timeout: N} other than 0 (no limit); Date.now() plus a number;
  - shell: the sleep and timeout commands, and read -t;
  - CMake: a TIMEOUT other than the one on every test.
A comment is not code, so comments are passed over.

    check_timed_waits.py --source-dir .
"""

import argparse
import os
import re
import sys

sys.dont_write_bytecode = True

FOLDERS = ("tests", ".ci", "release")
NUMBER = r"[0-9][0-9_.]*"

# (kind of file, pattern, what it is)
RULES = [
    ("py", re.compile(r"\btime\.sleep\s*\(|\bsleep\s*\("), "a sleep"),
    ("py", re.compile(r"\btimeout\s*=\s*" + NUMBER), "a time limit of its own (timeout=N)"),
    ("py", re.compile(r"\b(?:monotonic|time)\(\)\s*\+\s*" + NUMBER), "a deadline of its own"),
    ("js", re.compile(r"\bwaitForTimeout\s*\("), "a fixed delay (waitForTimeout)"),
    ("js", re.compile(r"\bsetTimeout\s*\((?:[^()]|\([^()]*\))*,[ \t]*(?![ \t]|0[ \t]*\)|HANG_MS[ \t]*\)|(?:\$\{)?POLL_MS\}?[ \t]*\))"),
     "setTimeout as a delay"),
    ("js", re.compile(r"\btimeout\s*:\s*(?!0\b)" + NUMBER), "a time limit of its own ({timeout: N})"),
    ("js", re.compile(r"\bDate\.now\(\)\s*\+\s*" + NUMBER), "a deadline of its own"),
    ("sh", re.compile(r"(?:^|[;&|(`]|\bthen|\bdo|\belse)\s*(?:sleep|timeout)\s"),
     "a sleep or a time limit (the command)"),
    ("sh", re.compile(r"\bread\s+(?:-[a-zA-Z]+\s+)*-[a-zA-Z]*t\s*[0-9]"), "a time limit (read -t)"),
    ("cmake", re.compile(r"\bTIMEOUT\s+[0-9]"), "a CTest TIMEOUT of its own"),
]

# The one CTest TIMEOUT: on every test, above HANG_LIMIT.
ONE_TIMEOUT = re.compile(r"set_tests_properties\(\$\{tolvarin_tests\} PROPERTIES TIMEOUT ")


def kind_of(name):
    if name.endswith(".py"):
        return "py"
    if name.endswith(".js"):
        return "js"
    if name.endswith(".sh") or name == "run":
        return "sh"
    if name.endswith(".cmake") or name == "CMakeLists.txt":
        return "cmake"
    return None


def code_of(line, kind):
    """The line's code: without its comment (a # or // outside quotes), and
    with what '...' and "..." quote blanked (a template `...` of JavaScript
    is kept, as it may be code run in the page)."""
    marker = "//" if kind == "js" else "#"
    code, quote = [], None
    for i, char in enumerate(line):
        if quote:
            if char == quote and line[i - 1] != "\\":
                quote = None
                code.append(char)
            else:
                code.append(" ")
            continue
        if char in "\"'":
            quote = char
        elif line.startswith(marker, i) and (kind == "js" or i == 0 or line[i - 1] in " \t;"):
            break
        code.append(char)
    return "".join(code)


def findings(source_dir):
    found = []
    for folder in FOLDERS:
        for root, dirs, files in os.walk(os.path.join(source_dir, folder)):
            dirs[:] = sorted(d for d in dirs if d not in ("node_modules", "__pycache__"))
            for name in sorted(files):
                kind = kind_of(name)
                if not kind:
                    continue
                path = os.path.join(root, name)
                if os.path.samefile(path, __file__):
                    continue  # its own table of lines to flag
                shown = os.path.relpath(path, source_dir)
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = f.read().split("\n")
                for number, line in enumerate(lines, 1):
                    # Python's heredocs in the shell scripts are Python.
                    code = code_of(line, kind)
                    for rule_kind, pattern, what in RULES:
                        if rule_kind != kind or not pattern.search(code):
                            continue
                        if kind == "cmake" and ONE_TIMEOUT.search(code):
                            continue
                        found.append("%s:%d: %s: %s" % (shown, number, what, line.strip()))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir")
    parser.add_argument("--self-test", action="store_true",
                        help="check the rules on lines that they must and must not flag")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.source_dir:
        parser.error("give --source-dir or --self-test")
    found = findings(os.path.abspath(args.source_dir))
    for line in found:
        print("FAIL " + line)
    if not found:
        print("ok: no sleep and no time limit but the hang guard in the suite's scripts")
    return 1 if found else 0


# Lines that the rules must flag, and lines that they must pass, by kind.
FLAGGED = [
    ("py", "    time.sleep(0.5)"), ("py", "run(argv, timeout=60)"),
    ("py", "deadline = time.monotonic() + 5"),
    ("js", "  await page.waitForTimeout(300);"), ("js", "setTimeout(check, 20);"),
    ("js", "const pause = ms => new Promise(resolve => setTimeout(resolve, ms));"),
    ("js", "await page.waitForSelector('#x', {timeout: 60000});"),
    ("js", "const until = Date.now() + 1000;"),
    ("sh", "sleep 1"), ("sh", "  timeout 60 ctest"), ("sh", "make && sleep 2"),
    ("sh", "read -r -t 5 line"),
    ("cmake", "set_tests_properties(x PROPERTIES TIMEOUT 300)"),
]
PASSED = [
    ("py", "run(argv, timeout=HANG_LIMIT)"), ("py", "deadline = time.monotonic() + limit"),
    ("py", "# time.sleep(1) would do"), ("py", "print('sleep(1)')"),
    ("js", "requestAnimationFrame(() => setTimeout(resolve, 0))"),
    ("js", "timer = setTimeout(() => reject(new Error(`no end after ${HANG_MS / 1000} s`)), HANG_MS);"),
    ("js", "chromium.launch({timeout: 0})"), ("js", "const until = Date.now() + HANG_MS;"),
    ("js", "const nextLook = () => new Promise(resolve => setTimeout(resolve, POLL_MS));"),
    ("js", "else setTimeout(check, ${POLL_MS});"),
    ("js", "// waitForTimeout(300) is what this replaced"),
    ("sh", "echo 'no sleep here'"), ("sh", "# sleep 1"), ("sh", "read -r status seconds <file"),
    ("cmake", "set_tests_properties(${tolvarin_tests} PROPERTIES TIMEOUT 1800)"),
]


def self_test():
    failures = []
    for want, lines in ((True, FLAGGED), (False, PASSED)):
        for kind, line in lines:
            code = code_of(line, kind)
            hit = any(k == kind and p.search(code) for k, p, _ in RULES) and not (
                kind == "cmake" and ONE_TIMEOUT.search(code))
            if hit != want:
                failures.append("%s %r: %s" % (kind, line, "flagged" if hit else "passed"))
    for failure in failures:
        print("FAIL the rules got wrong: " + failure)
    if not failures:
        print("ok: the rules flag each timed wait of the table and pass the rest")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
