"""The first frame of one large image (16384 x 16384, uncompressed 32-bit:
1 GiB of pixels), our builds side by side with the SDL2_image viewer.

Usage: /usr/bin/python3 bench/large_frame.py [--rounds N] [--size N] [--folder DIR]
           [--samples PREFIX] [--peer VIEWER] [--wayland [--output WxH]]
           [--env NAME=VALUE]... [--term-at-picture] LABEL=[VARIABLE=VALUE ...] PROGRAM...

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
  has gone idle (under 5 % of a core over half a second), and when it did;
- then: a SIGTERM sent after that (with --term-at-picture, as soon as the
  picture is right) to the exit;
- term: SIGTERM sent when the window maps to the program's exit;
- close: the window manager's close, 1 s after the map, to the exit (not
  with --wayland).
With --samples, each picture run's VmRSS, read every 100 ms, goes to
PREFIX-LABEL-ROUND.txt as "CLOCK_MONOTONIC-seconds KiB" lines, for lining up
with a call trace. The image is made once in DIR (default
build/bench/large-SIZE) as image2.tga. Each run holds about 5 GB at 16384.
The programs run in the environment program_env() gives (xharness), so
BRINDLO_PROGRAM_PRELOAD can preload a call-timing library; --env adds a
variable (SDL_RENDER_DRIVER=opengl, say) for every program.

With --wayland each run has a weston of its own instead (xharness.Weston:
the X11 backend and pixman renderer, one output of WxH, by default the
image's size plus the margin, in an Xvfb of that size), and the program is
given only WAYLAND_DISPLAY. A Wayland window shows nothing until its first
picture, so "map" is then the compositor's first configure acknowledged
(SDL_CreateWindow returns right after it), seen in the program's
WAYLAND_DEBUG trace; the picture is looked for where the output shows the
image's top row, and only the grid's pixels that lie on the output count.
"""
import argparse
import contextlib
import mmap
import os
import re
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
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
ORIGIN_ROWS = 256  # Wayland: rows below weston's placement range where the top row may lie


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
    """One program on its own Xvfb (or weston in it), watched from its start."""

    def __init__(self, command, title, folder, n, fbdir, xvfb, weston=None, env=None):
        self.title, self.n, self.xvfb, self.weston = title, n, xvfb, weston
        self.screen = open(os.path.join(fbdir, "Xvfb_screen0"), "rb")
        self.view = mmap.mmap(self.screen.fileno(), 0, access=mmap.ACCESS_READ)
        self.samples = []
        self.configured = None  # Wayland: when the first configure was acknowledged
        # The screen's pixels that show something: weston's output, or all of Xvfb's.
        self.output = (weston.width, weston.height) if weston else (n + MARGIN, n + MARGIN)
        variables = dict(env or {})
        if weston is None:
            display = xvfb.display
        else:
            display = None
            variables.update(weston.client_env, WAYLAND_DEBUG="client")
        self.start = time.monotonic()
        self.process = subprocess.Popen(command, cwd=folder, env=xharness.program_env(display, **variables),
                                        stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL if weston is None else subprocess.PIPE,
                                        preexec_fn=xharness.die_with_parent)
        if weston is not None:
            threading.Thread(target=self._read_trace, daemon=True).start()
        self.last_sample = 0.0

    def _read_trace(self):
        for line in self.process.stderr:
            if self.configured is None and b".ack_configure(" in line:
                self.configured = time.monotonic()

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
        if self.weston is not None:
            return self.configured is not None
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
        if self.weston is not None and not self.find_origin():
            return False
        x0, y0 = self.origin
        width, height = self.output
        return all(screen_pixel(self.view, x0 + x, y0 + y) == rgb for x, y, rgb in self.want
                   if x0 + x < width and y0 + y < height)

    def find_origin(self):
        """Wayland: where the output shows the start of the image's top row
        (weston places a window at random where it fits whole, at the
        output's corner where it does not; a frame may push it down)."""
        fields = struct.unpack(">25I", self.view[:100])
        header_size, bytes_per_line, ncolors = fields[0], fields[12], fields[19]
        first = header_size + 12 * ncolors
        # Weston places a window within the output's height less the window's.
        rows = min(self.weston.height, max(0, self.weston.height - self.n) + ORIGIN_ROWS)
        area = self.view[first:first + rows * bytes_per_line]
        at = self.top_row.find(area)
        if at < 0:
            return False
        self.origin = ((at % bytes_per_line) // 4, at // bytes_per_line)
        return True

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


class TopRow:
    """The image's top row's first 16 pixels as the screen holds them: b, g,
    r and a fourth byte, which is not compared (the renderer leaves alpha or
    anything there)."""

    def __init__(self, n):
        self.pattern = re.compile(b"".join(re.escape(bytes((b, g, r))) + b"."
                                           for r, g, b in (pixel(x, 0, n) for x in range(16))), re.DOTALL)

    def find(self, area):
        """The first offset, a multiple of 4, where area holds them; -1 if none."""
        for match in self.pattern.finditer(area):
            if match.start() % 4 == 0:
                return match.start()
        return -1


@contextlib.contextmanager
def display_for(n, output, fbdir):
    """(xvfb, weston or None): an Xvfb whose screen holds the image with the
    margin, or with output ("WxH") a weston of that output in an Xvfb of its
    size."""
    if output is None:
        with xharness.Xvfb("%dx%d" % (n + MARGIN, n + MARGIN), args=("-fbdir", fbdir)) as xvfb:
            yield xvfb, None
        return
    with xharness.Xvfb(output, args=("-fbdir", fbdir)) as xvfb, xharness.Weston(xvfb, output) as weston:
        yield xvfb, weston


def run_once(command, title, folder, n, want, end_at_map, output=None, env=None, term_at_picture=False):
    """end_at_map: None (the picture run), "sigterm" or "close"."""
    with tempfile.TemporaryDirectory() as fbdir, display_for(n, output, fbdir) as (xvfb, weston):
        run = Run(command, title, folder, n, fbdir, xvfb, weston, env)
        run.want = want
        run.top_row = TopRow(n)
        try:
            result = {"map": run.wait("the map", run.mapped)}
            if end_at_map is None:
                result["picture"] = run.wait("the picture", run.right)
                if term_at_picture:
                    result["idle"], result["shown"] = None, 0
                else:
                    result["idle"] = run.wait("idleness", run.idle) - IDLE_SPAN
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
    if not values:
        return "-"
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
    parser.add_argument("--wayland", action="store_true", help="on weston instead of Xvfb")
    parser.add_argument("--output", help="weston's output, WxH (default: the image and the margin)")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--term-at-picture", action="store_true",
                        help="send the picture run's SIGTERM as soon as the picture is right")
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
    output = (options.output or "%dx%d" % (n + MARGIN, n + MARGIN)) if options.wayland else None
    common = dict(pair.split("=", 1) for pair in options.env)
    # Weston's windows are not X windows: no window manager's close there.
    endings = (None, "sigterm") if options.wayland else (None, "sigterm", "close")
    results = {label: [] for label, _, _, _ in runs}
    for round_number in range(1, options.rounds + 1):
        for end_at_map in endings:
            for label, command, env, title in runs:
                result = run_once(command, title, folder, n, want, end_at_map, output, {**common, **env},
                                  options.term_at_picture)
                if end_at_map is not None:
                    results[label][round_number - 1].update({end_at_map: result["term" if end_at_map == "sigterm"
                                                                                else "close"]})
                    print("%s round %d: %s at the map%s (%.2f s) -> exit %.2f s, status %d"
                          % (label, round_number, "SIGTERM" if end_at_map == "sigterm" else "WM close",
                             "" if end_at_map == "sigterm" else " + %.0f s" % CLOSE_AFTER_MAP, result["map"],
                             result["term" if end_at_map == "sigterm" else "close"], result["status"]), flush=True)
                    continue
                results[label].append(result)
                idle = "at once" if options.term_at_picture else "idle from %.2f s" % result["idle"]
                print("%s round %d: map %.2f s, picture %.2f s, peak %s, shown %s, %s; SIGTERM then -> exit %.2f s"
                      % (label, round_number, result["map"], result["picture"], mib(result["peak"]),
                         mib(result["shown"]), idle, result["after"]), flush=True)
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
            figure([r["sigterm"] for r in done], "s"), figure([r["close"] for r in done if "close" in r], "s")))


if __name__ == "__main__":
    main()
