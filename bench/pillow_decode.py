"""Times Pillow's decode of corpus files to 32-bit RGBA pixels and checks them
against our decoder's (the CRC-32 of our RGBA bytes, written by brindlo_bench).

Usage: /usr/bin/python3 pillow_decode.py CORPUS CRC_FILE REPETITIONS NAME...
Prints a JSON object: name -> {"verdict": "ok" | "differs" | "refuses",
"times_ms": [...]} (times only when Pillow decodes the file correctly).
"""
import json
import sys
import time
import zlib

from PIL import Image

Image.MAX_IMAGE_PIXELS = None


def decode(path):
    """The decoded image as 32-bit RGBA pixels in memory."""
    with Image.open(path) as image:
        image.load()
        return image if image.mode == "RGBA" else image.convert("RGBA")


def main():
    corpus, crc_file, repetitions, names = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    ours = dict(line.split() for line in open(crc_file))
    result = {}
    for name in names:
        path = f"{corpus}/{name}.tga"
        try:
            pixels = decode(path).tobytes()
        except Exception:  # Pillow refuses the variant
            result[name] = {"verdict": "refuses", "times_ms": []}
            continue
        if str(zlib.crc32(pixels)) != ours[name]:
            result[name] = {"verdict": "differs", "times_ms": []}
            continue
        times = []
        for _ in range(repetitions):
            start = time.perf_counter()
            decode(path)
            times.append((time.perf_counter() - start) * 1000.0)
        result[name] = {"verdict": "ok", "times_ms": times}
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
