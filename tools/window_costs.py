"""Measures what the open window costs a user: the share of a core that the
program and the X server take while a still image is shown, or the bytes an
idle window sends over a remote X link; and the time from a close request
behind a burst of pointer motion to the program's exit.

Usage: /usr/bin/python3 tools/window_costs.py [--traffic [--rate B]] PROGRAM IMAGE.tga [RUNS]
       /usr/bin/python3 tools/window_costs.py [--traffic [--rate B]] PROGRAM --square N [RUNS]

Each run starts an Xvfb large enough for the image, runs PROGRAM on it, waits
until the window shows the image's middle pixel and its bottom-right one
(the last that a first frame puts on the screen: for the largest images that
takes seconds after the middle) and lets it settle for a second. Then, over IDLE_SECONDS of nothing happening, it reads the CPU time
of the program (all its threads) and of Xvfb from /proc/PID/task/*/schedstat
(nanoseconds on a CPU). With --traffic the server listens on TCP without
MIT-SHM and the program reaches it through a counting proxy (x_traffic.py),
and the run reports the bytes each way in every 10 s of the idle window
instead; --rate B holds that link to B bytes per second each way. Last, it
moves the pointer POINTER_MOVES times over the window through XTest, waits
until the server has taken every move, sends the window manager's close
message (WM_DELETE_WINDOW) and times the exit. Prints each run and the
medians (RUNS defaults to 3). Needs xvfb, python3-xlib and Pillow.
"""
import glob
import statistics
import subprocess
import sys
import tempfile
import time

import x_traffic
import xharness
from first_frame import image_from_arguments  # the image and the runs, as first_frame.py takes them

IDLE_SECONDS = 30
SLICE_SECONDS = 10  # traffic is reported per slice of the idle time
SETTLE_SECONDS = 1.0
SHOW_DEADLINE = 120  # a 16384 x 16384 image takes about 30 s to show
POINTER_MOVES = 1000


def cpu_nanoseconds(pid):
    """{thread: nanoseconds on a CPU} of every thread of the process."""
    times = {}
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                times[path] = int(f.read().split()[0])
        except (OSError, IndexError, ValueError):
            pass  # the thread ended since the listing
    return times


def share_of_core(before, after, seconds):
    """Percent of one core, from two cpu_nanoseconds readings; a thread born
    in between counts from zero (one that ended is lost)."""
    used = sum(ns - before.get(thread, 0) for thread, ns in after.items())
    return 100 * used / 1e9 / seconds


def idle_cpu(program_pid, server_pid):
    before = (cpu_nanoseconds(program_pid), cpu_nanoseconds(server_pid), time.monotonic())
    time.sleep(IDLE_SECONDS)
    after = (cpu_nanoseconds(program_pid), cpu_nanoseconds(server_pid), time.monotonic())
    elapsed = after[2] - before[2]
    return share_of_core(before[0], after[0], elapsed), share_of_core(before[1], after[1], elapsed)


def idle_traffic(proxy):
    """[(bytes to the server, bytes to the program)] for each slice."""
    slices = []
    last = proxy.counts()
    start = time.monotonic()
    for i in range(IDLE_SECONDS // SLICE_SECONDS):
        time.sleep(max(0.0, start + (i + 1) * SLICE_SECONDS - time.monotonic()))
        now = proxy.counts()
        slices.append((now[0] - last[0], now[1] - last[1]))
        last = now
    return slices


def run_once(program, folder, width, height, middle, last, traffic, rate):
    size = "%dx%d" % (max(width, 640) + 64, max(height, 480) + 64)
    with tempfile.TemporaryDirectory() as auth_folder:
        xvfb = x_traffic.tcp_xvfb(size, auth_folder) if traffic else xharness.Xvfb(size)
        proxy = run = None
        try:
            if traffic:
                lifetime = SHOW_DEADLINE + IDLE_SECONDS + 600
                proxy = x_traffic.CountingProxy(x_traffic.X_TCP_PORT + xvfb.number, lifetime, rate)
                run = xharness.start(program, folder, proxy.display, subprocess.DEVNULL, XAUTHORITY=xvfb.auth)
            else:
                run = xharness.start(program, folder, xvfb.display, subprocess.DEVNULL)

            def shown():
                # The top window showing the picture's middle pixel: reading
                # the whole of a large window each time would take seconds.
                def middle_shown(rect):
                    x, y, w, h = rect
                    return xvfb.screen_rgb(x + w // 2, y + h // 2, 1, 1)[0][0] == middle

                window = xvfb.wait_for_window("Brindlo", run, middle_shown, deadline=SHOW_DEADLINE)[-1]
                return window, xvfb.geometry(window)

            window, (x, y, w, h) = shown()
            xharness.wait_for("the whole picture",
                              lambda: xvfb.screen_rgb(x + w - 1, y + h - 1, 1, 1)[0][0] == last, SHOW_DEADLINE)
            time.sleep(SETTLE_SECONDS)
            idle = idle_traffic(proxy) if traffic else idle_cpu(run.pid, xvfb.process.pid)

            window, (x, y, w, h) = shown()
            xvfb.move_pointer(POINTER_MOVES, x, y, w, h)
            start = time.monotonic()
            xvfb.ask_to_close(window)
            run.wait(timeout=600)
            return idle, time.monotonic() - start
        finally:
            xharness.end(run)
            if proxy is not None:
                proxy.close()
            xvfb.stop()


def run_line_cpu(result):
    (program, server), close = result
    return "idle program %.2f %%, Xvfb %.2f %% of a core; closed %.2f s after the request" % (program, server, close)


def report_cpu(width, height, results, rate):
    print("%dx%d, median of %d: idle program %.2f %%, Xvfb %.2f %% of a core over %d s; "
          "close %.2f s after %d pointer moves"
          % (width, height, len(results), statistics.median(r[0][0] for r in results),
             statistics.median(r[0][1] for r in results), IDLE_SECONDS, statistics.median(r[1] for r in results),
             POINTER_MOVES))


def run_line_traffic(result):
    slices, close = result
    return ("bytes per %d s to the server %s, to the program %s; closed %.2f s after the request"
            % (SLICE_SECONDS, " ".join(str(s[0]) for s in slices), " ".join(str(s[1]) for s in slices), close))


def report_traffic(width, height, results, rate):
    def mean(slices, way):
        return statistics.mean(s[way] for s in slices)

    link = "at %d B/s" % rate if rate else "unlimited"
    print("%dx%d over TCP without MIT-SHM (%s), median of %d: per %d s of idle window %.0f B to the server "
          "(largest slice %d), %.0f B to the program (largest %d); close %.2f s after %d pointer moves"
          % (width, height, link, len(results), SLICE_SECONDS, statistics.median(mean(r[0], 0) for r in results),
             max(s[0] for r in results for s in r[0]), statistics.median(mean(r[0], 1) for r in results),
             max(s[1] for r in results for s in r[0]), statistics.median(r[1] for r in results), POINTER_MOVES))


def main():
    argv = list(sys.argv)
    traffic = "--traffic" in argv
    if traffic:
        argv.remove("--traffic")
    rate = None
    if "--rate" in argv:
        at = argv.index("--rate")
        rate = float(argv[at + 1])
        del argv[at:at + 2]
        if not traffic:
            raise SystemExit("--rate holds the link of --traffic; give both")
    with image_from_arguments(argv, 3) as (program, folder, width, height, middle, last, runs):
        run_line, report = (run_line_traffic, report_traffic) if traffic else (run_line_cpu, report_cpu)
        results = []
        for _ in range(runs):
            results.append(run_once(program, folder, width, height, middle, last, traffic, rate))
            print("run %d: %s" % (len(results), run_line(results[-1])), flush=True)
        report(width, height, results, rate)


if __name__ == "__main__":
    main()
