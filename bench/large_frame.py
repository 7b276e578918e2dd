"""The first frame of one large image (16384 x 16384, uncompressed 32-bit:
1 GiB of pixels), our builds side by side with the SDL2_image viewer.

Usage: /usr/bin/python3 bench/large_frame.py [--rounds N] [--size N] [--folder DIR]
           [--samples PREFIX] [--peer VIEWER] LABEL=[VARIABLE=VALUE ...] PROGRAM...

Each round runs every program in turn, three times: once until its picture
is right, once to be ended by SIGTERM as soon as its window maps, once to be
asked to close as a window manager does (WM_DELETE_WINDOW) 1 s after the
map. VARIABLE=VALUE words before a program set its environment
('gl=SDL_RENDER_DRIVER=opengl build/brindlo'). Figures a run:
- map: start to a mapped window of the image's size;
- picture: start to the picture being right: the four corners and a 64 x 64
  grid of pixels, read from Xvfb's screen file (-fbdir), all equal to the image;
- peak: the process's peak resident memory (wait4's ru_maxrss);
- shown: resident memory (VmRSS) once the picture is right and the program
  has gone idle;
- term: SIGTERM sent when the window maps to the program's exit;
- close: the window manager's close, 1 s after the map, to the exit.
With --samples, each picture run's VmRSS, read every 100 ms, goes to
PREFIX-LABEL-ROUND.txt as "CLOCK_MONOTONIC-seconds KiB" lines, for lining up
with a call trace. The image is made once in DIR (default
build/bench/large-SIZE) as image2.tga. Each run holds about 5 GB at 16384.
The programs run in the environment program_env() gives (xharness), so
BRINDLO_PROGRAM_PRELOAD can preload a call-timing library.
"""
import argparse
import mmap
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import xharness  # noqa: E402
from Xlib.error import BadWindow, XError  # noqa: E402
from first_frame import screen_pixel  # noqa: E402
from window_costs import cpu_nanoseconds  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MARGIN = 64  # screen pixels beyond the image: the window fits whole
DEADLINE = 300.0  # seconds for the map or the picture
SAMPLE_EVERY = 0.1
IDLE_SHARE = 0.05  # of a core: below this over IDLE_SPAN the program is idle
IDLE_SPAN = 0.5
CLOSE_AFTER_MAP = 1.0


def colour(x):
    return (x % 251, (x * 7) % 253, (x >> 6) & 255)


def pixel(x, y, n):
    """The image's (r, g, b) at column x of row y (top first): each row is
    the one above moved left by 37 pixels, so rows and columns both differ."""
    return colour((x + 37 * y) % n)


def make_image(path, n):
    row = b"".join(bytes((b, g, r, 255)) for r, g, b in (colour(x) for x in range(n)))
    with open(path + ".part", "wb") as f:
        f.write(xharness.tga_header(n, n))
        for y in range(n):
            start = 4 * ((37 * y) % n)
            f.write(row[start:] + row[:start])
    os.rename(path + ".part", path)


def grid(n):
    """The corners and a 64 x 64 grid of pixels, (x, y, (r, g, b)) each."""
    places = sorted({round(i * (n - 1) / 63) for i in range(64)})
    return [(x, y, pixel(x, y, n)) for y in places for x in places]


def resident_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Run:
    """One program on its own Xvfb, watched from its start."""

    def __init__(self, command, env, title, folder, n, fbdir, xvfb):
        self.title, self.n, self.xvfb = title, n, xvfb
        self.screen = open(os.path.join(fbdir, "Xvfb_screen0"), "rb")
        self.view = mmap.mmap(self.screen.fileno(), 0, access=mmap.ACCESS_READ)
        self.samples = []
        self.start = time.monotonic()
        self.process = subprocess.Popen(command, cwd=folder, env=xharness.program_env(xvfb.display, **env),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=xharness.die_with_parent)
        self.last_sample = 0.0

    def close(self):
        xharness.end(self.process)
        self.view.close()
        self.screen.close()

    def sample(self):
        now = time.monotonic()
        if now - self.last_sample >= SAMPLE_EVERY:
            self.samples.append((now, resident_kib(self.process.pid)))
            self.last_sample = now

    def wait(self, what, done):
        """Seconds from the start until done() is true, sampling VmRSS."""
        while not done():
            self.sample()
            # os.waitid with WNOWAIT: an ended program is seen but not
            # reaped, so wait4 still gets its resource usage.
            if os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
                raise SystemExit("the program ended before " + what)
            if time.monotonic() - self.start > DEADLINE:
                raise SystemExit("no %s in %d s" % (what, DEADLINE))
            time.sleep(0.01)
        return time.monotonic() - self.start

    def mapped(self):
        for window in self.xvfb.find_window(self.title):
            try:
                x, y, width, height = self.xvfb.geometry(window)
            except (XError, BadWindow):
                continue
            if (width, height) == (self.n, self.n):
                self.origin = (x, y)
                self.window = window
                return True
        return False

    def right(self):
        x0, y0 = self.origin
        return all(screen_pixel(self.view, x0 + x, y0 + y) == rgb for x, y, rgb in self.want)

    def idle(self):
        before = sum(cpu_nanoseconds(self.process.pid).values())
        time.sleep(IDLE_SPAN)
        after = sum(cpu_nanoseconds(self.process.pid).values())
        return (after - before) / 1e9 / IDLE_SPAN < IDLE_SHARE

    def terminate(self, how="sigterm"):
        """SIGTERM, or the window manager's close; seconds to the exit, exit
        status, peak resident KiB."""
        sent = time.monotonic()
        if how == "close":
            # Looked up again: SDL makes its window anew for a GL renderer,
            # perhaps after the map was seen.
            self.mapped()
            self.xvfb.ask_to_close(self.window)
        else:
            self.process.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(self.process.pid, 0)
        self.process.returncode = os.waitstatus_to_exitcode(status)
        return time.monotonic() - sent, self.process.returncode, usage.ru_maxrss


def run_once(command, env, title, folder, n, want, end_at_map):
    """end_at_map: None (the picture run), "sigterm" or "close"."""
    with tempfile.TemporaryDirectory() as fbdir, \
            xharness.Xvfb("%dx%d" % (n + MARGIN, n + MARGIN), args=("-fbdir", fbdir)) as xvfb:
        run = Run(command, env, title, folder, n, fbdir, xvfb)
        run.want = want
        try:
            result = {"map": run.wait("the map", run.mapped)}
            if end_at_map is None:
                result["picture"] = run.wait("the picture", run.right)
                run.wait("idleness", run.idle)
                result["shown"] = resident_kib(run.process.pid)
            elif end_at_map == "close":
                time.sleep(CLOSE_AFTER_MAP)
            ended, status, peak = run.terminate(end_at_map or "sigterm")
            result["after" if end_at_map is None else "term" if end_at_map == "sigterm" else "close"] = ended
            result.update(status=status, peak=peak, samples=run.samples)
            return result
        finally:
            run.close()


def mib(kib):
    return "%d MiB" % (kib // 1024)


def figure(values, unit):
    show = (lambda v: "%.2f s" % v) if unit == "s" else mib
    if len(values) == 1:
        return show(values[0])
    return "%s (%s)" % (show(statistics.median(values)), " / ".join(show(v) for v in values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--size", type=int, default=16384)
    parser.add_argument("--folder")
    parser.add_argument("--samples")
    parser.add_argument("--peer", help="brindlo_sdlimage_viewer (-DBRINDLO_BENCH=ON)")
    parser.add_argument("programs", nargs="*", metavar="LABEL=PROGRAM")
    options = parser.parse_args()
    n = options.size
    folder = options.folder or os.path.join(ROOT, "build", "bench", "large-%d" % n)
    os.makedirs(folder, exist_ok=True)
    image = os.path.join(folder, "image2.tga")
    if not os.path.exists(image):
        print("Making the %d x %d image in %s ..." % (n, n, folder), flush=True)
        make_image(image, n)
    runs = []
    for label, words in (pair.split("=", 1) for pair in options.programs):
        *settings, program = words.split()
        env = dict(setting.split("=", 1) for setting in settings)
        runs.append((label, [os.path.abspath(program)], env, "Brindlo"))
    if options.peer:
        runs.append(("sdl2_image", [os.path.abspath(options.peer), "image2.tga"], {}, "viewer"))
    want = grid(n)
    results = {label: [] for label, _, _, _ in runs}
    for round_number in range(1, options.rounds + 1):
        for end_at_map in (None, "sigterm", "close"):
            for label, command, env, title in runs:
                result = run_once(command, env, title, folder, n, want, end_at_map)
                if end_at_map is not None:
                    results[label][round_number - 1].update({end_at_map: result["term" if end_at_map == "sigterm"
                                                                                else "close"]})
                    print("%s round %d: %s at the map%s (%.2f s) -> exit %.2f s, status %d"
                          % (label, round_number, "SIGTERM" if end_at_map == "sigterm" else "WM close",
                             "" if end_at_map == "sigterm" else " + %.0f s" % CLOSE_AFTER_MAP, result["map"],
                             result["term" if end_at_map == "sigterm" else "close"], result["status"]), flush=True)
                    continue
                results[label].append(result)
                print("%s round %d: map %.2f s, picture %.2f s, peak %s, shown %s; SIGTERM then -> exit %.2f s"
                      % (label, round_number, result["map"], result["picture"], mib(result["peak"]),
                         mib(result["shown"]), result["after"]), flush=True)
                if options.samples:
                    with open("%s-%s-%d.txt" % (options.samples, label, round_number), "w") as f:
                        f.writelines("%.6f %d\n" % sample for sample in result["samples"])
    print("\n%d x %d, %d round(s): median (each run)" % (n, n, options.rounds))
    print("| program | map | picture | peak | shown | SIGTERM at map -> exit | WM close at map + 1 s -> exit |")
    print("|---|---|---|---|---|---|---|")
    for label, _, _, _ in runs:
        done = results[label]
        print("| %s | %s | %s | %s | %s | %s | %s |" % (
            label, figure([r["map"] for r in done], "s"), figure([r["picture"] for r in done], "s"),
            figure([r["peak"] for r in done], "KiB"), figure([r["shown"] for r in done], "KiB"),
            figure([r["sigterm"] for r in done], "s"), figure([r["close"] for r in done], "s")))


if __name__ == "__main__":
    main()
