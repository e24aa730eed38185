#!/usr/bin/env python3
"""Draws the program's 128 x 128 icon: a clipboard holding a rising candlestick chart.

Writes clipstock.png (window, application and tray icon) and clipstock.ico (the same picture
as a PNG-compressed Windows icon) next to this script. Standard library only; run it again
after changing the drawing, and commit both files.

    make_icon.py --size N --output FILE

draws the same picture at N x N instead (the icon theme's sizes, made by the build): the
drawing is scaled and, below 256, drawn larger and averaged down so that its edges stay smooth.
At 128 it is the picture above, pixel for pixel.
"""
import argparse
import math
import os
import struct
import zlib

SIZE = 128
HERE = os.path.dirname(os.path.abspath(__file__))

BOARD = (0x8B, 0x5A, 0x2B, 255)    # the clipboard's brown board
PAPER = (0xFA, 0xF7, 0xF0, 255)
CLIP = (0x9A, 0xA4, 0xAE, 255)     # the metal clip
UP = (0xD7, 0x26, 0x1E, 255)       # red: a rising day on Chinese boards
DOWN = (0x1E, 0x9E, 0x4A, 255)     # green: a falling day
GRID = (0xDD, 0xD8, 0xCC, 255)

# Candles: x centre, wick top, body top, body bottom, wick bottom, colour.
CANDLES = [
    (30, 84, 88, 100, 104, DOWN),
    (46, 70, 74, 90, 96, UP),
    (62, 74, 78, 86, 92, DOWN),
    (78, 52, 58, 78, 84, UP),
    (94, 36, 42, 64, 70, UP),
]


def rounded_rect(pixels, x0, y0, x1, y1, radius, colour, scale=1.0):
    x0, y0, x1, y1, radius = (round(v * scale) for v in (x0, y0, x1, y1, radius))
    for y in range(y0, y1):
        for x in range(x0, x1):
            dx = max(x0 + radius - x, 0, x - (x1 - 1 - radius))
            dy = max(y0 + radius - y, 0, y - (y1 - 1 - radius))
            if dx * dx + dy * dy <= radius * radius:
                pixels[y][x] = colour


def draw(size=SIZE):
    scale = size / SIZE
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    rect = lambda *args: rounded_rect(pixels, *args, scale=scale)
    rect(10, 12, 118, 124, 12, BOARD)
    rect(18, 24, 110, 116, 4, PAPER)
    for y in (44, 64, 84, 104):
        # A grid line stays at least one pixel thick.
        rounded_rect(pixels, 22 * scale, y * scale, 106 * scale, max(y * scale + 1, (y + 1) * scale), 0, GRID)
    rect(42, 4, 86, 24, 6, CLIP)
    rect(56, 8, 72, 14, 3, BOARD)
    for x, wick_top, body_top, body_bottom, wick_bottom, colour in CANDLES:
        rect(x - 1, wick_top, x + 2, wick_bottom, 0, colour)
        rect(x - 6, body_top, x + 7, body_bottom, 1, colour)
    return pixels


def averaged_down(pixels, factor):
    """Each factor x factor block becomes one pixel: colours averaged by their opacity."""
    size = len(pixels) // factor
    out = []
    for by in range(size):
        rows = pixels[by * factor:(by + 1) * factor]
        row_out = []
        for bx in range(size):
            r = g = b = a = 0
            for row in rows:
                for pr, pg, pb, pa in row[bx * factor:(bx + 1) * factor]:
                    r += pr * pa
                    g += pg * pa
                    b += pb * pa
                    a += pa
            n = factor * factor
            row_out.append((0, 0, 0, 0) if a == 0 else
                           (round(r / a), round(g / a), round(b / a), round(a / n)))
        out.append(row_out)
    return out


def draw_at(size):
    if size == SIZE:
        return draw()
    factor = max(1, math.ceil(512 / size))
    return averaged_down(draw(size * factor), factor)


def png(pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(png_bytes):
    # One entry; width and height are stored as 128 (values 1-255 are literal).
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(png_bytes), 6 + 16)
    return directory + entry + png_bytes


def main():
    parser = argparse.ArgumentParser(description="Draws the program's icon.")
    parser.add_argument("--size", type=int, help="draw at SIZE x SIZE, into --output")
    parser.add_argument("--output", help="the PNG file to write with --size")
    args = parser.parse_args()
    if args.size is not None:
        if args.output is None or not 8 <= args.size <= 1024:
            parser.error("--size takes a size from 8 to 1024, and --output a file")
        os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
        with open(args.output, "wb") as f:
            f.write(png(draw_at(args.size)))
        return
    data = png(draw())
    with open(os.path.join(HERE, "clipstock.png"), "wb") as f:
        f.write(data)
    with open(os.path.join(HERE, "clipstock.ico"), "wb") as f:
        f.write(ico(data))


if __name__ == "__main__":
    main()
