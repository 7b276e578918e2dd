#!/usr/bin/python3
"""Writes samples/image2.tga: a 320 x 240 run-length encoded 32-bit TGA.

A colour gradient across the image, flat bands that compress into repeated
packets, a translucent disc and a fully transparent corner, stored bottom row
first like most encoders write.
"""
import math
import sys

from xharness import ALPHA_BITS, tga_header

WIDTH, HEIGHT = 320, 240
RLE_TRUE_COLOUR = 10  # image type: run-length encoded true colour


def pixel(x, y):
    """Returns (blue, green, red, alpha) of the pixel at column x, row y from the top."""
    if y < 24:  # flat bands along the top: long runs
        band = (x // 40) % 4
        return [(0, 0, 255, 255), (0, 255, 0, 255), (255, 0, 0, 255), (255, 255, 255, 255)][band]
    red = int(255 * x / (WIDTH - 1))
    green = int(255 * (y - 24) / (HEIGHT - 25))
    blue = int(128 + 127 * math.sin(x / 23.0) * math.cos(y / 17.0))
    alpha = 255
    dx, dy = x - 220, y - 140
    if dx * dx + dy * dy < 60 * 60:  # a translucent disc
        red, green, blue, alpha = 255, 255, 0, 128
    if x < 48 and y > HEIGHT - 48:  # a transparent corner
        alpha = 0
    return (blue, green, red, alpha)


def packets(row):
    """Cuts one row into run-length packets of at most 128 pixels."""
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 2:
            out.append(0x80 | (run - 1))
            out += bytes(row[i])
            i += run
            continue
        start = i
        while i < len(row) and i - start < 128 and (i + 1 >= len(row) or row[i + 1] != row[i]):
            i += 1
        out.append(i - start - 1)
        for p in row[start:i]:
            out += bytes(p)
    return out


def main(path):
    header = tga_header(WIDTH, HEIGHT, RLE_TRUE_COLOUR, descriptor=ALPHA_BITS)
    data = bytearray()
    for y in reversed(range(HEIGHT)):  # bottom row first
        data += packets([pixel(x, y) for x in range(WIDTH)])
    with open(path, "wb") as f:
        f.write(header + data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "samples/image2.tga")
