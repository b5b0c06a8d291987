#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the Windows programs' icons as .ico files, each at 16, 32 and 48
pixels in 32-bit colour and at 256 pixels PNG-compressed (for Explorer's
large and extra large views), and the web copy's icons as PNG files of one
size, the same bytes on every run:

  tolvarin:    the level record, two rows of six cells in the levels'
               colours (High green, Med amber, Low red), on slate;
  show-levels: the same cells small, above a white arrow pointing down into
               a tray, on blue: the program to drop files on;
  table:       three records, one under the other, beside a white column of
               names, on slate: a row per file;
  maskable:    tolvarin's cells on a full square of slate, inside the middle
               circle that a phone's mask of any shape keeps.

    draw_icons.py tolvarin OUT.ico
    draw_icons.py show-levels OUT.ico
    draw_icons.py table OUT.ico
    draw_icons.py tolvarin OUT.png SIZE
    draw_icons.py maskable OUT.png SIZE
"""

import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
# The sizes kept in an .ico as PNG, as Windows reads them from Vista on:
# a bitmap of 256 pixels would take 256 KiB.
PNG_SIZES = (256,)
SLATE, BLUE, WHITE = (52, 61, 75), (32, 99, 178), (255, 255, 255)
HIGH, MED, LOW = (76, 175, 80), (255, 193, 7), (229, 57, 53)
# A record whose cells show all three levels.
RECORD = [HIGH, MED, LOW, LOW, MED, HIGH, LOW, LOW, HIGH, MED, HIGH, MED]


def canvas(size, background):
    """Rows of (r, g, b, a), top first: a rounded square of background."""
    radius = max(2, size // 6)
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            dx = max(radius - x - 0.5, x + 0.5 - (size - radius), 0)
            dy = max(radius - y - 0.5, y + 0.5 - (size - radius), 0)
            inside = dx * dx + dy * dy <= radius * radius
            row.append(background + (255,) if inside else (0, 0, 0, 0))
        pixels.append(row)
    return pixels


def fill(pixels, left, top, right, bottom, colour):
    for y in range(max(0, int(top)), min(len(pixels), int(bottom))):
        for x in range(max(0, int(left)), min(len(pixels), int(right))):
            pixels[y][x] = colour + (255,)


def cells(pixels, left, top, width, height):
    """The record as two rows of six cells in the box given."""
    cell_w, cell_h = width / 6, height / 2
    gap = max(1, round(cell_w / 12)) if cell_w >= 3 else 0
    for index, colour in enumerate(RECORD):
        row, column = divmod(index, 6)
        x, y = left + column * cell_w, top + row * cell_h
        fill(pixels, round(x), round(y), round(x + cell_w) - gap, round(y + cell_h) - gap, colour)


def draw(kind, size):
    if kind == "maskable":
        pixels = [[SLATE + (255,)] * size for _ in range(size)]
        # Half the box's diagonal is 0.34 of the size, within the safe
        # circle's radius of 0.4.
        cells(pixels, size * 0.2, size * 0.35, size * 0.6, size * 0.3)
        return pixels
    if kind == "tolvarin":
        pixels = canvas(size, SLATE)
        margin = size / 8
        cells(pixels, margin, size / 4, size - 2 * margin, size / 2)
        return pixels
    if kind == "table":
        pixels = canvas(size, SLATE)
        margin = size / 8
        height = (size - 2 * margin) / 3
        for row in range(3):
            top = margin + row * height
            gap = 1 if height >= 6 else 0
            # Each record's cells, and its name in white beside them.
            cells(pixels, margin, top, (size - 2 * margin) * 0.7, height - gap)
            fill(pixels, round(margin + (size - 2 * margin) * 0.75), round(top),
                 round(size - margin), round(top + height) - 2 * gap, WHITE)
        return pixels
    pixels = canvas(size, BLUE)
    margin = size / 8
    cells(pixels, margin, margin, size - 2 * margin, size / 4)
    # The arrow: a shaft and a head pointing down, into a tray.
    middle = size / 2
    shaft = max(1, size // 10)
    fill(pixels, middle - shaft, size * 0.42, middle + shaft, size * 0.62, WHITE)
    head_top, head_bottom = size * 0.58, size * 0.78
    for y in range(int(head_top), int(head_bottom)):
        half = (head_bottom - y) * 0.9
        fill(pixels, middle - half, y, middle + half, y + 1, WHITE)
    tray = max(1, size // 16)
    fill(pixels, margin, size * 0.84, size - margin, size * 0.84 + tray, WHITE)
    return pixels


def bitmap(pixels):
    """An icon image: BITMAPINFOHEADER, BGRA rows bottom first, AND mask."""
    size = len(pixels)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for r, g, b, a in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    return header + colour + mask


def icon(kind):
    images = [(png if size in PNG_SIZES else bitmap)(draw(kind, size)) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        # A width and height of 256 are written as 0.
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def png(pixels):
    """A PNG file: 8-bit RGBA rows, each with filter type 0."""
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    kinds = ("tolvarin", "show-levels", "table") if len(sys.argv) == 3 else ("tolvarin", "maskable")
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in kinds or \
            (len(sys.argv) == 4 and not sys.argv[3].isdigit()):
        sys.exit(__doc__)
    with open(sys.argv[2], "wb") as f:
        f.write(icon(sys.argv[1]) if len(sys.argv) == 3 else png(draw(sys.argv[1], int(sys.argv[3]))))
