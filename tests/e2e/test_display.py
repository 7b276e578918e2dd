"""Runs the real program in a real X server (Xvfb), and on a real Wayland
compositor (weston, shown in an Xvfb), and checks what it shows.

    /usr/bin/python3 -m pytest tests/e2e/test_display.py --program build/brindlo [-k CASE]

Each case starts its own Xvfb on a free display and runs the program in a
fresh directory holding the case's "image2.tga", and looks through one X
connection (tools/xharness.py): it finds the window, reads the screen, moves
the pointer and asks the window to close.

Xvfb's OpenGL is llvmpipe, so the program draws with SDL's software renderer
there (Mesa's GLX is never loaded) unless SDL_RENDER_DRIVER names another; the
cases marked opengl force SDL's GL renderer on llvmpipe. The cases check the
window (title, exact size, every pixel's colour on the screen) on either
renderer, the same picture on a server without GLX, that a close request
(the close button, SIGTERM, SIGINT, Escape or q) ends the program at once
even behind a burst of pointer motion, that nothing draws on an idle window
(the server's DAMAGE reports), that the window shows the image again after
another window has covered it, that the
screen saver still starts, the one line and exit status 1 of a failure the
real SDL produces, and the refusal to run without a display. On Wayland
(weston's X11 backend and pixman renderer in the case's Xvfb, the program
given WAYLAND_DISPLAY and no DISPLAY) they check the picture, that the window
has a title bar, each way to close it and a killed compositor. "test.tga" is
written before the display starts and stays on disk in every case. Every
wait has a deadline, and Xvfb, weston and the program are always ended.
"""
import contextlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import pytest
from PIL import Image
from Xlib import X

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools"))
from xharness import (ALPHA_BITS, DEADLINE, RIGHT_TO_LEFT, TOP_DOWN, DeadDisplay, Weston, Xvfb,  # noqa: E402
                      running, tga, uses_glx, wait_for, write_image)

SAMPLE = os.path.join(ROOT, "samples", "image2.tga")
CLOSE_DEADLINE = 10.0  # from a close request to the program's exit
POINTER_MOVES = 1000
# Xvfb's OpenGL is llvmpipe, so the program draws with SDL's software
# renderer unless the user names another: the environment of each renderer.
RENDERERS = {"software": {}, "opengl": {"SDL_RENDER_DRIVER": "opengl"}}


def fixture(width=7, height=5):
    """Distinct colours, and alpha 255, 128 and 0 spread over the image: a
    static ARGB8888 texture is copied without blending, so alpha must not
    change what is shown."""
    return [[((10 + 35 * x) % 256, (20 + 45 * y) % 256, (60 * x + 25 * y) % 256, (255, 128, 0)[(x + y) % 3])
             for x in range(width)] for y in range(height)]


def rgb(rows):
    return [[pixel[:3] for pixel in row] for row in rows]


def expected_test_tga(width, height, pixels):
    """The round trip's output: the fixed header, then the rows bottom up,
    each pixel blue, green, red, alpha."""
    return tga(width, height, pixels, ALPHA_BITS)


class Shown:
    """The program running on image_bytes in its own Xvfb (started with
    xvfb_args), its window found; a context manager that ends both.

    With picture (rows top first of (r, g, b)) the window is the one that
    shows it: SDL may make its window anew while it starts."""

    def __init__(self, program, image_bytes, width, height, xvfb_args=(), picture=None, renderer="software"):
        self.stack = contextlib.ExitStack()
        try:
            self.folder = self.stack.enter_context(tempfile.TemporaryDirectory())
            self.xvfb = self.stack.enter_context(Xvfb(args=xvfb_args))
            write_image(self.folder, image_bytes)
            self.renderer = renderer
            self.run = self.stack.enter_context(running(program, self.folder, self.xvfb.display,
                                                        **RENDERERS[renderer]))

            def shows(rect):
                return picture is None or (rect[2:] == (width, height) and self.xvfb.screen_rgb(*rect) == picture)

            windows = self.xvfb.wait_for_window("Brindlo", self.run, shows)
            assert len(windows) == 1, "expected one window, found %d" % len(windows)
            self.window = windows[0]
            self.rect = self.xvfb.geometry(self.window)
            assert self.rect[2:] == (width, height), "window size %s, image %dx%d" % (self.rect[2:], width, height)
        except BaseException:
            self.stack.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stack.close()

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

    def check_renderer(self):
        """The program draws with the renderer it was meant to: OpenGL only
        where it was forced."""
        gl = uses_glx(self.run.pid)
        assert gl == (self.renderer == "opengl"), \
            "GLX %s with the %s renderer" % ("loaded" if gl else "not loaded", self.renderer)

    def finish(self, deadline=DEADLINE):
        """Waits for the program's end: its exit status and what it printed."""
        output, _ = self.run.communicate(timeout=deadline)
        assert self.run.returncode == 0, "exit status %d" % self.run.returncode
        assert output == b"", "printed %r" % output
        assert os.path.exists(os.path.join(self.folder, "test.tga")), "no test.tga left on disk"

    def end_with_sigterm(self):
        """Asks the program to end as the system would (SDL turns SIGTERM into
        its quit event) and checks how it ended."""
        self.run.send_signal(signal.SIGTERM)
        self.finish()


def check_shown(program, width, height, expected_rgb, image_bytes, renderer="software"):
    """Shows image_bytes and checks the window against expected_rgb, rows top
    first, and that the renderer is the one meant."""
    with Shown(program, image_bytes, width, height, picture=expected_rgb, renderer=renderer) as shown:
        assert shown.window.get_wm_name() == "Brindlo"
        shown.wait_until_shown(expected_rgb)
        shown.check_renderer()
        assert shown.run.poll() is None, "the program ended before it was asked to"
        shown.end_with_sigterm()


@pytest.mark.parametrize("descriptor", [TOP_DOWN, 0, TOP_DOWN | RIGHT_TO_LEFT, RIGHT_TO_LEFT],
                         ids=["top_down", "bottom_up", "right_to_left", "bottom_up_right_to_left"])
def test_orientation(program, descriptor):
    pixels = fixture()
    check_shown(program, 7, 5, rgb(pixels), tga(7, 5, pixels, descriptor | ALPHA_BITS))


@pytest.mark.parametrize("renderer", list(RENDERERS))
def test_sample(program, renderer):
    """Pillow is the oracle for the run-length coded sample, on either
    renderer."""
    with Image.open(SAMPLE) as reference:
        expected = reference.convert("RGB")
        rows = [[expected.getpixel((x, y)) for x in range(expected.width)] for y in range(expected.height)]
    with open(SAMPLE, "rb") as f:
        check_shown(program, expected.width, expected.height, rows, f.read(), renderer)


def test_without_glx(program):
    """On an X server without GLX no accelerated renderer can start; SDL's
    software renderer shows the image exactly."""
    pixels = fixture()
    expected = rgb(pixels)
    with Shown(program, tga(7, 5, pixels), 7, 5, xvfb_args=("-extension", "GLX"), picture=expected) as shown:
        assert "GLX" not in shown.xvfb.x.list_extensions(), "the server still offers GLX"
        shown.check_renderer()
        assert shown.run.poll() is None, "the program ended before it was asked to"
        shown.end_with_sigterm()


# The keys that close the window: X keysym names.
CLOSING_KEYS = {"escape": "Escape", "q": "q"}


# How the window is asked to close, and the renderer it is drawn with.
CLOSES = {"window": ("window", "software"), "sigterm": ("sigterm", "software"),
          "sigint": ("sigint", "software"), "escape": ("escape", "software"), "q": ("q", "software"),
          "escape_opengl": ("escape", "opengl")}


@pytest.mark.parametrize("case", list(CLOSES))
def test_close(program, case):
    """A close request right behind a burst of pointer motion over the window
    ends the program within CLOSE_DEADLINE, with status 0 and no output. A
    key is pressed and released with the window focused."""
    how, renderer = CLOSES[case]
    pixels = fixture(200, 150)
    with Shown(program, tga(200, 150, pixels), 200, 150, picture=rgb(pixels), renderer=renderer) as shown:
        shown.wait_until_shown(rgb(pixels))
        shown.check_renderer()
        shown.xvfb.move_pointer(POINTER_MOVES, *shown.rect)
        start = time.monotonic()
        if how == "window":
            shown.xvfb.ask_to_close(shown.window)
        elif how in CLOSING_KEYS:
            shown.xvfb.press_key(shown.window, CLOSING_KEYS[how])
        else:
            shown.run.send_signal({"sigterm": signal.SIGTERM, "sigint": signal.SIGINT}[how])
        try:
            shown.finish(deadline=CLOSE_DEADLINE)
        except subprocess.TimeoutExpired:
            raise AssertionError("still running %.0f s after the close request (%s) behind %d pointer moves"
                                 % (CLOSE_DEADLINE, how, POINTER_MOVES))
        print("%s: ended %.2f s after the request" % (how, time.monotonic() - start))


def test_covered(program):
    """Another window over part of the image, then over all of it, changes
    what the screen shows; once it is gone every pixel is the image's again."""
    pixels = fixture(40, 30)
    expected = rgb(pixels)
    with Shown(program, tga(40, 30, pixels), 40, 30) as shown:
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


SETTLE = 1.0  # seconds for the window's first events to be answered
IDLE_WATCH = 2.0  # seconds of watching the window left alone


@pytest.mark.parametrize("renderer", list(RENDERERS))
def test_idle(program, renderer):
    """Once the picture is up and the window's first events are answered,
    nothing draws on the window while nothing happens to it."""
    pixels = fixture(40, 30)
    with Shown(program, tga(40, 30, pixels), 40, 30, picture=rgb(pixels), renderer=renderer) as shown:
        shown.wait_until_shown(rgb(pixels))
        shown.check_renderer()
        time.sleep(SETTLE)
        drawn = shown.xvfb.drawings(shown.window, IDLE_WATCH)
        assert drawn == 0, "drawn on %d times in %.0f s of nothing happening" % (drawn, IDLE_WATCH)
        shown.end_with_sigterm()


def test_screensaver(program):
    """The screen saver starts as usual while the image is shown (SDL would
    suspend it for as long as the program runs)."""
    pixels = fixture()
    with Shown(program, tga(7, 5, pixels), 7, 5) as shown:
        shown.wait_until_shown(rgb(pixels))
        x = shown.xvfb.x
        x.set_screen_saver(timeout=1, interval=0, prefer_blank=X.PreferBlanking, allow_exposures=X.AllowExposures)
        x.sync()
        screen_saver_on = 1
        wait_for("the screen saver", lambda: shown.xvfb.root.screensaver_query_info().state == screen_saver_on)
        shown.end_with_sigterm()


def check_fails(program, image_bytes, pattern, display=True, **env):
    """Runs the program on image_bytes and expects exactly one line matching
    pattern, nothing on stderr, exit status 1 and test.tga written. display:
    True for an Xvfb of its own, else the DISPLAY to give (None: none).
    Returns test.tga's bytes."""
    with tempfile.TemporaryDirectory() as folder:
        write_image(folder, image_bytes)
        if display is True:
            with Xvfb() as xvfb, running(program, folder, xvfb.display, stderr=subprocess.PIPE, **env) as run:
                output, errors = run.communicate(timeout=DEADLINE)
        else:
            with running(program, folder, display or None, stderr=subprocess.PIPE, **env) as run:
                output, errors = run.communicate(timeout=DEADLINE)
        # The display comes after the round trip, so test.tga is written first.
        path = os.path.join(folder, "test.tga")
        written = open(path, "rb").read() if os.path.exists(path) else None
    output = output.decode()
    assert run.returncode == 1, "exit status %d, output %r" % (run.returncode, output)
    assert re.fullmatch(pattern + r"\n", output), "output %r, expected %s" % (output, pattern)
    assert written is not None, "no test.tga before the failure"
    assert errors == b"", "stderr: %r" % errors
    return written


def test_no_display(program):
    """Without any display, and with DISPLAY naming an X server that is not
    there, the program says so rather than run unseen, with nothing on stderr
    even where XDG_RUNTIME_DIR is unset (libwayland would complain of that if
    asked to connect); asked for the headless driver by name, it runs
    headless until told to stop."""
    pixels = fixture()
    image = tga(7, 5, pixels)
    with DeadDisplay() as gone:
        for display in (None, gone.display):
            written = check_fails(program, image, r"Error in CSDL::Init : No display is available[^\n]*",
                                  display=display, XDG_RUNTIME_DIR=None)
            assert written == expected_test_tga(7, 5, pixels), "test.tga differs from the image"

    with tempfile.TemporaryDirectory() as folder:
        write_image(folder, image)
        with running(program, folder, SDL_VIDEODRIVER="offscreen") as run:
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


# Failures that the real SDL produces: the image, the line's pattern and the
# environment.
FAILURES = {
    "unknown_video_driver": (tga(7, 5, fixture()), r"Error in CSDL::Init : .+", {"SDL_VIDEODRIVER": "nonsense"}),
    "zero_width": (tga(0, 3, [[], [], []]), r"Error in CSDL::CreateTexture : .+", {}),
    "wider_than_largest_texture": (tga(16385, 1, [[(1, 2, 3, 255)] * 16385]), r"Error in CSDL::CreateWindow : .+",
                                   {}),
}


@pytest.mark.parametrize("case", list(FAILURES))
def test_sdl_failure(program, case):
    image, pattern, env = FAILURES[case]
    check_fails(program, image, pattern, **env)


# Wayland: the image's alpha and how the program is asked to end.
WAYLAND = {
    "escape": ("mixed", "Escape"),
    "q_alpha_zero": ("zero", "q"),
    "close_button": ("mixed", "close_button"),
    "compositor_killed": ("mixed", "kill_compositor"),
}
KEY_DEADLINE = 1.0  # from a closing key to the exit
TITLE_BAR_ROWS = 20  # rows above the picture that must be decoration
CLOSE_BUTTON = (16, 12)  # from the picture's top-right corner: left and up
POINTER_CORNER = 32  # rows and columns at the output's bottom and right that weston's pointer may cover


@pytest.mark.parametrize("case", list(WAYLAND))
def test_wayland(program, case):
    """On native Wayland the picture is on the output pixel for pixel (alpha,
    even 0 everywhere, changes nothing), the rows above it are a title bar
    (libdecor's, not weston's background), stderr stays empty, and a closing
    key ends the program with 0 within KEY_DEADLINE, the title bar's close
    button with 0, a killed compositor with one line and status 1."""
    alpha, how = WAYLAND[case]
    width, height = 200, 120
    pixels = fixture(width, height)
    if alpha == "zero":
        pixels = [[pixel[:3] + (0,) for pixel in row] for row in pixels]
    with tempfile.TemporaryDirectory() as folder, Xvfb() as xvfb, Weston(xvfb) as weston:
        write_image(folder, tga(width, height, pixels))
        with running(program, folder, stderr=subprocess.PIPE, **weston.client_env) as run:
            weston.wait_for_picture(rgb(pixels), run)
            seen = []

            def decorated():
                # The decoration may come a frame after the picture.
                seen[:] = [weston.find_picture(rgb(pixels))]
                x, y = seen[0]
                title_bar = xvfb.screen_rgb(x, y - TITLE_BAR_ROWS, width, TITLE_BAR_ROWS)
                seen.append([(col, row) for row, line in enumerate(title_bar) for col, p in enumerate(line)
                             if p == Weston.BACKGROUND])
                return not seen[1]

            try:
                wait_for("a title bar above the picture", decorated, deadline=5.0)
            except AssertionError:
                raise AssertionError("weston's background shows above the picture at %s" % seen[1][:5])
            x, y = seen[0]
            start = time.monotonic()
            if how == "close_button":
                weston.click(x + width - CLOSE_BUTTON[0], y - CLOSE_BUTTON[1])
            elif how == "kill_compositor":
                weston.kill()
            else:
                weston.press_key(how)
            try:
                output, errors = run.communicate(timeout=KEY_DEADLINE if how in ("Escape", "q") else CLOSE_DEADLINE)
            except subprocess.TimeoutExpired:
                raise AssertionError("still running %.1f s after %s" % (time.monotonic() - start, how))
            print("%s: ended %.2f s after it" % (how, time.monotonic() - start))
        assert errors == b"", "stderr: %r" % errors
        if how == "kill_compositor":
            assert run.returncode == 1, "exit status %d, output %r" % (run.returncode, output)
            assert re.fullmatch(rb"Error in CSDL::PollEvent : The display was lost: [^\n]+\n", output), \
                "output %r" % output
        else:
            assert run.returncode == 0, "exit status %d, output %r" % (run.returncode, output)
            assert output == b"", "printed %r" % output
        assert os.path.exists(os.path.join(folder, "test.tga")), "no test.tga left on disk"


# Windows on a small weston output: (width, height, whether libdecor draws a
# frame around it).
FRAMES = {
    "fits": (200, 120, True),
    "larger_than_output": (400, 300, False),
}


@pytest.mark.parametrize("case", list(FRAMES))
def test_wayland_frame(program, case):
    """A window that fits on weston's output has libdecor's frame (made of
    subsurfaces: the program's Wayland trace shows them requested); one larger
    than the output goes without, its frame would lie past the output's edge
    anyway. Either way the output shows the image's top-left corner pixel for
    pixel (weston's pointer waits in the output's bottom-right corner, which is
    left out) and Escape ends the program."""
    width, height, framed = FRAMES[case]
    pixels = fixture(width, height)
    with tempfile.TemporaryDirectory() as folder, Xvfb() as xvfb, Weston(xvfb, "320x240") as weston:
        write_image(folder, tga(width, height, pixels))
        corner = [row[:weston.width - POINTER_CORNER] for row in rgb(pixels)[:weston.height - POINTER_CORNER]]
        with running(program, folder, stderr=subprocess.PIPE, WAYLAND_DEBUG="client",
                     **weston.client_env) as run:
            weston.wait_for_picture(corner, run)
            weston.press_key("Escape")
            try:
                output, trace = run.communicate(timeout=KEY_DEADLINE)
            except subprocess.TimeoutExpired:
                raise AssertionError("still running %.1f s after Escape" % KEY_DEADLINE)
        errors = b"\n".join(line for line in trace.splitlines() if not line.startswith(b"["))
        assert (run.returncode, output, errors) == (0, b"", b"")
        assert (b".get_subsurface(" in trace) == framed, "libdecor's frame %s" % ("missing" if framed else "made")
