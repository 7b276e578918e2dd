"""Measures how soon the program ends when asked to while it is still busy
with a large image: from the request to the process's exit.

Usage: /usr/bin/python3 tools/close_latency.py [--after S] PROGRAM IMAGE.tga [RUNS]
       /usr/bin/python3 tools/close_latency.py [--after S] PROGRAM --square N [RUNS]

Each run starts an Xvfb (1280 x 1024, GLX on), runs PROGRAM there on the
image, waits until its window is mapped and then S seconds more (1 by
default), and asks it to end in one of two ways: the window manager's close
message (WM_DELETE_WINDOW) or SIGTERM. It times from the request to the
process's exit and prints each run's times with the exit status, then the
medians (RUNS defaults to 3). --square N makes an N x N uncompressed 32-bit
image first (16384 needs about 5 GB of memory while it runs). Needs xvfb
and python3-xlib.
"""
import signal
import statistics
import subprocess
import sys
import time

import xharness
from first_frame import image_from_arguments  # the image and the runs, as first_frame.py takes them

MAP_DEADLINE = 300  # seconds from the start to the mapped window
EXIT_DEADLINE = 300  # seconds from the request to the exit
REQUESTS = ("window", "sigterm")


def run_once(program, folder, request, after):
    """(seconds from the request to the exit, exit status)."""
    with xharness.Xvfb() as xvfb, xharness.running(program, folder, xvfb.display, subprocess.DEVNULL) as run:
        window = xvfb.wait_for_window("Brindlo", run, deadline=MAP_DEADLINE)[0]
        time.sleep(after)
        start = time.monotonic()
        if request == "window":
            xvfb.ask_to_close(window)
        else:
            run.send_signal(signal.SIGTERM)
        status = run.wait(timeout=EXIT_DEADLINE)
        return time.monotonic() - start, status


def main():
    argv = list(sys.argv)
    after = 1.0
    if argv[1:2] == ["--after"]:
        after = float(argv[2])
        del argv[1:3]
    with image_from_arguments(argv, 3) as (program, folder, width, height, _, _, runs):
        times = {request: [] for request in REQUESTS}
        for number in range(1, runs + 1):
            for request in REQUESTS:
                elapsed, status = run_once(program, folder, request, after)
                times[request].append(elapsed)
                print("run %d, %s %.1f s after the map: exit %.2f s later, status %d"
                      % (number, request, after, elapsed, status), flush=True)
        for request in REQUESTS:
            print("%dx%d, %s: median %.2f s (%s)" % (width, height, request, statistics.median(times[request]),
                                                   " ".join("%.2f" % t for t in times[request])))


if __name__ == "__main__":
    main()
