#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows .zip is complete or not made. cpack, run on the build into a
folder of its own, must stop and say why where the browser page is not
there (README.txt sends users to Tolvarin.html); where the page has been
built, the .zip must hold it as Tolvarin.html, byte for byte, beside the
programs. Without the page the second part is skipped, with the reason.

    check_zip.py --cpack cpack --build build-win32 --page build-web/tolvarin-1.2.0.html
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
    result = subprocess.run([args.cpack, "-G", "ZIP", "--config",
                             os.path.join(args.build, "CPackConfig.cmake"), "-B", folder] +
                            list(options), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, timeout=tt.HANG_LIMIT)
    return result.returncode, result.stdout.decode("utf-8", "replace"), \
        glob.glob(os.path.join(folder, "*.zip"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--page", required=True, help="the page the build was configured with")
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
        if not os.path.exists(args.page):
            for failure in failures:
                print("FAIL " + failure)
            return 1 if failures else tt.skip(
                "no page at %s to pack (cmake --workflow --preset web builds it)" % args.page)
        status, said, made = cpack(args, os.path.join(work, "with"))
        if status != 0 or len(made) != 1:
            failures.append("with the page cpack ended with %d and made %s:\n%s"
                            % (status, made or "nothing", said[-1500:]))
        else:
            archive = zipfile.ZipFile(made[0])
            names = archive.namelist()
            print("the .zip holds:", names)
            top = os.path.basename(made[0])[:-len(".zip")] + "/"
            with open(args.page, "rb") as f:
                page = f.read()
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
