"""Measures two builds of the program side by side, alternately, so that both
see the same machine: whatever else runs slows both alike.

Usage: /usr/bin/python3 tools/compare_builds.py [--runs N] BEFORE AFTER BEFORE_BENCH AFTER_BENCH

BEFORE and AFTER are the two programs, the benches their brindlo_bench
builds (-DBRINDLO_BENCH=ON). For each figure, a warm-up run of each, then N
runs (default 5; --runs 9 for a closer look) of each in turn, BEFORE first:
- the first frame (first_frame.py's measurement) of samples/image2.tga and
  of a 4096 x 4096 image;
- the whole program with SDL_VIDEODRIVER=nonsense, so that it stops at SDL's
  initialisation right after writing and reading back test.tga, on three
  4096 x 4096 images: 32-bit random bytes uncompressed (tc32-raw-bl-noisy),
  the same kind of image in run-length form, almost all raw packets of 128
  pixels (tc32-rle-bl-noisy), and the corpus's palettised photo in short
  run-length packets, about 3.3 pixels each (cm8-rle-bl-photo). Each gives
  the process's wall time and its CPU time (user + system, the kernel's
  accounting of the reaped child), and its peak RSS for information;
- TGA::Save of the uncompressed image (the bench's write/ours, one process
  a run).
The images come from brindlo_make_corpus beside AFTER_BENCH (or beside
BEFORE_BENCH when that one knows the variants). Prints each figure's medians and ranges, and
for times whether AFTER is "not slower": its median at most 3 % above
BEFORE's, or inside BEFORE's range. Needs xvfb, python3-xlib and Pillow.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TOOLS)
import first_frame  # noqa: E402

ROOT = os.path.join(TOOLS, "..")
SIZE = 4096
# The whole program's images; the first is also the bench's write input.
PHOTO = "cm8-rle-bl-photo"
PROGRAM_IMAGES = ["tc32-raw-bl-noisy", "tc32-rle-bl-noisy", PHOTO]


def corpus_tool(benches):
    """The brindlo_make_corpus beside one of the benches that writes only the
    variants it is given by name (an older one writes them all), or None."""
    for bench in reversed(benches):
        tool = os.path.join(os.path.dirname(bench), "brindlo_make_corpus")
        if not os.access(tool, os.X_OK):
            continue
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run([tool, folder, "16", PHOTO], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode == 0 and os.listdir(folder) == [PHOTO + ".tga"]:
                return tool
    return None


def write_images(corpus, tool):
    """Writes the whole-program images into corpus; returns their paths."""
    print("images from %s:" % tool, flush=True)
    subprocess.run([tool, corpus, str(SIZE)] + PROGRAM_IMAGES, check=True)
    return [os.path.join(corpus, name + ".tga") for name in PROGRAM_IMAGES]


def whole_program_timer(folder):
    """Runs the program in folder: its wall time, its CPU time (user +
    system, from wait4's accounting of the child) and its peak RSS."""
    env = dict(os.environ, SDL_VIDEODRIVER="nonsense")
    env.pop("DISPLAY", None)

    def run(program):
        start = time.monotonic()
        child = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        output = child.stdout.read()
        child.stdout.close()
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 1 or not output.startswith(b"Error in CSDL::Init : "):
            raise SystemExit("%s: status %d, printed %r" % (program, child.returncode, output))
        return {"wall": elapsed, "cpu": usage.ru_utime + usage.ru_stime, "peak": usage.ru_maxrss / 1024}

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
    """timer(program) gives a time in seconds, or a dict of figures: "wall"
    and "cpu" times in seconds, "peak" memory in MiB."""
    def measure(program):
        figures = timer(program)
        return figures if isinstance(figures, dict) else {"wall": figures}

    measure(before)
    measure(after)
    runs_of = ([], [])
    for _ in range(runs):
        runs_of[0].append(measure(before))
        runs_of[1].append(measure(after))
    for figure in runs_of[0][0]:
        times = tuple([r[figure] for r in side] for side in runs_of)
        a, b = (statistics.median(t) for t in times)
        label = what if figure == "wall" else "  %s" % {"cpu": "CPU time", "peak": "peak RSS"}[figure]
        if figure == "peak":
            print("%-46s before %.1f MiB (%.1f-%.1f), after %.1f MiB (%.1f-%.1f): %+.1f %%"
                  % (label, a, min(times[0]), max(times[0]), b, min(times[1]), max(times[1]), 100 * (b / a - 1)),
                  flush=True)
            continue
        verdict = "not slower" if b <= 1.03 * a or min(times[0]) <= b <= max(times[0]) else "SLOWER"
        print("%-46s before %.3f s (%.3f-%.3f), after %.3f s (%.3f-%.3f): %+.1f %%, %s"
              % (label, a, min(times[0]), max(times[0]), b, min(times[1]), max(times[1]), 100 * (b / a - 1), verdict),
              flush=True)
    return runs_of


def main():
    argv = sys.argv[1:]
    runs = 5
    if argv[:1] == ["--runs"] and len(argv) > 1:
        runs, argv = int(argv[1]), argv[2:]
    elif argv[:1] and argv[0].startswith("--runs="):
        runs, argv = int(argv[0][len("--runs="):]), argv[1:]
    if runs < 1:
        raise SystemExit(__doc__)
    if len(argv) != 4:
        raise SystemExit(__doc__)
    paths = [os.path.abspath(p) for p in argv]
    before, after = paths[:2]
    tool = corpus_tool(paths[2:])
    if tool is None:
        raise SystemExit("no brindlo_make_corpus beside the benches writes variants by name")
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
        for image in write_images(corpus, tool):
            name = os.path.basename(image)[:-len(".tga")]
            run_folder = os.path.join(folder, name)
            os.mkdir(run_folder)
            os.symlink(image, os.path.join(run_folder, "image2.tga"))
            compare("whole program %s, no display" % name, whole_program_timer(run_folder), before, after, runs)
        # The bench writes tc32-raw-bl-noisy but decodes every file of its
        # corpus folder first: the others go.
        for name in PROGRAM_IMAGES[1:]:
            os.remove(os.path.join(corpus, name + ".tga"))
        compare("TGA::Save %dx%d (bench)" % (SIZE, SIZE), save_timer(corpus, scratch), paths[2], paths[3], runs)


if __name__ == "__main__":
    main()
