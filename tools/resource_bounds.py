#!/usr/bin/python3
"""Peak memory and run time of the real program on small hostile files.

Every file of 4 KiB or less among the public conformance corpus (its malformed
files among them), the fuzzer's working corpus (sampled if large) and "bomb"
headers announcing 65535 x 65535 images of every image type and pixel depth
(generated here), and valid run-length files of 4 KiB that expand to the
largest images such a file can give, is run as "image2.tga" in a fresh folder, with SDL's video
driver set to a name SDL does not know, so that a valid file stops at SDL's
initialisation after the round trip instead of opening a window.

A benchmark, not a test: it prints the figures per group and the worst
cases against the targets (16 MB peak resident memory, 50 ms per run).

    tools/resource_bounds.py [--program PATH] [--corpus DIR] [--sample N] [--repeat N]
"""
import argparse
import os
import random
import subprocess
import tempfile
import time
from pathlib import Path

from xharness import TOP_DOWN, tga_header

ROOT = Path(__file__).resolve().parent.parent
SMALL = 4096
TARGET_MB = 16
TARGET_MS = 50


def bombs():
    """65535 x 65535 headers for every accepted type and depth."""
    out = {}
    for image_type in (1, 2, 3, 9, 10, 11):
        for depth in (8, 16, 24, 32):
            mapped = image_type in (1, 9)
            data = tga_header(65535, 65535, image_type, depth, TOP_DOWN, map_length=1 if mapped else 0,
                              map_entry=24 if mapped else 0)
            if mapped:
                data += b"\x10\x20\x30"
            out[f"bomb-type{image_type}-{depth}bit"] = data
            if image_type >= 9:
                # A few packets of 128 repeated pixels before the end.
                out[f"bomb-type{image_type}-{depth}bit-packets"] = data + (b"\xff" + b"\x01" * (depth // 8)) * 64
            else:
                out[f"bomb-type{image_type}-{depth}bit-data"] = data + b"\x01" * 2048
    return out


def expansions():
    """Valid run-length files of 4 KiB that give the largest images they can:
    packets of 128 repeated pixels, 128 pixels a row."""
    out = {}
    for image_type in (9, 10, 11):
        for depth in (8, 16, 24, 32):
            mapped = image_type == 9
            room = SMALL - 18 - (3 if mapped else 0)
            packets = room // (1 + depth // 8)
            data = tga_header(128, packets, image_type, depth, TOP_DOWN, map_length=1 if mapped else 0,
                          map_entry=24 if mapped else 0)
            if mapped:
                data += b"\x10\x20\x30"
            data += (b"\xff" + b"\x00" * (depth // 8)) * packets
            out[f"expand-type{image_type}-{depth}bit-128x{packets}"] = data
    return out


def run(program, data, repeat):
    """Best wall time (ms, GNU time's start-up included), peak resident
    memory (MB), exit status and line, and best CPU time (user + system, ms),
    over repeat runs."""
    best_ms, best_cpu, peak_kb, status, line = None, None, 0, None, ""
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "image2.tga"
        env = dict(os.environ, SDL_VIDEODRIVER="nonsense")
        for _ in range(repeat):
            path.write_bytes(data)
            test = Path(tmp) / "test.tga"
            if test.exists():
                test.unlink()
            # GNU time forks the program from a small process of its own: a
            # child forked from this Python process would report Python's
            # resident memory, which the kernel keeps across exec.
            rss = Path(tmp) / "rss.txt"
            start = time.perf_counter()
            proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(rss), program], cwd=tmp, env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            out = proc.stdout.read()
            _, wait_status, usage = os.wait4(proc.pid, 0)
            ms = (time.perf_counter() - start) * 1000
            proc.returncode = os.waitstatus_to_exitcode(wait_status)
            # CPU time of GNU time and the program it waited for, in microseconds.
            cpu = (usage.ru_utime + usage.ru_stime) * 1000
            kb = int(rss.read_text().split()[-1])
            best_ms = ms if best_ms is None else min(best_ms, ms)
            best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
            peak_kb = max(peak_kb, kb)
            status, line = proc.returncode, out.decode(errors="replace").strip()
    return best_ms, peak_kb / 1024, status, line, best_cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=str(ROOT / "build/ci/brindlo"))
    parser.add_argument("--corpus", default=str(ROOT / "build/fuzz/work/corpus"))
    parser.add_argument("--sample", type=int, default=400, help="fuzz corpus files to take at most")
    parser.add_argument("--repeat", type=int, default=3, help="runs per file; the best time counts")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    if not os.access(args.program, os.X_OK):
        raise SystemExit(f"no program at {args.program} (build it first)")

    groups = {"conformance": {}, "fuzz corpus": {}, "bombs": bombs(), "expansions": expansions()}
    conformance = ROOT / "tests/conformance"
    if not conformance.is_dir():
        raise SystemExit(f"no conformance corpus at {conformance}")
    for path in sorted(conformance.rglob("*.tga")):
        if path.stat().st_size <= SMALL:
            groups["conformance"][str(path.relative_to(ROOT))] = path.read_bytes()
    corpus = Path(args.corpus)
    if corpus.is_dir():
        small = sorted(p for p in corpus.iterdir() if p.is_file() and p.stat().st_size <= SMALL)
        random.Random(0).shuffle(small)
        for path in small[: args.sample]:
            groups["fuzz corpus"][path.name] = path.read_bytes()

    worst_mem, worst_time, over = None, None, []
    print(f"program: {args.program}; best of {args.repeat} runs per file")
    base_ms, base_mb, _, _, base_cpu = run("/bin/true", b"", args.repeat * 3)
    print(f"/bin/true measured the same way: {base_ms:.1f} ms, {base_mb:.1f} MB, CPU {base_cpu:.1f} ms")
    for group, files in groups.items():
        if not files:
            print(f"{group:12s}: no files")
            continue
        results = {name: run(args.program, data, args.repeat) for name, data in files.items()}
        times = sorted(r[0] for r in results.values())
        mems = sorted(r[1] for r in results.values())
        median = times[len(times) // 2]
        cpus = sorted(r[4] for r in results.values())
        print(f"{group:12s}: {len(files):4d} files; time median {median:6.1f} ms, max {times[-1]:6.1f} ms; "
              f"peak memory median {mems[len(mems) // 2]:5.1f} MB, max {mems[-1]:5.1f} MB; "
              f"CPU median {cpus[len(cpus) // 2]:4.1f} ms, max {cpus[-1]:4.1f} ms")
        for name, (ms, mb, status, line, _) in results.items():
            entry = (group, name, ms, mb, status, line)
            if worst_mem is None or mb > worst_mem[3]:
                worst_mem = entry
            if worst_time is None or ms > worst_time[2]:
                worst_time = entry
            if mb >= TARGET_MB or ms >= TARGET_MS:
                over.append(entry)

    for label, (group, name, ms, mb, status, line) in (("memory", worst_mem), ("time", worst_time)):
        print(f"worst {label:6s}: {group}/{name}: {mb:.1f} MB, {ms:.1f} ms, status {status}, {line or '(no line)'}")
    print(f"over target ({TARGET_MB} MB or {TARGET_MS} ms): {len(over)}")
    for group, name, ms, mb, status, line in over[:20]:
        print(f"  {group}/{name}: {mb:.1f} MB, {ms:.1f} ms, status {status}, {line}")


if __name__ == "__main__":
    main()
