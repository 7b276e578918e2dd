"""Runs the real program in a real X server (Xvfb) and checks what it shows.

Usage: display_e2e.py PROGRAM SAMPLE CASE

Each case starts its own Xvfb on a free display, runs PROGRAM in a fresh
directory holding the case's "image2.tga", and checks the window (title,
exact size, every pixel's colour in a screenshot, exit status 0 and nothing on
standard output after SIGTERM, which SDL turns into its quit event), or the
one line and exit status 1 of a failure that the real SDL produces; "test.tga"
is written before the display starts and stays on disk in every case.
Every wait has a deadline, and Xvfb and the program are always ended.
"""
import ctypes
import io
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

DEADLINE = 30.0  # seconds for any one wait; generous for the sanitizer build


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
    return [[(10 + 35 * x, 20 + 45 * y, (60 * x + 25 * y) % 256, (255, 128, 0)[(x + y) % 3])
             for x in range(width)] for y in range(height)]


class Xvfb:
    # -noreset: without it the server resets whenever its last client leaves,
    # for instance between two xdotool calls before the program connects.
    def __init__(self, size="1280x1024"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten", "tcp",
             "-noreset"],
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

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
        env.update(extra)
        return env

    def program_env(self, **extra):
        """As env, plus the libraries the sanitizer build preloads into the program."""
        env = self.env(**extra)
        env.pop("BRINDLO_PROGRAM_PRELOAD", None)
        if os.environ.get("BRINDLO_PROGRAM_PRELOAD"):
            env["LD_PRELOAD"] = os.environ["BRINDLO_PROGRAM_PRELOAD"]
        return env

    def stop(self):
        # SIGTERM lets Xvfb remove its lock file and socket; a killed one
        # leaves them for the next server to trip over.
        self.process.terminate()
        try:
            self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def x_tool(xvfb, *command):
    return subprocess.run(command, env=xvfb.env(), capture_output=True, timeout=DEADLINE).stdout


def wait_for(what, probe):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        result = probe()
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def check_shown(program, width, height, expected_rgb, image_bytes):
    """Shows image_bytes and checks the window against expected_rgb, rows top first."""
    xvfb = Xvfb()
    run = None
    with tempfile.TemporaryDirectory() as folder:
        try:
            with open(os.path.join(folder, "image2.tga"), "wb") as f:
                f.write(image_bytes)
            run = subprocess.Popen([program], cwd=folder, env=xvfb.program_env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
            def find_window():
                if run.poll() is not None:
                    raise AssertionError("the program ended with status %d before its window was found, "
                                         "printing %r" % (run.returncode, run.stdout.read()))
                return x_tool(xvfb, "xdotool", "search", "--name", "^Brindlo$").split()

            window = wait_for("the window on " + xvfb.display, find_window)
            assert len(window) == 1, "expected one window, found %d" % len(window)
            window = window[0].decode()
            title = x_tool(xvfb, "xdotool", "getwindowname", window).decode().rstrip("\n")
            assert title == "Brindlo", "title %r" % title
            info = x_tool(xvfb, "xwininfo", "-id", window).decode()
            size = (int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1)))
            assert size == (width, height), "window size %s, image %dx%d" % (size, width, height)

            want = [pixel for row in expected_rgb for pixel in row]
            last = []

            def shot_matches():
                png = x_tool(xvfb, "import", "-window", window, "png:-")
                if not png:
                    return False
                shot = Image.open(io.BytesIO(png)).convert("RGB")
                last[:] = [shot.size, list(shot.getdata())]
                return shot.size == (width, height) and last[1] == want

            try:
                wait_for("the image on screen", shot_matches)
            except AssertionError:
                shot_size, got = last or [None, []]
                wrong = [(i % width, i // width, got[i], want[i]) for i in range(min(len(got), len(want)))
                         if got[i] != want[i]]
                raise AssertionError("screenshot %s differs at %d pixels, first (x, y, got, want): %s"
                                     % (shot_size, len(wrong), wrong[:5]))

            assert run.poll() is None, "the program ended before it was asked to"
            run.send_signal(signal.SIGTERM)
            output, _ = run.communicate(timeout=DEADLINE)
            assert run.returncode == 0, "exit status %d after SIGTERM" % run.returncode
            assert output == b"", "printed %r" % output
            assert os.path.exists(os.path.join(folder, "test.tga")), "no test.tga left on disk"
        finally:
            if run is not None and run.poll() is None:
                run.kill()
                run.wait()
            xvfb.stop()


def check_fails(program, image_bytes, pattern, **env):
    """Runs the program on image_bytes and expects exactly one line matching
    pattern, exit status 1 and test.tga written."""
    xvfb = Xvfb()
    try:
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "image2.tga"), "wb") as f:
                f.write(image_bytes)
            run = subprocess.run([program], cwd=folder, env=xvfb.program_env(**env), stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, timeout=DEADLINE, preexec_fn=die_with_parent)
            # The display comes after the round trip, so test.tga is written first.
            wrote_test_tga = os.path.exists(os.path.join(folder, "test.tga"))
    finally:
        xvfb.stop()
    output = run.stdout.decode()
    assert run.returncode == 1, "exit status %d, output %r" % (run.returncode, output)
    assert re.fullmatch(pattern + r"\n", output), "output %r, expected %s" % (output, pattern)
    assert wrote_test_tga, "no test.tga before the failure"


def rgb(rows):
    return [[pixel[:3] for pixel in row] for row in rows]


def main():
    program, sample, case = sys.argv[1:4]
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
