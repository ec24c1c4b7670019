#!/usr/bin/env python3
"""Draws the page's brand mark and the application icon as PNG files.

Only the standard library: the pixels are computed with 4x4 supersampling and
written with zlib + struct. Run from anywhere: python3 ui/tools/make_art.py
"""
import os
import struct
import zlib

LIME = (199, 245, 59)
INK = (10, 10, 10)
HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "assets")


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def mark_shapes(u, v):
    """The mark in unit space (0..1 both ways): a lime disc cut by three
    level bars of a meter, the middle one tallest. Answers 'disc', 'bar' or None."""
    dx, dy = u - 0.5, v - 0.5
    if dx * dx + dy * dy > 0.25:
        return None
    bars = ((0.30, 0.52), (0.5, 0.30), (0.70, 0.42))
    for cx, top in bars:
        if in_round_rect(u, v, cx - 0.055, top, cx + 0.055, 0.74, 0.055):
            return "bar"
    return "disc"


def render(width, height, pixel, samples=4):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    rgba = pixel((x + (sx + 0.5) / samples) / width, (y + (sy + 0.5) / samples) / height)
                    if rgba:
                        a = rgba[3]
                        acc[0] += rgba[0] * a
                        acc[1] += rgba[1] * a
                        acc[2] += rgba[2] * a
                        acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if acc[3]:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)))
            else:
                row += b"\x00\x00\x00\x00"
        rows.append(row)
    return rows


def logo_pixel(u, v):
    shape = mark_shapes(u, v)
    if shape == "disc":
        return LIME + (255,)
    return None  # bars are cut out, so the window's ground shows through


def icon_pixel(u, v):
    if not in_round_rect(u, v, 0.06, 0.06, 0.94, 0.94, 0.2):
        return None
    inner = mark_shapes((u - 0.2) / 0.6, (v - 0.2) / 0.6)
    if inner == "disc":
        return LIME + (255,)
    return INK + (255,)


def main():
    os.makedirs(ASSETS, exist_ok=True)
    # Three times the 28 px it is drawn at: the page's process keeps the mark decoded, and a
    # larger one only costs memory (613 px cost 1.4 MB) and decoding at start.
    write_png(os.path.join(ASSETS, "logo-mark.png"), 84, 83, render(84, 83, logo_pixel))
    write_png(os.path.join(ASSETS, "icon.png"), 1024, 1024, render(1024, 1024, icon_pixel))
    # The window's icon at the 32 px the window sets: decoding the large one while the window
    # opens took about 28 ms. Finer samples stand in for the scaling down it replaces.
    write_png(os.path.join(ASSETS, "window-icon.png"), 32, 32, render(32, 32, icon_pixel, samples=16))


if __name__ == "__main__":
    main()
