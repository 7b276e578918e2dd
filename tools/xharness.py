#!/usr/bin/python3
"""Runs the program under X: the TGA files it reads, an Xvfb of its own and
one X connection to look at what it shows and to act as a user would.

    with Xvfb(size="640x480", args=("-extension", "GLX")) as xvfb:
        with running(program, folder, xvfb.display) as run:
            window = xvfb.wait_for_window("Brindlo", run)[0]
            xvfb.ask_to_close(window)

And on Wayland: a weston compositor shown in that Xvfb through weston's X11
backend, its output an X window whose pixels the same connection reads.

    with Xvfb() as xvfb, Weston(xvfb) as weston:
        with running(program, folder, **weston.client_env) as run:
            x, y = weston.wait_for_picture(picture, run)

Each Xvfb takes a free display (-displayfd: the server writes the number it
chose) and keeps it until stopped; the test's one connection is opened before
the program starts and kept for the server's whole life (a new X client for
every look would itself make the server refuse connections now and then, the
program's own among them). Every child is ended with this process, even when
it is killed.

As a command it starts an Xvfb for shell scripts:

    tools/xharness.py [--screen WxH[xDEPTH]] [SERVER_ARGUMENT...]
    tools/xharness.py [--screen WxH[xDEPTH]] [SERVER_ARGUMENT...] -- COMMAND...

The first prints the display (":N") and keeps the server until killed; the
second runs COMMAND with DISPLAY set to it and exits with its status.
"""
import contextlib
import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK
from Xlib import display as xdisplay
from Xlib.error import BadWindow, XError
from Xlib.ext import damage, xtest
from Xlib.protocol import event as xevent

DEADLINE = 30.0  # seconds for any one wait; generous for the sanitizer build

# Image types of the headers written here.
TRUE_COLOUR = 2
TOP_DOWN = 0x20  # descriptor bit 5: rows stored top first
RIGHT_TO_LEFT = 0x10  # descriptor bit 4: each row stored right to left
ALPHA_BITS = 0x08  # descriptor bits 0-3: 8 alpha bits a pixel


def tga_header(width, height, image_type=TRUE_COLOUR, depth=32, descriptor=TOP_DOWN | ALPHA_BITS,
               map_length=0, map_entry=0):
    """The 18-byte TGA header: no image ID, a colour map (type 1) of
    map_length entries of map_entry bits from index 0 when map_length is not
    0, origin 0, 0."""
    return struct.pack("<BBBHHBHHHHBB", 0, 1 if map_length else 0, image_type, 0, map_length, map_entry,
                       0, 0, width, height, depth, descriptor)


def tga(width, height, pixels, descriptor=TOP_DOWN | ALPHA_BITS):
    """An uncompressed 32-bit TGA. pixels: rows top first of (r, g, b, a),
    stored in the order the descriptor gives."""
    rows = list(pixels)
    if not descriptor & TOP_DOWN:
        rows.reverse()
    if descriptor & RIGHT_TO_LEFT:
        rows = [list(reversed(row)) for row in rows]
    data = bytearray(tga_header(width, height, descriptor=descriptor))
    for row in rows:
        for r, g, b, a in row:
            data += bytes((b, g, r, a))
    return bytes(data)


def write_image(folder, data):
    """Puts data in folder as the program's input, image2.tga."""
    with open(os.path.join(folder, "image2.tga"), "wb") as f:
        f.write(data)


def uses_glx(pid):
    """Whether the process has loaded Mesa's GLX, which SDL's GL renderer on
    X11 draws through (its software renderer never loads it). Mesa's DRI
    driver and EGL library are no sign: the sanitizer build preloads them."""
    with open("/proc/%d/maps" % pid) as f:
        return "libGLX_mesa.so" in f.read()


def die_with_parent():
    """Run in each child before exec: if this process is killed (a CTest
    timeout), the kernel ends the child too."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def wait_for(what, probe, deadline=DEADLINE):
    """probe()'s first true result, tried every 50 ms until the deadline."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        result = probe()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def program_env(display=None, **extra):
    """The environment the program runs in: this one, the given display (or
    none), plus the libraries the sanitizer build preloads
    (BRINDLO_PROGRAM_PRELOAD), with extra's variables set (None: unset)."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "BRINDLO_PROGRAM_PRELOAD"):
        env.pop(name, None)
    if display is not None:
        env["DISPLAY"] = display
    if os.environ.get("BRINDLO_PROGRAM_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["BRINDLO_PROGRAM_PRELOAD"]
    for name, value in extra.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def start(program, folder, display=None, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **env):
    """The program started in folder on display with program_env(**env)."""
    return subprocess.Popen([program], cwd=folder, env=program_env(display, **env), stdout=stdout,
                            stderr=stderr, preexec_fn=die_with_parent)


def end(process):
    """Kills process unless it has ended."""
    if process is not None and process.poll() is None:
        process.kill()
        process.wait()


@contextlib.contextmanager
def running(program, folder, display=None, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **env):
    """start() as a context manager that kills the program if it still runs."""
    process = start(program, folder, display, stdout, stderr, **env)
    try:
        yield process
    finally:
        end(process)


class Xvfb:
    """An Xvfb on a free display with one screen of size ("WxH") at depth
    bits, and the one connection to it (self.x); a context manager that stops
    it. args go to the server as they are, such as ("-extension", "GLX") or
    ("-fbdir", folder); ("-listen", "tcp") overrides the default "-nolisten
    tcp". With auth (an Xauthority file) the server takes only clients with
    its cookie, and this process's own connections use it."""

    def __init__(self, size="1280x1024", depth=24, args=(), auth=None):
        self.x = None
        self.auth = auth
        if auth is not None:
            args = ("-auth", auth) + tuple(args)
            os.environ["XAUTHORITY"] = auth
        read_end, write_end = os.pipe()
        # -noreset: without it the server resets whenever its last client leaves.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%sx%d" % (size, depth), "-nolisten", "tcp",
             "-noreset", *args],
            pass_fds=(write_end,), preexec_fn=die_with_parent, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            self.number = self._announced(read_end)
        finally:
            os.close(read_end)
        self.display = ":%d" % self.number
        try:
            self.x = xdisplay.Display(self.display)
        except BaseException:
            self.stop()
            raise
        self.root = self.x.screen().root

    def _announced(self, read_end):
        number = b""
        end = time.monotonic() + DEADLINE
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                self.stop()
                raise RuntimeError("Xvfb did not start")
            number += chunk
        return int(number)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()

    def stop(self):
        if self.x is not None:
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
        """The mapped top-level windows titled name, bottom first."""
        found = []
        for window in self.root.query_tree().children:
            try:
                if window.get_attributes().map_state == X.IsViewable and window.get_wm_name() == name:
                    found.append(window)
            except (XError, BadWindow):
                pass  # gone since the query: SDL makes and drops windows of its own while it starts
        return found

    def wait_for_window(self, name, process, shows=None, deadline=DEADLINE):
        """The windows titled name, once there is one, looked up again and
        again (SDL makes its native window anew after each renderer it fails
        to start, so the first window found may be gone a moment later). With
        shows, only windows whose (x, y, width, height) it accepts count.
        Fails if process (the program) ends first."""
        def find():
            if process.poll() is not None:
                output = process.stdout.read() if process.stdout else b""
                raise AssertionError("the program ended with status %d before its window was found, printing %r"
                                     % (process.returncode, output))
            windows = self.find_window(name)
            if shows is None:
                return windows
            return [window for window in windows if self._shows(window, shows)]

        return wait_for("the window on " + self.display, find, deadline)

    def _shows(self, window, shows):
        try:
            return shows(self.geometry(window))
        except (XError, BadWindow):
            return False  # gone since the look-up

    def geometry(self, window):
        """(x, y, width, height) of window on the screen."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return (-origin.x, -origin.y, geometry.width, geometry.height)

    def screen_bytes(self, x, y, width, height):
        """What the screen shows there, as packed r, g, b bytes, rows top
        first (the server's pixels are b, g, r, unused)."""
        data = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        rgb = bytearray(3 * width * height)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return rgb

    def screen_rgb(self, x, y, width, height):
        """What the screen shows there, rows top first of (r, g, b)."""
        rgb = self.screen_bytes(x, y, width, height)
        return [[tuple(rgb[3 * (row * width + col):3 * (row * width + col) + 3]) for col in range(width)]
                for row in range(height)]

    def drawings(self, window, seconds):
        """How many times anything drew on window during the next seconds,
        as the server's DAMAGE extension reports it: 0 for a window that
        nothing draws on."""
        self.x.damage_query_version()
        # python-xlib gives each connection its own copy of the event class,
        # so the event is known by its code.
        notify = self.x.query_extension("DAMAGE").first_event + damage.DamageNotifyCode
        report = window.damage_create(damage.DamageReportRawRectangles)
        self.x.sync()
        # The server reports the window's whole area once as the object is
        # made; that report is in by the end of the sync.
        while self.x.pending_events():
            self.x.next_event()
        count = 0
        end = time.monotonic() + seconds
        while True:
            while self.x.pending_events():
                count += self.x.next_event().type == notify
            left = end - time.monotonic()
            if left <= 0:
                break
            select.select([self.x.fileno()], [], [], left)
        self.x.damage_destroy(report)
        self.x.sync()
        return count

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
        """Gives window the keyboard focus (None: leaves it where it is) and
        presses and releases the key that the server's keyboard mapping gives
        the keysym."""
        keycode = self.x.keysym_to_keycode(XK.string_to_keysym(keysym_name))
        assert keycode != 0, "no key for %s in the server's keyboard mapping" % keysym_name
        if window is not None:
            window.set_input_focus(X.RevertToParent, X.CurrentTime)
        xtest.fake_input(self.x, X.KeyPress, keycode)
        xtest.fake_input(self.x, X.KeyRelease, keycode)
        self.x.sync()

    def cover(self, x, y, width, height, pixel):
        """A window of this process, drawn by the server in one colour and
        placed over the rectangle without a window manager's say."""
        window = self.root.create_window(x, y, width, height, 0, self.x.screen().root_depth,
                                         background_pixel=pixel, override_redirect=True)
        window.map()
        self.x.sync()
        return window


class DeadDisplay:
    """A display name that no X server answers while this is held (a context
    manager that lets it go). X servers, Xvfb -displayfd among them, take a
    display number by linking its lock file /tmp/.X<n>-lock into place and
    skip a number whose lock names a live process: this one names ours, so no
    server started meanwhile (by a test running beside this one) can take the
    number, and no socket for it exists. A server that is stopped instead
    frees its number for the next Xvfb at once."""

    def __init__(self):
        self.lock = None
        for number in range(4000, 5000):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            lock = "/tmp/.X%d-lock" % number
            # Written whole before it takes the lock's name, as the servers
            # do: a server that reads a short lock file deletes it.
            with tempfile.NamedTemporaryFile("w", dir="/tmp", prefix=".brindlo-lock-", delete=False) as f:
                f.write("%10d\n" % os.getpid())
            try:
                os.link(f.name, lock)
            except FileExistsError:
                continue
            finally:
                os.unlink(f.name)
            self.lock, self.display = lock, ":%d" % number
            return
        raise RuntimeError("no free X display number from 4000 to 4999")

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        os.unlink(self.lock)


class Weston:
    """A weston compositor on xvfb (an Xvfb with a larger screen): its X11
    backend with the pixman renderer, one output of size ("WxH") in an X
    window at the top left of the screen (so output and screen coordinates
    are the same), the desktop shell with no panel over a background of one
    colour (BACKGROUND), and a runtime folder of its own (CI may have no
    XDG_RUNTIME_DIR); a context manager that stops it. client_env holds the
    variables a Wayland client needs to reach it and no others."""

    BACKGROUND = (0x20, 0x40, 0x60)
    SOCKET = "wayland-brindlo"

    def __init__(self, xvfb, size="800x600"):
        self.xvfb = xvfb
        self.width, self.height = (int(n) for n in size.split("x"))
        self.runtime = tempfile.mkdtemp(prefix="weston-")  # mode 0700, as libwayland wants
        self.process = None
        try:
            config = os.path.join(self.runtime, "weston.ini")
            with open(config, "w") as f:
                f.write("[core]\nidle-time=0\n[shell]\npanel-position=none\nbackground-color=0xff%02x%02x%02x\n"
                        % self.BACKGROUND)
            env = {name: value for name, value in os.environ.items()
                   if name not in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
            env.update(DISPLAY=xvfb.display, XDG_RUNTIME_DIR=self.runtime)
            self.log = open(os.path.join(self.runtime, "weston.log"), "w+b")
            self.process = subprocess.Popen(
                ["weston", "--backend=x11-backend.so", "--use-pixman", "--width=%d" % self.width,
                 "--height=%d" % self.height, "--socket=" + self.SOCKET, "--config=" + config],
                env=env, stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
            self.client_env = {"WAYLAND_DISPLAY": self.SOCKET, "XDG_RUNTIME_DIR": self.runtime}
            self.output = wait_for("weston's output window", self._output_window)
            # Weston draws its own pointer, over one of the corners at most
            # (it starts at the top left); moved to the bottom-right one it
            # hides nothing that is looked at.
            self.move_pointer(self.width - 1, self.height - 1)
            # The keyboard goes to weston from the start: a key pressed right
            # after a change of focus may reach weston as held at the change,
            # not as pressed.
            self.output.set_input_focus(X.RevertToParent, X.CurrentTime)
            xvfb.x.sync()
            # Ready once its output shows the shell's background: the socket
            # takes clients before the shell has placed anything.
            corners = ((0, 0), (self.width - 1, 0), (0, self.height - 1), (self.width - 1, self.height - 1))
            wait_for("weston's background", lambda: sum(
                xvfb.screen_rgb(x, y, 1, 1)[0][0] == self.BACKGROUND for x, y in corners) >= 3)
        except AssertionError as error:
            raise AssertionError("%s; weston's log:\n%s" % (error, self.stop())) from None
        except BaseException:
            self.stop()
            raise

    def _output_window(self):
        if self.process.poll() is not None:
            raise AssertionError("weston ended with status %d" % self.process.returncode)
        # The one X client on the server: its window of the output's size.
        for window in self.xvfb.root.query_tree().children:
            try:
                if window.get_attributes().map_state == X.IsViewable and \
                        self.xvfb.geometry(window) == (0, 0, self.width, self.height):
                    return window
            except (XError, BadWindow):
                pass
        return None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()

    def kill(self):
        """Ends the compositor at once, as a crash would."""
        self.process.kill()
        self.process.wait()

    def stop(self):
        """Ends weston and removes its folder; returns what it logged."""
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self.kill()
        logged = ""
        if getattr(self, "log", None) is not None and not self.log.closed:
            self.log.seek(0)
            logged = self.log.read().decode(errors="replace")
            self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
        return logged

    def find_picture(self, picture):
        """(x, y) of the top-left corner of picture (rows top first of (r, g,
        b)) where the output shows all of it, or None."""
        screen = self.xvfb.screen_bytes(0, 0, self.width, self.height)
        rows = [bytes(channel for pixel in row for channel in pixel) for row in picture]
        line = 3 * self.width
        at = screen.find(rows[0])
        while at >= 0:
            x, y = at % line, at // line
            if x % 3 == 0 and x + len(rows[0]) <= line and y + len(rows) <= self.height and all(
                    screen[(y + i) * line + x:(y + i) * line + x + len(row)] == row for i, row in enumerate(rows)):
                return x // 3, y
            at = screen.find(rows[0], at + 1)
        return None

    def wait_for_picture(self, picture, process, deadline=DEADLINE):
        """(x, y) of picture on the output, once it is all there. Fails if
        process (the program) ends first."""
        def find():
            if process.poll() is not None:
                output = process.stdout.read() if process.stdout else b""
                raise AssertionError("the program ended with status %d before its picture was seen, printing %r"
                                     % (process.returncode, output))
            return self.find_picture(picture)

        return wait_for("the picture on weston's output", find, deadline)

    def move_pointer(self, x, y):
        """Moves the pointer there (on the output, whose coordinates are the
        screen's) and waits a moment for weston to follow."""
        # In from outside the output: weston may have missed where the
        # pointer was before it looked, and takes it up again on the entry.
        for place in ((self.width + 10, self.height + 10), (x, y)):
            xtest.fake_input(self.xvfb.x, X.MotionNotify, x=place[0], y=place[1])
            self.xvfb.x.sync()
            time.sleep(0.05)

    def click(self, x, y):
        """Moves the pointer there and clicks the left button, as a user
        would."""
        self.move_pointer(x, y)
        time.sleep(0.05)  # weston sees the pointer enter the surface before the button
        xtest.fake_input(self.xvfb.x, X.ButtonPress, 1)
        xtest.fake_input(self.xvfb.x, X.ButtonRelease, 1)
        self.xvfb.x.sync()

    def press_key(self, keysym_name):
        """Presses and releases the key; weston gives it to the surface it has
        focused."""
        self.xvfb.press_key(None, keysym_name)


def main(argv):
    size, depth = "1280x1024", 24
    if argv[:1] == ["--screen"]:
        screen, argv = argv[1].split("x"), argv[2:]
        size = "x".join(screen[:2])
        depth = int(screen[2]) if len(screen) > 2 else depth
    command = []
    if "--" in argv:
        at = argv.index("--")
        argv, command = argv[:at], argv[at + 1:]
    # SIGTERM and SIGINT end the server through stop(), as a normal exit.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda received, _: sys.exit(128 + received))
    with Xvfb(size, depth, argv) as xvfb:
        if not command:
            print(xvfb.display, flush=True)
            while True:
                signal.pause()
        return subprocess.call(command, env=dict(os.environ, DISPLAY=xvfb.display))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
