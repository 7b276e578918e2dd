"""Measures the time from starting the program to its first frame on screen.

Usage: /usr/bin/python3 tools/first_frame.py PROGRAM IMAGE.tga [RUNS]
       /usr/bin/python3 tools/first_frame.py PROGRAM --square N [RUNS]

Runs the program under Xvfb, whose screen is kept in a memory-mapped file
(-fbdir), and watches, from the moment the program is started, the screen
pixel where the middle of the image lands (SDL centres the window when no
window manager runs) until it shows the image's colour there. Prints each
run's time and the median. --square N makes an N x N uncompressed 32-bit
image first. Needs xvfb, python3-xlib and Pillow.
"""
import contextlib
import mmap
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

import xharness


def square_rgb(x):
    """The colour of column x of square_tga's image."""
    return (128, 255 - x % 256, x % 256)


def square_tga(path, n):
    # 32-bit, top row first; the colour depends on the column only, so a row
    # is built once.
    row = b"".join(bytes(tuple(reversed(square_rgb(x))) + (255,)) for x in range(n))
    with open(path, "wb") as f:
        f.write(xharness.tga_header(n, n))
        for _ in range(n):
            f.write(row)


def screen_pixel(view, x, y):
    fields = struct.unpack(">25I", view[:100])
    header_size, bytes_per_line, ncolors = fields[0], fields[12], fields[19]
    offset = header_size + 12 * ncolors + y * bytes_per_line + 4 * x
    b, g, r = view[offset], view[offset + 1], view[offset + 2]
    return (r, g, b)


def run_once(program, folder, width, height, want, screen):
    with tempfile.TemporaryDirectory() as fbdir, \
            xharness.Xvfb("%dx%d" % screen, args=("-fbdir", fbdir)) as xvfb, \
            open(os.path.join(fbdir, "Xvfb_screen0"), "rb") as f, \
            mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as view:
        x, y = (screen[0] - width) // 2 + width // 2, (screen[1] - height) // 2 + height // 2
        start = time.monotonic()
        with xharness.running(program, folder, xvfb.display, subprocess.DEVNULL) as run:
            while screen_pixel(view, x, y) != want:
                if time.monotonic() - start > 60 or run.poll() is not None:
                    raise SystemExit("no frame seen (program status %s, pixel %s)"
                                     % (run.poll(), screen_pixel(view, x, y)))
                time.sleep(0.0005)
            elapsed = time.monotonic() - start
            run.send_signal(signal.SIGTERM)
            run.wait(timeout=30)
        return elapsed


@contextlib.contextmanager
def image_from_arguments(argv, default_runs):
    """argv: PROGRAM IMAGE.tga [RUNS] or PROGRAM --square N [RUNS]. Yields the
    program's absolute path, a temporary folder holding the image as
    image2.tga, its width and height, the RGB of its middle pixel and of its
    bottom-right one (the last to reach the screen) and the number of runs;
    the folder is removed afterwards."""
    program = os.path.abspath(argv[1])
    square = argv[2] == "--square"
    runs = int(argv[4] if square else argv[3] if len(argv) > 3 else default_runs)
    folder = tempfile.mkdtemp()
    try:
        image = os.path.join(folder, "image2.tga")
        if square:
            # Known without decoding it: Pillow would refuse the largest
            # squares as too many pixels, and take long on them.
            width = height = int(argv[3])
            square_tga(image, width)
            middle = square_rgb(width // 2)
            last = square_rgb(width - 1)
        else:
            shutil.copy(argv[2], image)
            with Image.open(image) as picture:
                width, height = picture.size
                rgb = picture.convert("RGB")
                middle = rgb.getpixel((width // 2, height // 2))
                last = rgb.getpixel((width - 1, height - 1))
        yield program, folder, width, height, middle, last, runs
    finally:
        shutil.rmtree(folder)


def main():
    with image_from_arguments(sys.argv, 5) as (program, folder, width, height, want, _, runs):
        screen = (max(width, 640) + 64, max(height, 480) + 64)
        times = []
        for _ in range(runs):
            times.append(run_once(program, folder, width, height, want, screen))
            print("run %d: %.3f s" % (len(times), times[-1]), flush=True)
        print("%dx%d: %s; median %.3f s" % (width, height, " ".join("%.3f" % t for t in times),
                                           statistics.median(times)))


if __name__ == "__main__":
    main()
