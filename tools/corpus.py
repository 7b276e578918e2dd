#!/usr/bin/python3
"""Writes large test images in Python, for the tools that run without the
bench build (whose brindlo_make_corpus writes them faster):

- noisy_tga: uncompressed 32-bit, bottom row first, every byte random;
- noisy_run_length_tga: the same in run-length form (type 10), which the
  greedy coding turns into raw packets of 128 pixels;
- photo_tga: the corpus's cm8-rle-bl-photo, byte for byte the file
  brindlo_make_corpus writes (bench/MakeCorpus.cpp has the recipe): a smooth
  picture quantised to 256 colours with a little noise, in short run-length
  packets.

As a command:

    tools/corpus.py FOLDER SIZE NAME...

writes FOLDER/NAME.tga for each NAME among tc32-raw-bl-noisy,
tc32-rle-bl-noisy and cm8-rle-bl-photo, and prints the path, the size and,
for run-length files, the packet statistics as brindlo_make_corpus does. The
noisy files take their bytes from os.urandom, so they differ from the
corpus's; the photo takes about 15 s at 4096 x 4096.
"""
import math
import operator
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402

MAPPED_RUN_LENGTH = 9
TRUE_COLOUR_RUN_LENGTH = 10

# The photo's recipe, as in bench/MakeCorpus.cpp: for red, green and blue,
# three plane waves (amplitude in levels, cycles across the image along rows
# and along columns, phase in sixteenths of a turn) over the mid level, noise
# of up to +-PHOTO_NOISE levels from a table of NOISE_TABLE_LENGTH values,
# 8, 8 and 4 levels; all in 1/64 of a level.
PHOTO_WAVES = (
    ((40, 1, 0, 0), (25, 2, 3, 5), (12, 7, 4, 9)),
    ((45, 0, 1, 4), (20, 3, 2, 11), (10, 5, 9, 2)),
    ((50, 1, 1, 7), (20, 4, 1, 13), (10, 2, 8, 3)),
)
PHOTO_NOISE = 12
NOISE_TABLE_LENGTH = 1000003
PHOTO_LEVELS = (8, 8, 4)
PHOTO_WEIGHTS = (32, 4, 1)
MASK64 = (1 << 64) - 1


def xorshift64star(state):
    """The corpus tool's generator: its values from the seed state on."""
    while True:
        state ^= state >> 12
        state ^= (state << 25) & MASK64
        state ^= state >> 27
        yield (state * 0x2545F4914F6CDD1D) & MASK64


def equal_runs(pixels, size):
    """(first pixel, length) of each run of two or more equal pixels of size
    bytes, in order."""
    if size == 1:
        return [(m.start(), m.end() - m.start()) for m in re.finditer(rb"(.)\1+", pixels, re.S)]
    # Pixel i equals pixel i + 1 where the stream XOR itself one pixel on
    # has size zero bytes at i * size.
    xor = (int.from_bytes(pixels[:-size], "little") ^ int.from_bytes(pixels[size:], "little"))
    zeros = xor.to_bytes(len(pixels) - size, "little")
    same = [m.start() // size for m in re.finditer(b"(?=" + b"\0" * size + b")", zeros) if m.start() % size == 0]
    runs = []
    for i in same:
        if runs and runs[-1][0] + runs[-1][1] - 1 == i:
            runs[-1][1] += 1
        else:
            runs.append([i, 2])
    return [tuple(run) for run in runs]


def run_length(pixels, size):
    """Greedy run-length coding as the corpus tool's: repeated packets for
    runs of two or more equal pixels, raw packets for the rest, up to 128
    pixels each, across row ends. Returns the data, the packet count and
    the repeated packets among them."""
    out = bytearray()
    packets = repeated = 0
    i = 0
    for start, length in equal_runs(pixels, size) + [(len(pixels) // size, 0)]:
        while i < start:
            n = min(128, start - i)
            out.append(n - 1)
            out += pixels[i * size:(i + n) * size]
            i += n
            packets += 1
        while length >= 2:
            n = min(128, length)
            out.append(0x80 | (n - 1))
            out += pixels[start * size:(start + 1) * size]
            start += n
            length -= n
            packets += 1
            repeated += 1
        i = start  # a pixel left over from a long run opens the next raw packet
    return bytes(out), packets, repeated


def noisy_tga(path, n):
    """Uncompressed 32-bit, bottom row first, every byte random."""
    with open(path, "wb") as f:
        f.write(xharness.tga_header(n, n, descriptor=xharness.ALPHA_BITS))
        f.write(os.urandom(n * n * 4))
    return os.path.getsize(path), None


def noisy_run_length_tga(path, n):
    """The same random pixels in run-length form."""
    data, packets, repeated = run_length(os.urandom(n * n * 4), 4)
    with open(path, "wb") as f:
        f.write(xharness.tga_header(n, n, TRUE_COLOUR_RUN_LENGTH, descriptor=xharness.ALPHA_BITS))
        f.write(data)
    return os.path.getsize(path), (packets, repeated)


def photo_pixels(n):
    """The photo's 8-bit indexes, rows in file order."""
    offset = 256 * 64  # table indexes kept positive: the first wave carries it
    noise = [0] * NOISE_TABLE_LENGTH
    values = xorshift64star(0x5DEECE66D)
    for j in range(NOISE_TABLE_LENGTH):
        noise[j] = ((next(values) >> 32) % (2 * PHOTO_NOISE + 1) - PHOTO_NOISE) * 64
    noise += noise[:3 * n]
    channels = []
    for waves, levels, weight in zip(PHOTO_WAVES, PHOTO_LEVELS, PHOTO_WEIGHTS):
        tables = []
        for k, (amplitude, fx, fy, phase) in enumerate(waves):
            table = [math.floor(amplitude * math.sin(2 * math.pi * i / n) * 64 + 0.5) + (offset if k == 0 else 0)
                     for i in range(n)]
            tables.append((table * (fx + 1), fx, fy, phase * n // 16))
        # Index: the sum of waves and noise plus offset; value: this
        # channel's level times its weight in the colour index.
        quantise = [min(max(v - offset + 128 * 64, 0), 256 * 64 - 1) * levels // (256 * 64) * weight
                    for v in range(2 * offset)]
        channels.append((tables, quantise))
    add = operator.add
    rows = []
    for y in range(n):
        index = None
        for c, (tables, quantise) in enumerate(channels):
            start = (3 * y * n + c) % NOISE_TABLE_LENGTH
            total = noise[start:start + 3 * n:3]
            for table, fx, fy, phase in tables:
                o = (fy * y + phase) % n
                total = map(add, total, table[o:o + fx * n:fx] if fx else [table[o]] * n)
            level = map(quantise.__getitem__, total)
            index = level if index is None else map(add, index, level)
        rows.append(bytes(index))
    return b"".join(rows)


def photo_tga(path, n):
    """cm8-rle-bl-photo at n x n."""
    data, packets, repeated = run_length(photo_pixels(n), 1)
    colour_map = bytearray()
    for i in range(256):  # blue, green, red: each cell's middle
        colour_map += bytes(((i % 4 * 2 + 1) * 32, (i // 4 % 8 * 2 + 1) * 16, (i // 32 * 2 + 1) * 16))
    with open(path, "wb") as f:
        f.write(xharness.tga_header(n, n, MAPPED_RUN_LENGTH, depth=8, descriptor=0, map_length=256, map_entry=24))
        f.write(colour_map)
        f.write(data)
    return os.path.getsize(path), (packets, repeated)


WRITERS = {
    "tc32-raw-bl-noisy": noisy_tga,
    "tc32-rle-bl-noisy": noisy_run_length_tga,
    "cm8-rle-bl-photo": photo_tga,
}


def write(folder, n, name):
    """Writes folder/name.tga and prints its line; returns the path."""
    path = os.path.join(folder, name + ".tga")
    size, packets = WRITERS[name](path, n)
    if packets is None:
        print("%s %d" % (path, size), flush=True)
    else:
        print("%s %d packets %d repeated %d pixels/packet %.2f" % (path, size, packets[0], packets[1],
                                                                   n * n / packets[0]), flush=True)
    return path


def main(argv):
    if len(argv) < 3 or any(name not in WRITERS for name in argv[2:]):
        raise SystemExit(__doc__)
    for name in argv[2:]:
        write(argv[0], int(argv[1]), name)


if __name__ == "__main__":
    main(sys.argv[1:])
