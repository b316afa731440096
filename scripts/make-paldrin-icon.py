#!/usr/bin/env python3
"""Draws the publisher's application icon: a white database drum with a green
arrow rising out of it, on a green rounded square, at the swapper icon's
sizes, and writes it as a Windows .ico as the swapper icon's script does.

Usage: scripts/make-paldrin-icon.py [output]   (default publisher/win32/resources/paldrin.ico)
"""
import importlib.util
import os
import sys

GREEN = (0x1F, 0x8A, 0x4C)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for smooth edges

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("corvell_icon", os.path.join(HERE, "make-corvell-icon.py"))
corvell_icon = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(corvell_icon)


def inside_drum(x, y):
    """A cylinder seen slightly from above: body plus its top ellipse."""
    left, right, top, bottom = 0.24, 0.76, 0.50, 0.80
    cx, rx, ry = 0.5, (right - left) / 2, 0.07
    if left <= x <= right and top <= y <= bottom:
        return True
    for cy in (top, bottom):
        if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1:
            return True
    return False


def drum_rim(x, y):
    """The line that shows the drum's top edge."""
    cx, rx, ry, cy = 0.5, 0.26, 0.07, 0.50
    d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
    return 0.55 <= d <= 1.0 and y >= cy


def inside_arrow(x, y):
    """An arrow pointing up, its shaft standing in the drum."""
    shaft_half, head_half = 0.07, 0.2
    head_top, head_bottom, shaft_bottom = 0.14, 0.36, 0.56
    if head_bottom <= y <= shaft_bottom and abs(x - 0.5) <= shaft_half:
        return True
    if head_top <= y <= head_bottom:
        return abs(x - 0.5) <= head_half * (y - head_top) / (head_bottom - head_top)
    return False


def pixel(px, py, size):
    square = white = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if corvell_icon.inside_rounded_square(x, y):
                square += 1
                if inside_drum(x, y) and not inside_arrow(x, y) and not drum_rim(x, y):
                    white += 1
                elif inside_arrow(x, y) and not inside_drum(x, y):
                    white += 1
    total = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    share = white / square
    colour = [round(g * (1 - share) + w * share) for g, w in zip(GREEN, WHITE)]
    return (*colour, round(255 * square / total))


def main():
    root = os.path.dirname(HERE)
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "publisher", "win32", "resources", "paldrin.ico")
    corvell_icon.write_icon(target, pixel)


if __name__ == "__main__":
    main()
