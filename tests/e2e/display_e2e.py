"""Runs the real program in a real X server (Xvfb) and checks what it shows.

Usage: display_e2e.py PROGRAM SAMPLE CASE

Each case starts its own Xvfb on a free display and runs PROGRAM in a fresh
directory holding the case's "image2.tga". The test talks to the server
through one X connection, opened before the program starts and kept for the
whole case: it finds the window, reads the screen, moves the pointer and asks
the window to close through it. (Starting a new X client for every look
would itself make the server refuse connections now and then, the program's
own among them.)

The cases check the window (title, exact size, every pixel's colour on the
screen), the same picture from SDL's software renderer on a server without
GLX, that a close request (the close button, SIGTERM, SIGINT, Escape or q)
ends the program at once even behind a burst of pointer motion, that the
window shows the image again after another window has covered it, that the
screen saver still starts, the one line and exit status 1 of a failure the
real SDL produces, and the refusal to run without a display. "test.tga" is
written before the display starts and stays on disk in every case. Every
wait has a deadline, and Xvfb and the program are always ended.
"""
import ctypes
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image
from Xlib import X, XK
from Xlib import display as xdisplay
from Xlib.error import BadWindow, XError
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

DEADLINE = 30.0  # seconds for any one wait; generous for the sanitizer build
CLOSE_DEADLINE = 10.0  # from a close request to the program's exit
POINTER_MOVES = 1000


def die_with_parent():
    """Run in each child before exec: if this driver is killed (a CTest
    timeout), the kernel ends Xvfb and the program too."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def tga(width, height, pixels, descriptor):
    """An uncompressed 32-bit TGA. pixels: rows top first of (r, g, b, a);
    descriptor bit 4 stores rows right to left, bit 5 clear stores them bottom up."""
    rows = list(pixels)
    if not descriptor & 0x20:
        rows.reverse()
    if descriptor & 0x10:
        rows = [list(reversed(row)) for row in rows]
    data = bytearray(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, descriptor))
    for row in rows:
        for r, g, b, a in row:
            data += bytes((b, g, r, a))
    return bytes(data)


def fixture(width=7, height=5):
    """Distinct colours, and alpha 255, 128 and 0 spread over the image: a
    static ARGB8888 texture is copied without blending, so alpha must not
    change what is shown."""
    return [[((10 + 35 * x) % 256, (20 + 45 * y) % 256, (60 * x + 25 * y) % 256, (255, 128, 0)[(x + y) % 3])
             for x in range(width)] for y in range(height)]


def rgb(rows):
    return [[pixel[:3] for pixel in row] for row in rows]


def wait_for(what, probe, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        result = probe()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Xvfb:
    # -noreset: without it the server resets whenever its last client leaves.
    # extra_args go to the server as they are, such as ("-extension", "GLX").
    def __init__(self, size="1280x1024", extra_args=()):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten", "tcp",
             "-noreset", *extra_args],
            pass_fds=(write_end,), preexec_fn=die_with_parent, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        end = time.monotonic() + DEADLINE
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                self.stop()
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        # The test's one connection, open before the program starts.
        self.x = xdisplay.Display(self.display)
        self.root = self.x.screen().root

    def stop(self):
        if getattr(self, "x", None) is not None:
            self.x.close()
            self.x = None
        # SIGTERM lets Xvfb remove its lock file and socket; a killed one
        # leaves them for the next server to trip over.
        self.process.terminate()
        try:
            self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def find_window(self, name):
        """The mapped top-level windows titled name."""
        found = []
        for window in self.root.query_tree().children:
            try:
                if window.get_attributes().map_state == X.IsViewable and window.get_wm_name() == name:
                    found.append(window)
            except (XError, BadWindow):
                pass  # gone since the query: SDL makes and drops windows of its own while it starts
        return found

    def geometry(self, window):
        """(x, y, width, height) of window on the screen."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return (-origin.x, -origin.y, geometry.width, geometry.height)

    def shows(self, window, width, height, picture):
        """Whether window, if it still exists, is width x height and shows picture."""
        try:
            rect = self.geometry(window)
            return rect[2:] == (width, height) and self.screen_rgb(*rect) == picture
        except (XError, BadWindow):
            return False

    def screen_rgb(self, x, y, width, height):
        """What the screen shows there, rows top first of (r, g, b)."""
        image = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        return [[(data[4 * (row * width + col) + 2], data[4 * (row * width + col) + 1], data[4 * (row * width + col)])
                 for col in range(width)] for row in range(height)]

    def move_pointer(self, times, x, y, width, height):
        """Moves the pointer inside the rectangle, to a new place each time,
        and waits until the server has taken every move."""
        for i in range(times):
            xtest.fake_input(self.x, X.MotionNotify, x=x + i % width, y=y + (i // width) % height)
        self.x.sync()

    def ask_to_close(self, window):
        """What a window manager sends when the close button is pressed."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        message = xevent.ClientMessage(window=window, client_type=protocols,
                                       data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        self.x.sync()

    def press_key(self, window, keysym_name):
        """Gives window the keyboard focus and presses and releases the key
        that the server's keyboard mapping gives the keysym."""
        keycode = self.x.keysym_to_keycode(XK.string_to_keysym(keysym_name))
        assert keycode != 0, "no key for %s in the server's keyboard mapping" % keysym_name
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        xtest.fake_input(self.x, X.KeyPress, keycode)
        xtest.fake_input(self.x, X.KeyRelease, keycode)
        self.x.sync()

    def cover(self, x, y, width, height, pixel):
        """A window of the test's own, drawn by the server in one colour and
        placed over the rectangle without a window manager's say."""
        window = self.root.create_window(x, y, width, height, 0, self.x.screen().root_depth,
                                         background_pixel=pixel, override_redirect=True)
        window.map()
        self.x.sync()
        return window


def program_env(display=None, **extra):
    """The environment the program runs in: this one, the given display (or
    none), plus the libraries the sanitizer build preloads."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "BRINDLO_PROGRAM_PRELOAD"):
        env.pop(name, None)
    if display is not None:
        env["DISPLAY"] = display
    if os.environ.get("BRINDLO_PROGRAM_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["BRINDLO_PROGRAM_PRELOAD"]
    env.update(extra)
    return env


def expected_test_tga(width, height, pixels):
    """The round trip's output: the fixed header, then the rows bottom up,
    each pixel blue, green, red, alpha."""
    return tga(width, height, pixels, 0x08)


class Shown:
    """The program running on image_bytes in its own Xvfb (started with
    xvfb_args), its window found; a context manager that ends both.

    With picture (rows top first of (r, g, b)) the window is the one that
    shows it: SDL makes its native window again after each renderer it fails
    to start, so the first window found may be gone a moment later."""

    def __init__(self, program, image_bytes, width, height, xvfb_args=(), picture=None):
        self.folder = tempfile.TemporaryDirectory()
        self.xvfb = Xvfb(extra_args=xvfb_args)
        self.run = None
        try:
            with open(os.path.join(self.folder.name, "image2.tga"), "wb") as f:
                f.write(image_bytes)
            self.run = subprocess.Popen([program], cwd=self.folder.name, env=program_env(self.xvfb.display),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        preexec_fn=die_with_parent)

            def find():
                if self.run.poll() is not None:
                    raise AssertionError("the program ended with status %d before its window was found, "
                                         "printing %r" % (self.run.returncode, self.run.stdout.read()))
                windows = self.xvfb.find_window("Brindlo")
                if picture is None:
                    return windows
                return [window for window in windows if self.xvfb.shows(window, width, height, picture)]

            windows = wait_for("the window on " + self.xvfb.display, find)
            assert len(windows) == 1, "expected one window, found %d" % len(windows)
            self.window = windows[0]
            self.rect = self.xvfb.geometry(self.window)
            assert self.rect[2:] == (width, height), "window size %s, image %dx%d" % (self.rect[2:], width, height)
        except BaseException:
            self.close()
            raise

    def screen(self):
        return self.xvfb.screen_rgb(*self.rect)

    def wait_until_shown(self, expected_rgb, what="the image on screen", deadline=DEADLINE):
        last = []

        def matches():
            last[:] = [self.screen()]
            return last[0] == expected_rgb

        try:
            wait_for(what, matches, deadline)
        except AssertionError:
            got = last[0] if last else []
            wrong = [(x, y, got[y][x], want) for y, row in enumerate(expected_rgb) for x, want in enumerate(row)
                     if y >= len(got) or got[y][x] != want]
            raise AssertionError("%s: the screen differs at %d pixels, first (x, y, got, want): %s"
                                 % (what, len(wrong), wrong[:5]))

    def finish(self, deadline=DEADLINE):
        """Waits for the program's end: its exit status and what it printed."""
        output, _ = self.run.communicate(timeout=deadline)
        assert self.run.returncode == 0, "exit status %d" % self.run.returncode
        assert output == b"", "printed %r" % output
        assert os.path.exists(os.path.join(self.folder.name, "test.tga")), "no test.tga left on disk"

    def end_with_sigterm(self):
        """Asks the program to end as the system would (SDL turns SIGTERM into
        its quit event) and checks how it ended."""
        self.run.send_signal(signal.SIGTERM)
        self.finish()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        if self.run is not None and self.run.poll() is None:
            self.run.kill()
            self.run.wait()
        self.xvfb.stop()
        self.folder.cleanup()


def check_shown(program, width, height, expected_rgb, image_bytes):
    """Shows image_bytes and checks the window against expected_rgb, rows top first."""
    with Shown(program, image_bytes, width, height) as shown:
        assert shown.window.get_wm_name() == "Brindlo"
        shown.wait_until_shown(expected_rgb)
        assert shown.run.poll() is None, "the program ended before it was asked to"
        shown.end_with_sigterm()


def check_without_glx(program):
    """On an X server without GLX no accelerated renderer can start; SDL's
    software renderer shows the image exactly."""
    pixels = fixture()
    expected = rgb(pixels)
    with Shown(program, tga(7, 5, pixels, 0x28), 7, 5, xvfb_args=("-extension", "GLX"), picture=expected) as shown:
        assert "GLX" not in shown.xvfb.x.list_extensions(), "the server still offers GLX"
        assert shown.run.poll() is None, "the program ended before it was asked to"
        shown.end_with_sigterm()


# The keys that close the window, by case name: X keysym names.
CLOSING_KEYS = {"escape": "Escape", "q": "q"}


def check_closes(program, request):
    """A close request right behind a burst of pointer motion over the window
    ends the program within CLOSE_DEADLINE, with status 0 and no output. A
    key is pressed and released with the window focused."""
    pixels = fixture(200, 150)
    with Shown(program, tga(200, 150, pixels, 0x28), 200, 150) as shown:
        shown.wait_until_shown(rgb(pixels))
        shown.xvfb.move_pointer(POINTER_MOVES, *shown.rect)
        start = time.monotonic()
        if request == "window":
            shown.xvfb.ask_to_close(shown.window)
        elif request in CLOSING_KEYS:
            shown.xvfb.press_key(shown.window, CLOSING_KEYS[request])
        else:
            shown.run.send_signal({"sigterm": signal.SIGTERM, "sigint": signal.SIGINT}[request])
        try:
            shown.finish(deadline=CLOSE_DEADLINE)
        except subprocess.TimeoutExpired:
            raise AssertionError("still running %.0f s after the close request (%s) behind %d pointer moves"
                                 % (CLOSE_DEADLINE, request, POINTER_MOVES))
        print("%s: ended %.2f s after the request" % (request, time.monotonic() - start))


def check_covered(program):
    """Another window over part of the image, then over all of it, changes
    what the screen shows; once it is gone every pixel is the image's again."""
    pixels = fixture(40, 30)
    expected = rgb(pixels)
    with Shown(program, tga(40, 30, pixels, 0x28), 40, 30) as shown:
        shown.wait_until_shown(expected)
        x, y, width, height = shown.rect
        magenta = 0xFF00FF
        cover = shown.xvfb.cover(x + width // 2, y + height // 3, width, height, magenta)

        def partly_covered():
            screen = shown.screen()
            return screen if screen != expected else None

        part = wait_for("the cover over part of the window", partly_covered)
        assert part[0][0] == expected[0][0] and part[-1][-1] == (255, 0, 255), "partly covered screen %s" % part[:1]
        cover.configure(x=x - 5, y=y - 5, width=width + 10, height=height + 10)
        shown.xvfb.x.sync()
        wait_for("the cover over all of the window",
                 lambda: all(p == (255, 0, 255) for row in shown.screen() for p in row))
        cover.destroy()
        shown.xvfb.x.sync()
        # The program draws only when told, so only its answer to the
        # window's exposure can pass.
        shown.wait_until_shown(expected, "the image again after the cover went", deadline=3.0)
        shown.end_with_sigterm()


def check_screensaver(program):
    """The screen saver starts as usual while the image is shown (SDL would
    suspend it for as long as the program runs)."""
    pixels = fixture()
    with Shown(program, tga(7, 5, pixels, 0x28), 7, 5) as shown:
        shown.wait_until_shown(rgb(pixels))
        x = shown.xvfb.x
        x.set_screen_saver(timeout=1, interval=0, prefer_blank=X.PreferBlanking, allow_exposures=X.AllowExposures)
        x.sync()
        screen_saver_on = 1
        wait_for("the screen saver", lambda: shown.xvfb.root.screensaver_query_info().state == screen_saver_on)
        shown.end_with_sigterm()


def check_fails(program, image_bytes, pattern, display=True, **env):
    """Runs the program on image_bytes and expects exactly one line matching
    pattern, exit status 1 and test.tga written. Returns test.tga's bytes."""
    xvfb = Xvfb() if display else None
    try:
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "image2.tga"), "wb") as f:
                f.write(image_bytes)
            run = subprocess.run([program], cwd=folder, env=program_env(xvfb.display if xvfb else None, **env),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=DEADLINE,
                                 preexec_fn=die_with_parent)
            # The display comes after the round trip, so test.tga is written first.
            path = os.path.join(folder, "test.tga")
            written = open(path, "rb").read() if os.path.exists(path) else None
    finally:
        if xvfb is not None:
            xvfb.stop()
    output = run.stdout.decode()
    assert run.returncode == 1, "exit status %d, output %r" % (run.returncode, output)
    assert re.fullmatch(pattern + r"\n", output), "output %r, expected %s" % (output, pattern)
    assert written is not None, "no test.tga before the failure"
    return written


def check_no_display(program):
    """Without any display the program says so rather than run unseen; asked
    for the headless driver by name, it runs headless until told to stop."""
    pixels = fixture()
    image = tga(7, 5, pixels, 0x28)
    with tempfile.TemporaryDirectory() as runtime:
        written = check_fails(program, image, r"Error in CSDL::Init : No display is available[^\n]*", display=False,
                              XDG_RUNTIME_DIR=runtime)
    assert written == expected_test_tga(7, 5, pixels), "test.tga differs from the image"

    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "image2.tga"), "wb") as f:
            f.write(image)
        run = subprocess.Popen([program], cwd=folder, env=program_env(SDL_VIDEODRIVER="offscreen"),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        try:
            try:
                run.wait(timeout=2)
            except subprocess.TimeoutExpired:
                pass
            assert run.poll() is None, "with SDL_VIDEODRIVER=offscreen it ended with status %d, printing %r" % (
                run.returncode, run.stdout.read())
            run.send_signal(signal.SIGTERM)
            output, _ = run.communicate(timeout=DEADLINE)
            assert run.returncode == 0, "exit status %d after SIGTERM" % run.returncode
            assert output == b"", "printed %r" % output
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()


def main():
    program, sample, case = sys.argv[1:4]
    program = os.path.abspath(program)
    pixels = fixture()
    orientations = {"top_down": 0x28, "bottom_up": 0x08, "right_to_left": 0x38, "bottom_up_right_to_left": 0x18}
    if case in orientations:
        check_shown(program, 7, 5, rgb(pixels), tga(7, 5, pixels, orientations[case]))
    elif case == "sample":
        # Pillow is the oracle for the run-length coded sample.
        with Image.open(sample) as reference:
            expected = reference.convert("RGB")
            rows = [[expected.getpixel((x, y)) for x in range(expected.width)] for y in range(expected.height)]
        with open(sample, "rb") as f:
            check_shown(program, expected.width, expected.height, rows, f.read())
    elif case == "without_glx":
        check_without_glx(program)
    elif case in ("close_window", "close_sigterm", "close_sigint", "close_escape", "close_q"):
        check_closes(program, case[len("close_"):])
    elif case == "covered":
        check_covered(program)
    elif case == "screensaver":
        check_screensaver(program)
    elif case == "no_display":
        check_no_display(program)
    elif case == "unknown_video_driver":
        check_fails(program, tga(7, 5, pixels, 0x28), r"Error in CSDL::Init : .+", SDL_VIDEODRIVER="nonsense")
    elif case == "zero_width":
        check_fails(program, tga(0, 3, [[], [], []], 0x28), r"Error in CSDL::CreateTexture : .+")
    elif case == "wider_than_largest_texture":
        wide = [[(1, 2, 3, 255)] * 16385]
        check_fails(program, tga(16385, 1, wide, 0x28), r"Error in CSDL::CreateWindow : .+")
    else:
        raise SystemExit("unknown case " + case)


if __name__ == "__main__":
    main()
