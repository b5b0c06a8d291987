#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the page from its template and its script's parts, in two copies:

  - the one-file page: the WebAssembly module inlined (base64, in the
    script), the project's version at its foot, the script's comment lines
    left out, and a Content-Security-Policy that allows its own script and
    style by their SHA-256 hashes, and nothing else;
  - with --web-dir, the copy for a web host, in that folder: the same page as
    index.html, with the script's part for a web host too, a web app
    manifest and icons that its policy allows too, and the service worker
    that keeps them for offline use, its cache named by their hash.

With --pack, the web copy's folder is packed as the release's zip, in one
folder of the zip's own name, every time in it the release's.

    make_page.py --template web/page.html --script-dir web/script --module tolvarin_web.wasm \\
        --version 1.3.0 --output page.html [--web-dir DIR --worker web/sw.js --icons ICON_DIR]
    make_page.py --pack DIR --source-dir . --output tolvarin-VERSION-web.zip
"""

import argparse
import base64
import hashlib
import html
import io
import json
import os
import re
import subprocess
import sys
import time
import zipfile

# The web copy's files, the worker's last; the icons as cmake/draw_icons.py
# draws them.
ICONS = (("icon-192.png", 192, "any"), ("icon-512.png", 512, "any"),
         ("icon-maskable-512.png", 512, "maskable"))
MANIFEST = "manifest.webmanifest"
WORKER = "sw.js"
THEME, BACKGROUND = "#343d4b", "#fdfdfb"
# What the page does, in the manifest and, for search engines, in the
# hosted page's head.
DESCRIPTION = ("Shows the six attack levels and six block levels stored in data files, "
               "read in the browser and sent nowhere.")
# What only the web copy may load: its manifest, worker and icons (the
# full square one for iOS, which rounds its corners itself).
HOSTED_POLICY = "manifest-src 'self'; worker-src 'self'; img-src 'self'; "
HOSTED_HEAD = ('<link rel="manifest" href="%s">\n<link rel="icon" href="icon-192.png" type="image/png">\n'
               '<link rel="apple-touch-icon" href="icon-maskable-512.png">\n<meta name="theme-color" content="%s">\n'
               '<meta name="description" content="%s">\n' % (MANIFEST, THEME, html.escape(DESCRIPTION)))
# The script's parts, each a file of the script folder with one job, joined
# in this order into the template's one script: each takes only what the
# parts before it declare. The hosted copy's part comes last, in its copy
# only.
SCRIPT_PARTS = ("text.js", "core.js", "table.js", "report.js", "batch.js", "walk.js", "downloads.js",
                "controls.js")
HOSTED_SCRIPT_PART = "hosted.js"


def source_hash(text):
    return "sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def read_script_parts(folder):
    """The script's parts by name; every .js file of the folder is one."""
    names = set(SCRIPT_PARTS + (HOSTED_SCRIPT_PART,))
    found = set(name for name in os.listdir(folder) if name.endswith(".js"))
    if found != names:
        sys.exit("make_page: %s holds %s, not the script's parts %s"
                 % (folder, ", ".join(sorted(found)), ", ".join(sorted(names))))
    parts = {}
    for name in names:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            parts[name] = f.read()
    return parts


def make_page(template, parts, module, version, hosted):
    if template.count("@SCRIPT@") != 1:
        sys.exit("make_page: the template has no one @SCRIPT@ for the script's parts")
    script = "".join(parts[name] for name in SCRIPT_PARTS + ((HOSTED_SCRIPT_PART,) if hosted else ()))
    page = template.replace("@SCRIPT@", script)
    page = page.replace("@MODULE_BASE64@", module).replace("@VERSION@", version)
    if hosted:
        head = '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        policy = "default-src 'none'; "
        if page.count(head) != 1 or page.count(policy) != 1:
            sys.exit("make_page: the template's head has no one viewport line and policy")
        page = page.replace(head, head + HOSTED_HEAD).replace(policy, policy + HOSTED_POLICY)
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
    return page


def manifest():
    return {
        "name": "Tolvarin",
        "short_name": "Tolvarin",
        "description": DESCRIPTION,
        "start_url": "./",
        "scope": "./",
        "display": "standalone",
        "theme_color": THEME,
        "background_color": BACKGROUND,
        "icons": [{"src": name, "sizes": "%dx%d" % (size, size), "type": "image/png", "purpose": purpose}
                  for name, size, purpose in ICONS],
        # A phone's share sheet sends the files here; the worker takes them.
        "share_target": {"action": "share", "method": "POST", "enctype": "multipart/form-data",
                         "params": {"files": [{"name": "files", "accept": ["*/*"]}]}},
        # Files opened with the installed copy on a desktop. Chromium takes
        # no type that stands for any file, only extensions, which the data
        # files lack: .dat, the sample's, is offered, and any other file is
        # chosen or dropped on the page.
        "file_handlers": [{"action": "./", "accept": {"application/octet-stream": [".dat"]}}],
    }


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_web_dir(folder, page, worker_template, icons, version):
    os.makedirs(folder, exist_ok=True)
    kept = {"index.html": page.encode("utf-8"),
            MANIFEST: (json.dumps(manifest(), indent=2) + "\n").encode("utf-8")}
    for name, _, _ in ICONS:
        with open(os.path.join(icons, name), "rb") as f:
            kept[name] = f.read()
    digest = hashlib.sha256()
    for name, data in kept.items():
        digest.update(name.encode("utf-8") + b"\0" + hashlib.sha256(data).digest())
    worker = worker_template.replace("@CACHE@", "tolvarin-%s-%s" % (version, digest.hexdigest()[:16]))
    worker = worker.replace("@FILES@", json.dumps(list(kept)))
    if re.search(r"@[A-Z0-9_]+@", worker):
        sys.exit("make_page: placeholders left in the worker")
    kept[WORKER] = worker.encode("utf-8")
    for name, data in kept.items():
        write(os.path.join(folder, name), data)


def release_time(source_dir):
    """SOURCE_DATE_EPOCH where it is set, else the release commit's time: from
    cmake/release-time in a release tarball, from git in a clone (as cpack
    takes it for the other packages)."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    with open(os.path.join(source_dir, "cmake", "release-time"), encoding="utf-8") as f:
        written = re.search(r"^([0-9]+)$", f.read(), re.M)
    if written:
        return int(written.group(1))
    try:
        return int(subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], check=True,
                                  capture_output=True, text=True).stdout)
    except (OSError, ValueError, subprocess.CalledProcessError):
        print("make_page: no release time (neither a release tarball nor a git clone): "
              "the web zip's files are dated 1980-01-01", file=sys.stderr)
        return 0


def pack(folder, source_dir, output):
    """The zip, written only where its bytes change (it is packed on every build)."""
    stamp = time.gmtime(max(release_time(source_dir), 315532800))[:6]
    top = os.path.basename(output)[:-len(".zip")] + "/"
    names = ["index.html", MANIFEST, WORKER] + [name for name, _, _ in ICONS]
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w") as archive:
        for name in names:
            info = zipfile.ZipInfo(top + name, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            with open(os.path.join(folder, name), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    data = packed.getvalue()
    if os.path.exists(output):
        with open(output, "rb") as f:
            if f.read() == data:
                return
    write(output, data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template")
    parser.add_argument("--script-dir", help="the folder of the script's parts")
    parser.add_argument("--module")
    parser.add_argument("--version", help="the project's version")
    parser.add_argument("--output", required=True)
    parser.add_argument("--web-dir", help="where to make the copy for a web host")
    parser.add_argument("--worker", help="the service worker's template")
    parser.add_argument("--icons", help="the folder of the icons drawn for the web copy")
    parser.add_argument("--pack", help="the web copy's folder, to pack as --output")
    parser.add_argument("--source-dir", help="the source tree, for the release's time")
    args = parser.parse_args()
    if args.pack:
        return pack(args.pack, args.source_dir, args.output)
    if not (args.template and args.script_dir and args.module and args.version):
        parser.error("--template, --script-dir, --module and --version are needed")
    with open(args.template, encoding="utf-8") as f:
        template = f.read()
    parts = read_script_parts(args.script_dir)
    with open(args.module, "rb") as f:
        module = base64.b64encode(f.read()).decode()
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(make_page(template, parts, module, args.version, hosted=False))
    if args.web_dir:
        if not (args.worker and args.icons):
            parser.error("--web-dir needs --worker and --icons")
        with open(args.worker, encoding="utf-8") as f:
            worker = f.read()
        make_web_dir(args.web_dir, make_page(template, parts, module, args.version, hosted=True), worker,
                     args.icons, args.version)


if __name__ == "__main__":
    sys.exit(main())
