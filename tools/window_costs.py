"""Measures what the open window costs a user: the share of a core that the
program and the X server take while a still image is shown, and the time
from a close request behind a burst of pointer motion to the program's exit.

Usage: /usr/bin/python3 tools/window_costs.py PROGRAM IMAGE.tga [RUNS]
       /usr/bin/python3 tools/window_costs.py PROGRAM --square N [RUNS]

Each run starts an Xvfb large enough for the image, runs PROGRAM on it, waits
until the window shows the image's middle pixel, lets it settle for a second,
then reads both processes' CPU time (user + system, /proc) over IDLE_SECONDS
of nothing happening. Then it moves the pointer POINTER_MOVES times over the
window through XTest, waits until the server has taken every move, sends the
window manager's close message (WM_DELETE_WINDOW) and times the exit. Prints
each run and the medians. Needs xvfb, python3-xlib and Pillow.
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import display_e2e as e2e  # noqa: E402  the test's X helpers: one connection, XTest, close message
from first_frame import image_from_arguments  # noqa: E402  the image and the runs, as first_frame.py takes them

IDLE_SECONDS = 5.0
POINTER_MOVES = 1000
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def run_once(program, folder, width, height, middle):
    xvfb = e2e.Xvfb("%dx%d" % (max(width, 640) + 64, max(height, 480) + 64))
    run = None
    try:
        run = subprocess.Popen([program], cwd=folder, env=e2e.program_env(xvfb.display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=e2e.die_with_parent)
        window = e2e.wait_for("the window", lambda: xvfb.find_window("Brindlo"), deadline=120)[0]
        x, y, w, h = xvfb.geometry(window)
        e2e.wait_for("the image", lambda: xvfb.screen_rgb(x + w // 2, y + h // 2, 1, 1)[0][0] == middle,
                     deadline=120)
        time.sleep(1.0)

        before = (cpu_seconds(run.pid), cpu_seconds(xvfb.process.pid), time.monotonic())
        time.sleep(IDLE_SECONDS)
        after = (cpu_seconds(run.pid), cpu_seconds(xvfb.process.pid), time.monotonic())
        elapsed = after[2] - before[2]
        program_share = 100 * (after[0] - before[0]) / elapsed
        server_share = 100 * (after[1] - before[1]) / elapsed

        xvfb.move_pointer(POINTER_MOVES, x, y, w, h)
        start = time.monotonic()
        xvfb.ask_to_close(window)
        run.wait(timeout=300)
        close = time.monotonic() - start
        return program_share, server_share, close
    finally:
        if run is not None and run.poll() is None:
            run.kill()
            run.wait()
        xvfb.stop()


def main():
    with image_from_arguments(sys.argv, 3) as (program, folder, width, height, middle, runs):
        results = []
        for i in range(runs):
            results.append(run_once(program, folder, width, height, middle))
            print("run %d: idle program %.1f %%, Xvfb %.1f %% of a core; closed %.2f s after the request"
                  % ((i + 1,) + results[-1]), flush=True)
        print("%dx%d, median of %d: idle program %.1f %%, Xvfb %.1f %% of a core; close %.2f s after %d pointer moves"
              % (width, height, runs, statistics.median(r[0] for r in results),
                 statistics.median(r[1] for r in results), statistics.median(r[2] for r in results), POINTER_MOVES))


if __name__ == "__main__":
    main()
