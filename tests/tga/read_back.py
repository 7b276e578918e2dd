#!/usr/bin/python3
"""Reads TGA files with Pillow and with ImageMagick and compares the pixels
with the expected ones.

Usage: read_back.py FILE.tga EXPECTED.rgba WIDTH HEIGHT [FILE.tga ...]

EXPECTED.rgba holds the image top row first, each pixel as red, green, blue,
alpha. ImageMagick 6 ignores the TGA origin bits unless told -auto-orient.
Prints one line per mismatch; the exit status is the number of mismatches.
"""
import subprocess
import sys

from PIL import Image


def with_pillow(path):
    with Image.open(path) as image:
        return image.size, image.convert("RGBA").tobytes()


def with_imagemagick(path):
    size = subprocess.run(["identify", "-format", "%w %h", path],
                          check=True, capture_output=True, text=True).stdout.split()
    pixels = subprocess.run(["convert", path, "-auto-orient", "-depth", "8", "rgba:-"],
                            check=True, capture_output=True).stdout
    return (int(size[0]), int(size[1])), pixels


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i // 4
    return min(len(a), len(b)) // 4


def main(args):
    mismatches = 0
    for i in range(0, len(args), 4):
        path, expected_path, width, height = args[i:i + 4]
        with open(expected_path, "rb") as f:
            expected = f.read()
        for reader in (with_pillow, with_imagemagick):
            size, pixels = reader(path)
            if size != (int(width), int(height)) or pixels != expected:
                mismatches += 1
                print(f"{path}: {reader.__name__} reads {size[0]}x{size[1]}, "
                      f"first differing pixel {first_difference(pixels, expected)}")
    return mismatches


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
