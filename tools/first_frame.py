"""Measures the time from starting the program to its first frame on screen.

Usage: /usr/bin/python3 tools/first_frame.py PROGRAM IMAGE.tga [RUNS] [OTHER...]
       /usr/bin/python3 tools/first_frame.py PROGRAM --square N [RUNS] [OTHER...]
OTHER: --vs PROGRAM (another build), --peer COMMAND (a viewer, as a shell
command run in the image's folder, where {w}, {h}, {x} and {y} stand for the
image's size and the window's place: "feh --borderless --geometry
{w}x{h}+{x}+{y} image2.tga").

Runs the program under Xvfb, whose screen is kept in a memory-mapped file
(-fbdir), and watches, from the moment the program is started, the screen
pixel where the middle of the image lands (SDL centres the window when no
window manager runs) until it shows the image's colour there. With others,
each run times every command in turn in a fresh Xvfb, the program first.
Prints each run's times, the medians and each other's pair-by-pair ratios
to the program (the program's time over the other's). --square N makes an
N x N uncompressed 32-bit image first. Needs xvfb, python3-xlib and Pillow.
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


def window_place(width, height, screen):
    """Where SDL centres a window of this size on the screen."""
    return (screen[0] - width) // 2, (screen[1] - height) // 2


@contextlib.contextmanager
def running_peer(command, folder, width, height, screen, display):
    """The peer's shell command, its placeholders filled, run in folder."""
    x, y = window_place(width, height, screen)
    line = command.format(w=width, h=height, x=x, y=y)
    process = subprocess.Popen(["/bin/sh", "-c", "exec " + line], cwd=folder, env=xharness.program_env(display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=xharness.die_with_parent)
    try:
        yield process
    finally:
        xharness.end(process)


def run_once(program, folder, width, height, want, screen, peer=None):
    """The time to the first frame of program, or of the peer's command."""
    with tempfile.TemporaryDirectory() as fbdir, \
            xharness.Xvfb("%dx%d" % screen, args=("-fbdir", fbdir)) as xvfb, \
            open(os.path.join(fbdir, "Xvfb_screen0"), "rb") as f, \
            mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as view:
        left, top = window_place(width, height, screen)
        x, y = left + width // 2, top + height // 2
        start = time.monotonic()
        with (running_peer(peer, folder, width, height, screen, xvfb.display) if peer else
              xharness.running(program, folder, xvfb.display, subprocess.DEVNULL)) as run:
            while screen_pixel(view, x, y) != want:
                if time.monotonic() - start > 60 or run.poll() is not None:
                    raise SystemExit("no frame seen (program status %s, pixel %s)"
                                     % (run.poll(), screen_pixel(view, x, y)))
                time.sleep(0.0005)
            elapsed = time.monotonic() - start
            run.send_signal(signal.SIGTERM)
            run.wait(timeout=30)
        return elapsed


def open_decoded(program, folder):
    """folder's image2.tga opened by Pillow; where Pillow refuses it (its
    run-length decoder stops at packets that cross row ends), the program's
    own uncompressed test.tga of it, made with a video driver SDL does not
    have, so that it stops right after the round trip."""
    try:
        picture = Image.open(os.path.join(folder, "image2.tga"))
        picture.load()
        return picture
    except OSError:
        subprocess.run([program], cwd=folder, env=xharness.program_env(SDL_VIDEODRIVER="nonsense"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return Image.open(os.path.join(folder, "test.tga"))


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
            with open_decoded(program, folder) as picture:
                width, height = picture.size
                rgb = picture.convert("RGB")
                middle = rgb.getpixel((width // 2, height // 2))
                last = rgb.getpixel((width - 1, height - 1))
        yield program, folder, width, height, middle, last, runs
    finally:
        shutil.rmtree(folder)


def split_others(argv):
    """argv without its --vs and --peer options, and those as (label,
    program, peer command) in their order."""
    rest, others = [], []
    i = 0
    while i < len(argv):
        if argv[i] in ("--vs", "--peer") and i + 1 < len(argv):
            value = argv[i + 1]
            if argv[i] == "--vs":
                others.append((value, os.path.abspath(value), None))
            else:
                others.append((value.split()[0], None, value))
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    return rest, others


def main():
    argv, others = split_others(sys.argv)
    with image_from_arguments(argv, 5) as (program, folder, width, height, want, _, runs):
        screen = (max(width, 640) + 64, max(height, 480) + 64)
        commands = [(argv[1], program, None)] + others
        times = {label: [] for label, _, _ in commands}
        for run in range(runs):
            line = []
            for label, path, peer in commands:
                times[label].append(run_once(path, folder, width, height, want, screen, peer))
                line.append("%s %.3f s" % (label, times[label][-1]))
            print("run %d: %s" % (run + 1, ", ".join(line)), flush=True)
        ours = times[argv[1]]
        for label, _, _ in commands:
            print("%dx%d %s: %s; median %.3f s" % (width, height, label, " ".join("%.3f" % t for t in times[label]),
                                                  statistics.median(times[label])))
        for label, _, _ in others:
            ratios = [a / b for a, b in zip(ours, times[label])]
            print("%s / %s pair by pair: %s; median %.3f" % (argv[1], label, " ".join("%.2f" % r for r in ratios),
                                                           statistics.median(ratios)))


if __name__ == "__main__":
    main()
