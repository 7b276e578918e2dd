"""Measures two builds of the program side by side, alternately, so that both
see the same machine: whatever else runs slows both alike.

Usage: /usr/bin/python3 tools/compare_builds.py [--runs N] BEFORE AFTER [BEFORE_BENCH AFTER_BENCH]

BEFORE and AFTER are the two programs, the benches their brindlo_bench
builds (-DBRINDLO_BENCH=ON). For each figure, a warm-up run of each, then N
runs (default 5) of each in turn, BEFORE first:
- the first frame (first_frame.py's measurement) of samples/image2.tga and
  of a 4096 x 4096 image;
- the whole program on a 4096 x 4096 32-bit image of random bytes with
  SDL_VIDEODRIVER=nonsense: it stops at SDL's initialisation right after
  writing and reading back test.tga (wall time of the process);
- TGA::Save of that image (the bench's write/ours, one process a run).
Prints each figure's medians and ranges, and whether AFTER is "not slower":
its median at most 3 % above BEFORE's, or inside BEFORE's range. Needs
xvfb, python3-xlib and Pillow.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_frame  # noqa: E402
import xharness  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SIZE = 4096
# The name the bench takes its write input from.
BENCH_IMAGE = "tc32-raw-bl-noisy.tga"


def noisy_tga(path, n):
    """Uncompressed 32-bit, bottom row first, every byte random."""
    with open(path, "wb") as f:
        f.write(xharness.tga_header(n, n, descriptor=xharness.ALPHA_BITS))
        f.write(os.urandom(n * n * 4))


def whole_program_timer(folder):
    env = dict(os.environ, SDL_VIDEODRIVER="nonsense")
    env.pop("DISPLAY", None)

    def run(program):
        start = time.monotonic()
        done = subprocess.run([program], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        elapsed = time.monotonic() - start
        if done.returncode != 1 or not done.stdout.startswith(b"Error in CSDL::Init : "):
            raise SystemExit("%s: status %d, printed %r" % (program, done.returncode, done.stdout))
        return elapsed

    return run


def save_timer(corpus, scratch):
    def run(bench):
        done = subprocess.run([bench, "--corpus=" + corpus, "--scratch=" + scratch, "--benchmark_filter=^write/ours$",
                               "--benchmark_format=json"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              check=True)
        result = json.loads(done.stdout)["benchmarks"][0]
        assert result["time_unit"] == "ms", result
        return result["real_time"] / 1000

    return run


def compare(what, timer, before, after, runs):
    timer(before)
    timer(after)
    times = ([], [])
    for _ in range(runs):
        times[0].append(timer(before))
        times[1].append(timer(after))
    a, b = (statistics.median(t) for t in times)
    verdict = "not slower" if b <= 1.03 * a or min(times[0]) <= b <= max(times[0]) else "SLOWER"
    print("%-36s before %.3f s (%.3f-%.3f), after %.3f s (%.3f-%.3f): %+.1f %%, %s"
          % (what, a, min(times[0]), max(times[0]), b, min(times[1]), max(times[1]), 100 * (b / a - 1), verdict),
          flush=True)
    return times


def main():
    argv = sys.argv[1:]
    runs = 5
    if argv[:1] == ["--runs"]:
        runs, argv = int(argv[1]), argv[2:]
    if len(argv) not in (2, 4):
        raise SystemExit(__doc__)
    paths = [os.path.abspath(p) for p in argv]
    before, after = paths[:2]
    print("%d runs each, alternately; medians and ranges" % runs, flush=True)
    for image_argv in ([os.path.join(ROOT, "samples", "image2.tga")], ["--square", str(SIZE)]):
        arguments = ["", before] + image_argv + ["1"]
        with first_frame.image_from_arguments(arguments, 1) as (_, folder, width, height, middle, _, _):
            screen = (max(width, 640) + 64, max(height, 480) + 64)
            compare("first frame %dx%d" % (width, height),
                    lambda program: first_frame.run_once(program, folder, width, height, middle, screen),
                    before, after, runs)
    with tempfile.TemporaryDirectory() as folder:
        corpus, scratch = os.path.join(folder, "corpus"), os.path.join(folder, "scratch")
        os.mkdir(corpus)
        os.mkdir(scratch)
        image = os.path.join(corpus, BENCH_IMAGE)
        noisy_tga(image, SIZE)
        os.symlink(image, os.path.join(folder, "image2.tga"))
        compare("whole program %dx%d, no display" % (SIZE, SIZE), whole_program_timer(folder), before, after, runs)
        if len(paths) == 4:
            compare("TGA::Save %dx%d (bench)" % (SIZE, SIZE), save_timer(corpus, scratch), paths[2], paths[3], runs)


if __name__ == "__main__":
    main()
