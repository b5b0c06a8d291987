#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows .zip is complete or not made. cpack, run on the build into a
folder of its own, must stop and say why where the browser page is not
there (README.txt sends users to Tolvarin.html); with the page, the .zip
must hold it as Tolvarin.html, byte for byte, beside the programs. The page
packed is the build's copy of the web leg's page where that was built, else
one that the test puts in its place (and takes away after), so that the
test needs no other leg's build.

    check_zip.py --cpack cpack --build build-win32 --page build-win32/package/Tolvarin.html
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tolvarin_test as tt  # noqa: E402


def cpack(args, folder, *options):
    # cpack builds first: the build keeps the test's stand-in for the page.
    result = subprocess.run([args.cpack, "-G", "ZIP", "--config",
                             os.path.join(args.build, "CPackConfig.cmake"), "-B", folder] +
                            list(options), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, timeout=tt.HANG_LIMIT,
                            env=dict(os.environ, TOLVARIN_PAGE_STAND_IN="1"))
    return result.returncode, result.stdout.decode("utf-8", "replace"), \
        glob.glob(os.path.join(folder, "*.zip"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--page", required=True, help="the build's copy of the page, which cpack packs")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="tolvarin-zip-") as work:
        missing = os.path.join(work, "no-page.html")
        status, said, made = cpack(args, os.path.join(work, "without"),
                                   "-D", "CPACK_TOLVARIN_WEB_PAGE=" + missing)
        if status == 0 or made:
            failures.append("without the page cpack ended with %d and made %s"
                            % (status, made or "nothing"))
        if "Tolvarin.html" not in said or missing not in said:
            failures.append("without the page cpack did not say that it needs %s as"
                            " Tolvarin.html:\n%s" % (missing, said[-1500:]))
        print("without the page: cpack ended with %d" % status)
        stand_in = not os.path.exists(args.page)
        if stand_in:
            with open(args.page, "wb") as f:
                f.write(b"<!DOCTYPE html>\n<title>Tolvarin</title>\n<p>the page's stand-in\n")
            print("with a stand-in for the page at %s (the web leg's is not built)" % args.page)
        try:
            status, said, made = cpack(args, os.path.join(work, "with"))
            with open(args.page, "rb") as f:
                page = f.read()
        finally:
            if stand_in:
                os.remove(args.page)
        if status != 0 or len(made) != 1:
            failures.append("with the page cpack ended with %d and made %s:\n%s"
                            % (status, made or "nothing", said[-1500:]))
        else:
            archive = zipfile.ZipFile(made[0])
            names = archive.namelist()
            print("the .zip holds:", names)
            top = os.path.basename(made[0])[:-len(".zip")] + "/"
            if top + "Tolvarin.html" not in names:
                failures.append("the .zip holds no %sTolvarin.html" % top)
            elif archive.read(top + "Tolvarin.html") != page:
                failures.append("the .zip's Tolvarin.html is not %s" % args.page)
            for program in ("Tolvarin.exe", "Show levels.exe", "levels.bat", "README.txt"):
                if top + program not in names:
                    failures.append("the .zip holds no %s%s" % (top, program))
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok: no .zip without the page, and the page in the .zip")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
