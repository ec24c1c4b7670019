#!/usr/bin/env python3
"""Checks a window picture for a white flash. Exits 0 when it has no white patch (near-white
pixels across a quarter of a row, wider than any white button of the page) and, with --corners
RRGGBB, when its four corner pixels are that colour; 1 when it fails, printing where; 2 when
the picture cannot be read."""
import struct
import sys
import zlib

from png_is_blank import rows

NEAR_WHITE = 0xE0
CORNER_TOLERANCE = 6


def check(path, corners):
    problems, lines = [], []
    for y, (line, bpp) in enumerate(rows(path)):
        width = len(line) // bpp
        pixels = [line[x * bpp:x * bpp + min(bpp, 3)] for x in range(width)]
        lines.append((pixels[0], pixels[-1]))
        run, patch = 0, max(width // 4, 1)
        for x, pixel in enumerate(pixels):
            run = run + 1 if len(pixel) == 3 and min(pixel) >= NEAR_WHITE else 0
            if run == patch:
                problems.append(f"a white patch at ({x - patch + 1}, {y})")
                break
        if len(problems) > 3:
            break
    if corners and lines:
        want = bytes.fromhex(corners)
        for name, pixel in (("top left", lines[0][0]), ("top right", lines[0][1]),
                            ("bottom left", lines[-1][0]), ("bottom right", lines[-1][1])):
            if any(abs(a - b) > CORNER_TOLERANCE for a, b in zip(pixel, want)):
                problems.append(f"the {name} corner is #{bytes(pixel).hex()}, not #{corners}")
    return problems


if __name__ == "__main__":
    corners = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--corners" else None
    try:
        problems = check(sys.argv[1], corners)
    except (OSError, ValueError, zlib.error, struct.error, TypeError) as e:
        print(f"cannot read {sys.argv[1]}: {e}", file=sys.stderr)
        sys.exit(2)
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}")
    sys.exit(1 if problems else 0)
