#!/usr/bin/env python3
"""Draws the swapper's application icon: two opposed white arrows on a blue
rounded square, at 16, 32, 48 and 256 pixels, and writes it as a Windows .ico
with icotool (Debian's icoutils).

Usage: scripts/make-corvell-icon.py [output]   (default swapper/resources/corvell.ico)
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BLUE = (0x1E, 0x6F, 0xC8)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for smooth edges
SIZES = [16, 32, 48, 256]


def inside_rounded_square(x, y):
    margin, radius = 0.04, 0.18
    lo, hi = margin + radius, 1 - margin - radius
    cx, cy = min(max(x, lo), hi), min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y, row, pointing_right):
    """An arrow with its shaft centred on height `row` (0..1, top down)."""
    if not pointing_right:
        x = 1 - x
    shaft_half, head_half = 0.07, 0.17
    left, head_start, tip = 0.2, 0.58, 0.82
    if left <= x <= head_start and abs(y - row) <= shaft_half:
        return True
    if head_start <= x <= tip:
        return abs(y - row) <= head_half * (tip - x) / (tip - head_start)
    return False


def pixel(px, py, size):
    """Blue and white coverage of one pixel, from SAMPLES x SAMPLES points."""
    square = arrow = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if inside_rounded_square(x, y):
                square += 1
                if inside_arrow(x, y, 0.34, True) or inside_arrow(x, y, 0.66, False):
                    arrow += 1
    total = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    white = arrow / square
    colour = [round(b * (1 - white) + w * white) for b, w in zip(BLUE, WHITE)]
    return (*colour, round(255 * square / total))


def png(size, pixel=pixel):
    """One image as an RGBA PNG; pixel(px, py, size) gives the (r, g, b, alpha)
    of one pixel. zlib does the compression and the checksums."""
    rows = b"".join(b"\0" + bytes(c for px in range(size) for c in pixel(px, py, size))
                    for py in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def write_icon(target, pixel=pixel):
    """Writes a Windows .ico with icotool (icoutils) from one PNG per size. The
    256 px image stays PNG-compressed inside the icon, as Windows Vista and
    later read it; the smaller ones become the classic bitmaps."""
    with tempfile.TemporaryDirectory() as folder:
        files = []
        for size in SIZES:
            path = os.path.join(folder, f"{size}.png")
            with open(path, "wb") as f:
                f.write(png(size, pixel))
            files += ["--raw=" + path] if size >= 256 else [path]
        subprocess.run(["icotool", "-c", "-o", target, *files], check=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "swapper", "resources", "corvell.ico")
    write_icon(target)


if __name__ == "__main__":
    main()
