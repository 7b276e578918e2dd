"""Checks the Windows build under Wine against the Linux build.

Usage: check.py --linux PROGRAM --windows FOLDER --probe PROGRAM EXE --holder EXE
                --prefix WINEPREFIX --work DIR FILE...

FOLDER is the unpacked zip (brindlo.exe, SDL2.dll, image2.tga); brindlo.exe
runs from there, with WINEPATH unset, so that a DLL missing from the zip shows.
Each FILE, then a missing image2.tga, one that is a folder, a truncated
sample and the sample followed by sparse tails of 3 GiB and past 4 GiB, runs
as image2.tga in a fresh folder under both builds with an unknown SDL video
driver: the exit status, test.tga's bytes (or its absence) and standard
output must be the same, where Windows writes each "\n" as "\r\n". The
probe pair (windows/bytes_left.cpp, built for Linux and for Windows) must
report the real size of both sparse files, and the offsets of their last
byte. The sample runs again over an
earlier test.tga, which is replaced; and over one that another Windows program
(windows/hold_open.cpp, the holder) keeps open without sharing deletion: then
brindlo.exe prints "test.tga : Error while closing file" and ends with
status 1, leaving the earlier test.tga as it was and no new file. Two images that no window can
show (16385 x 1 and 0 x 3) run the same way on the systems' own video
drivers. Then the sample is shown in an Xvfb at 96 and at 144 DPI: one window
titled "Brindlo" at the image's size, every pixel equal to Pillow's decoding
of it, and a close request (taskkill without /F, which sends WM_CLOSE) ends
it with exit status 0 and nothing printed.

Prints every difference and a closing count; exits 1 if anything differed.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import xharness  # noqa: E402  TGA files, and Xvfb with one X connection: the window, the screen

DEADLINE = 60.0  # seconds for any one run or wait
GIB = 1 << 30

failures = []
passed = 0


def report(ok, name, problems):
    global passed
    if ok:
        passed += 1
    else:
        failures.append(name)
        for problem in problems:
            print("DIFF %s: %s" % (name, problem))


def wine_env(args):
    # Every Wine program gets the Xvfb: the first one starts the prefix's
    # desktop, which keeps the display it was given for the whole run.
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               DISPLAY=args.xvfb.display)
    env.pop("WINEPATH", None)
    return env


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def run(command, folder, env):
    """Runs command in folder: (exit status, stdout, test.tga's bytes or None)."""
    try:
        done = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        return "none (still running after %d s)" % DEADLINE, b"", None
    written = os.path.join(folder, "test.tga")
    data = None
    if os.path.exists(written):
        with open(written, "rb") as f:
            data = f.read()
    return done.returncode, done.stdout, data


def describe(output):
    return repr(output[:200])


def compare(label, args, prepare, expected_line=None, driver="nonsense"):
    """Runs both builds on the image2.tga that prepare(folder) leaves in a fresh folder,
    with driver as SDL's video driver (None: the system's own, on the Xvfb)."""
    linux_dir = fresh(os.path.join(args.work, "linux"))
    windows_dir = fresh(os.path.join(args.work, "windows"))
    prepare(linux_dir)
    prepare(windows_dir)
    l_env = dict(os.environ, DISPLAY=args.xvfb.display)
    w_env = wine_env(args)
    for env in (l_env, w_env):
        env.pop("SDL_VIDEODRIVER", None)
        if driver:
            env["SDL_VIDEODRIVER"] = driver
    l_status, l_out, l_tga = run([args.linux], linux_dir, l_env)
    w_status, w_out, w_tga = run(["wine", os.path.join(args.windows, "brindlo.exe")], windows_dir, w_env)
    problems = []
    if l_status != w_status:
        problems.append("exit status: Linux %s, Windows %s" % (l_status, w_status))
    if w_out != l_out.replace(b"\n", b"\r\n"):
        problems.append("stdout: Linux %s, Windows %s" % (describe(l_out), describe(w_out)))
    if (l_tga is None) != (w_tga is None):
        problems.append("test.tga written by %s only" % ("Linux" if w_tga is None else "Windows"))
    elif l_tga != w_tga:
        first = next(i for i in range(min(len(l_tga), len(w_tga)) + 1)
                     if i == min(len(l_tga), len(w_tga)) or l_tga[i] != w_tga[i])
        problems.append("test.tga: %d bytes on Linux, %d on Windows, first difference at byte %d"
                        % (len(l_tga), len(w_tga), first))
    if expected_line is not None and (l_status, l_out) != (1, expected_line):
        problems.append("Linux: status %s, stdout %s; expected 1, %s" % (l_status, describe(l_out),
                                                                       describe(expected_line)))
    report(not problems, label, problems)


def write_image(data):
    return lambda folder: xharness.write_image(folder, data)


def copy_as_image(source):
    return lambda folder: shutil.copyfile(source, os.path.join(folder, "image2.tga"))


def with_sparse_tail(source, size):
    def prepare(folder):
        copy_as_image(source)(folder)
        os.truncate(os.path.join(folder, "image2.tga"), size)  # a hole: no disk space used
    return prepare


def with_earlier_output(source):
    def prepare(folder):
        copy_as_image(source)(folder)
        with open(os.path.join(folder, "test.tga"), "wb") as f:
            f.write(b"\xee" * 5000)
    return prepare


def check_output_held_open(args, sample):
    """A test.tga held open by another program cannot be replaced: the earlier one stays, alone."""
    name = "test.tga held open by another program"
    folder = fresh(os.path.join(args.work, "held"))
    with_earlier_output(sample)(folder)
    with open(os.path.join(folder, "test.tga"), "rb") as f:
        earlier = f.read()
    env = dict(wine_env(args), SDL_VIDEODRIVER="nonsense")
    holder = subprocess.Popen(["wine", args.holder, "test.tga"], cwd=folder, env=env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    problems = []
    try:
        ready = holder.stdout.readline()
        if ready != b"open\r\n":
            problems.append("the holder printed %s" % describe(ready))
            return
        status, output, data = run(["wine", os.path.join(args.windows, "brindlo.exe")], folder, env)
        want = b"test.tga : Error while closing file\r\n"
        if (status, output) != (1, want):
            problems.append("status %s, stdout %s; expected 1, %s" % (status, describe(output), describe(want)))
        if data != earlier:
            problems.append("the earlier test.tga was changed")
        left = sorted(set(os.listdir(folder)) - {"image2.tga", "test.tga"})
        if left:
            problems.append("left in the folder: %s" % ", ".join(left))
    finally:
        holder.stdin.close()
        try:
            holder.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            holder.kill()
            holder.wait()
        report(not problems, name, problems)


def check_sizes(args, sample):
    """The size the file layer reads for files past 2 GiB and 4 GiB, and the
    byte reader's offsets at their last byte, on both systems."""
    folder = fresh(os.path.join(args.work, "sizes"))
    linux_probe, windows_probe = args.probe
    for size in (3 * GIB, 4 * GIB + 20000):
        path = os.path.join(folder, "sparse.tga")
        with_sparse_tail(sample, size)(folder)
        os.replace(os.path.join(folder, "image2.tga"), path)
        want = b"%d\n%d\n%d\n" % (size, size - 1, size)
        l_out = run([linux_probe, path], folder, dict(os.environ))[1]
        w_out = run(["wine", windows_probe, path], folder, wine_env(args))[1]
        problems = []
        if l_out != want:
            problems.append("Linux file layer: size and offsets %s, real %d" % (describe(l_out), size))
        if w_out != want.replace(b"\n", b"\r\n"):
            problems.append("Windows file layer: size and offsets %s, real %d" % (describe(w_out), size))
        report(not problems, "size and offsets of a %d-byte file" % size, problems)
        os.remove(path)


def set_dpi(args, dpi):
    """Wine's display scale: LogPixels, 96 at 100 %."""
    subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(dpi), "/f"], env=wine_env(args), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=DEADLINE, check=True)


def check_window(args, sample, dpi):
    name = "window at %d DPI" % dpi
    with Image.open(sample) as reference:
        expected = reference.convert("RGB")
    set_dpi(args, dpi)
    folder = fresh(os.path.join(args.work, "window"))
    copy_as_image(sample)(folder)
    xvfb = args.xvfb
    program = None
    problems = []
    try:
        env = wine_env(args)
        program = subprocess.Popen(["wine", os.path.join(args.windows, "brindlo.exe")], cwd=folder, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        end = time.monotonic() + DEADLINE
        try:
            windows = xvfb.wait_for_window("Brindlo", program, deadline=DEADLINE)
        except AssertionError as error:
            problems.append(str(error))
            return
        if len(windows) != 1:
            problems.append("%d windows titled Brindlo" % len(windows))
            return
        x, y, width, height = xvfb.geometry(windows[0])
        if (width, height) != expected.size:
            problems.append("window %dx%d, image %dx%d" % ((width, height) + expected.size))
            return
        want = [[expected.getpixel((col, row)) for col in range(width)] for row in range(height)]
        got = []
        while got != want and time.monotonic() < end:
            got = xvfb.screen_rgb(x, y, width, height)
            time.sleep(0.1)
        if got != want:
            wrong = sum(a != b for got_row, want_row in zip(got, want) for a, b in zip(got_row, want_row))
            problems.append("the screen differs from the image at %d pixels" % wrong)
        if program.poll() is not None:
            problems.append("ended by itself with status %d" % program.returncode)
            return
        subprocess.run(["wine", "taskkill", "/IM", "brindlo.exe"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=DEADLINE)
        try:
            output, _ = program.communicate(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            problems.append("still running %d s after the close request" % DEADLINE)
            return
        if program.returncode != 0 or output:
            problems.append("after the close request: status %d, stdout %s" % (program.returncode, describe(output)))
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        set_dpi(args, 96)
        report(not problems, name, problems)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--probe", nargs=2, required=True)
    parser.add_argument("--holder", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    args.linux, args.windows, args.prefix, args.work = map(os.path.abspath, (args.linux, args.windows, args.prefix,
                                                                            args.work))
    args.probe = [os.path.abspath(path) for path in args.probe]
    args.holder = os.path.abspath(args.holder)
    fresh(args.work)
    sample = os.path.join(args.windows, "image2.tga")
    start = time.monotonic()
    args.xvfb = xharness.Xvfb()
    try:
        run_checks(args, sample)
    finally:
        args.xvfb.stop()
    shutil.rmtree(args.work, ignore_errors=True)
    print("windows: %d checks in %.0f s" % (passed + len(failures), time.monotonic() - start))
    print("windows: %d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


def run_checks(args, sample):
    for path in args.files:
        compare(path, args, copy_as_image(path))
    compare("missing image2.tga", args, lambda folder: None,
            b"image2.tga : Error while opening file\n")
    compare("image2.tga a folder", args, lambda folder: os.mkdir(os.path.join(folder, "image2.tga")),
            b"image2.tga : Error while opening file\n")
    with open(sample, "rb") as f:
        cut = f.read()[:100]

    compare("sample cut to 100 bytes", args, write_image(cut), b"image2.tga : Error while reading file\n")
    for size in (3 * GIB, 4 * GIB + 20000):
        compare("sample with a sparse tail to %d bytes" % size, args, with_sparse_tail(sample, size))
    check_sizes(args, sample)
    compare("sample over an earlier test.tga", args, with_earlier_output(sample))
    # Many refills of the reader's buffer, in both decodes.
    noise = random.Random(5).randbytes(1024 * 1024 * 4)
    compare("a 1024 x 1024 image of noise", args,
            write_image(xharness.tga_header(1024, 1024, descriptor=xharness.ALPHA_BITS) + noise))
    check_output_held_open(args, sample)
    # Images no window can show: SDL's own texts, on the system's video driver.
    compare("a 16385 x 1 image", args, write_image(xharness.tga(16385, 1, [[(3, 2, 1, 255)] * 16385], 0x28)),
            driver=None)
    compare("a 0 x 3 image", args, write_image(xharness.tga(0, 3, [[], [], []], 0x28)), driver=None)
    check_window(args, sample, 96)
    check_window(args, sample, 144)


if __name__ == "__main__":
    sys.exit(main())
