#!/usr/bin/env python3
"""Draws the program's icon (a light "V" on a dark rounded square) as the
PNG files of the icon list: 32x32.png, 128x128.png and 128x128@2x.png.

    python3 packaging/icons/make-icons.py packaging/icons
"""

import math
import os
import struct
import sys
import zlib

BACKGROUND = (24, 27, 38)
ACCENT = (139, 124, 246)
MARK = (244, 245, 250)


def rounded_square(x, y, radius):
    # Signed distance to a square of side 1 centred at 0.5 with rounded corners.
    qx = abs(x - 0.5) - (0.5 - radius)
    qy = abs(y - 0.5) - (0.5 - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def shade(x, y):
    """Colour and coverage of one sample point in unit coordinates."""
    if rounded_square(x, y, 0.22) > 0:
        return None
    stroke = 0.075
    left = segment(x, y, 0.28, 0.27, 0.5, 0.74)
    right = segment(x, y, 0.72, 0.27, 0.5, 0.74)
    if min(left, right) < stroke:
        return MARK
    if abs(y - 0.81) < 0.018 and abs(x - 0.5) < 0.12:
        return ACCENT
    return BACKGROUND


def draw(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            if a:
                row += bytes([r // a, g // a, b // a, 255 * a // (samples * samples)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, size in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)]:
        with open(os.path.join(out, name), "wb") as f:
            f.write(draw(size))


if __name__ == "__main__":
    main()
