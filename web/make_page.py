#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the one-file page: the template with the WebAssembly module inlined
(base64, in the script), the project's version at its foot, the script's
comment lines left out, and the page's Content-Security-Policy allowing its
own script and style by their SHA-256 hashes, and nothing else.

    make_page.py --template web/page.html --module tolvarin_web.wasm --version 1.2.0 \
        --output page.html
"""

import argparse
import base64
import hashlib
import re
import sys


def source_hash(text):
    return "sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    with open(args.template, encoding="utf-8") as f:
        page = f.read()
    with open(args.module, "rb") as f:
        module = base64.b64encode(f.read()).decode()
    page = page.replace("@MODULE_BASE64@", module).replace("@VERSION@", args.version)
    # The script's comment lines stay in the source: the page is smaller
    # without them (the script holds no text that spans lines).
    page = re.sub(r"<script>(.*?)</script>",
                  lambda script: "<script>" + re.sub(r"^[ \t]*//.*\n", "", script.group(1), flags=re.M)
                  + "</script>", page, flags=re.S)
    scripts = re.findall(r"<script>(.*?)</script>", page, re.S)
    styles = re.findall(r"<style>(.*?)</style>", page, re.S)
    if len(scripts) != 1 or len(styles) != 1:
        sys.exit("make_page: the template must hold one <script> and one <style>")
    page = page.replace("@SCRIPT_HASH@", source_hash(scripts[0]))
    page = page.replace("@STYLE_HASH@", source_hash(styles[0]))
    left = re.findall(r"@[A-Z0-9_]+@", page)
    if left:
        sys.exit("make_page: placeholders left in the page: %s" % ", ".join(left))
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    sys.exit(main())
