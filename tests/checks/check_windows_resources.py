#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads the version resource, the manifest and the icon back from a Windows
program.

wrestool (Debian's icoutils) extracts them: type 16 is the version
resource, 24 the manifest. The version must be the project's, in the fixed
part and in the strings; the manifest must ask for the caller's rights and
declare long paths and the supported Windows versions; the icon must have
its four sizes, 256 pixels as PNG and the others as bitmaps, and differ from
--icon-unlike's.

    check_windows_resources.py --program Tolvarin.exe --version 1.3.0 \\
        --copyright "Copyright (c) 2026 The Tolvarin developers"
"""

import argparse
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


def extract(program, resource_type, name=None):
    result = subprocess.run(["wrestool", "-x", "--raw", "-t", str(resource_type)] +
                            (["-n", str(name)] if name is not None else []) + [program],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0 or not result.stdout:
        sys.exit("no resource of type %d in %s: %s" % (resource_type, program,
                                                      result.stderr.decode(errors="replace")))
    return result.stdout


def align4(offset):
    return (offset + 3) & ~3


def parse_node(data, offset):
    """One VS_VERSIONINFO node: (key, value bytes, text flag, children, end)."""
    length, value_length, text = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    # A text value's length counts UTF-16 units; a binary one's, bytes.
    value_size = value_length * 2 if text else value_length
    value = data[value_start:value_start + value_size]
    children = []
    child = align4(value_start + value_size)
    while child < end:
        node = parse_node(data, child)
        children.append(node)
        child = align4(node[4])
    return key, value, text, children, end


def check_version(data, version, copyright_line, program_name):
    failures = []
    key, fixed, _, children, _ = parse_node(data, 0)
    if key != "VS_VERSION_INFO":
        return ["the version resource's root is %r" % key]
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    parts = [int(p) for p in version.split(".")] + [0]
    wanted_ms, wanted_ls = parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]
    if signature != FIXED_FILE_INFO_SIGNATURE:
        failures.append("no fixed file information")
    if (file_ms, file_ls) != (wanted_ms, wanted_ls):
        failures.append("fixed file version is %08x.%08x" % (file_ms, file_ls))
    if (product_ms, product_ls) != (wanted_ms, wanted_ls):
        failures.append("fixed product version is %08x.%08x" % (product_ms, product_ls))

    strings = {}
    for block_key, _, _, tables, _ in children:
        if block_key == "StringFileInfo":
            for _, _, _, entries, _ in tables:
                for name, value, _, _, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    print("version strings:", strings)
    wanted = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "Tolvarin",
        "InternalName": program_name,
        "OriginalFilename": program_name + ".exe",
        "LegalCopyright": copyright_line,
    }
    for name, value in wanted.items():
        if strings.get(name) != value:
            failures.append("%s is %r, expected %r" % (name, strings.get(name), value))
    if not strings.get("FileDescription"):
        failures.append("no FileDescription")
    return failures


def check_manifest(data):
    failures = []
    root = ET.fromstring(data)
    print("manifest:", data.decode("utf-8", errors="replace"))
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        failures.append("requestedExecutionLevel is %r, expected asInvoker" % levels)
    long_paths = [e.text for e in root.iter() if e.tag.endswith("}longPathAware")]
    if long_paths != ["true"]:
        failures.append("longPathAware is %r, expected true" % long_paths)
    declared = {e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")}
    for guid, name in SUPPORTED_OS.items():
        if guid not in declared:
            failures.append("supportedOS lacks %s" % name)
    return failures


def check_icon(program, other):
    """The program has an icon of 16, 32, 48 and 256 pixels (type 14 is the
    icon group, 3 the images), the 256 pixels a PNG of that size, the others
    bitmaps, and it is not the other program's icon."""
    group = extract(program, 14)
    reserved, kind, count = struct.unpack_from("<HHH", group)
    failures = []
    sizes = []
    for i in range(count):
        width, height = struct.unpack_from("<BB", group, 6 + 14 * i)
        image_id = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
        size = width or 256  # 0 stands for 256
        sizes.append(size)
        image = extract(program, 3, image_id)
        is_png = image.startswith(b"\x89PNG\r\n\x1a\n")
        if size == 256 and not (is_png and struct.unpack_from(">II", image, 16) == (256, 256)):
            failures.append("the icon's 256-pixel image is not a PNG of 256 by 256")
        if size != 256 and (is_png or struct.unpack_from("<I", image)[0] != 40):
            failures.append("the icon's %d-pixel image is not a bitmap" % size)
        if height != width:
            failures.append("the icon's image %d is not square" % image_id)
    sizes.sort()
    print("icon sizes:", sizes)
    if (reserved, kind) != (0, 1) or sizes != [16, 32, 48, 256]:
        failures.append("the icon is not one of 16, 32, 48 and 256 pixels: %r" % sizes)
    if other and extract(program, 3) == extract(other, 3):
        failures.append("the icon is the same as %s's" % other)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--version", required=True, help="the project's version, as 1.3.0")
    parser.add_argument("--copyright", required=True, help="LICENSE's copyright line")
    parser.add_argument("--name", default="Tolvarin", help="the program's file name, less .exe")
    parser.add_argument("--icon-unlike", help="another program, whose icon this one's must not be")
    args = parser.parse_args()
    failures = check_version(extract(args.program, 16), args.version, args.copyright, args.name)
    failures += check_manifest(extract(args.program, 24))
    failures += check_icon(args.program, args.icon_unlike)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
