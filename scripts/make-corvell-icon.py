#!/usr/bin/env python3
"""Draws the swapper's application icon: two opposed white arrows on a blue
rounded square, at 16, 32 and 48 pixels, and writes it as a Windows .ico.

Usage: scripts/make-corvell-icon.py [output]   (default swapper/resources/corvell.ico)
"""
import os
import struct
import sys

BLUE = (0x1E, 0x6F, 0xC8)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for smooth edges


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


def image(size, pixel=pixel):
    """One icon image: header, 32-bit colour rows and the 1-bit mask, bottom up.
    pixel(px, py, size) gives the (r, g, b, alpha) of one pixel."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for py in reversed(range(size)):
        bits = bytearray(mask_stride)
        for px in range(size):
            r, g, b, a = pixel(px, py, size)
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[px // 8] |= 0x80 >> (px % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def icon(sizes, pixel=pixel):
    """A Windows .ico holding one image per size."""
    images = [image(s, pixel) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "swapper", "resources", "corvell.ico")
    with open(target, "wb") as f:
        f.write(icon([16, 32, 48]))


if __name__ == "__main__":
    main()
