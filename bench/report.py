"""Prints the ratio tables from the results of bench/run.sh.

Usage: /usr/bin/python3 report.py RESULTS NAME...
Every time is the median of the repetitions, with the spread (minimum to
maximum) beside it; every ratio is ours / yardstick, from medians.
"""
import json
import os
import statistics
import sys


def runs_by_name(bench):
    """Per benchmark name, the real times (ms) of its repetitions."""
    runs = {}
    for b in bench["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b.get("time_unit", "ns")]
        name = b["run_name"].split("/")
        key = "/".join(name[:3]) if name[0] != "copy" else "/".join(name[:2])
        runs.setdefault(key, {"times": [], "label": b.get("label", "")})["times"].append(b["real_time"] * scale)
    return runs


def spread(times):
    return f"{statistics.median(times):8.1f} ({min(times):.0f}-{max(times):.0f})"


def mark(ratio, goal):
    return f"{ratio:6.2f}{' ' if ratio <= goal else '!'}"


def main():
    results, names = sys.argv[1], sys.argv[2:]
    runs = runs_by_name(json.load(open(os.path.join(results, "bench.json"))))
    pillow = json.load(open(os.path.join(results, "pillow.json")))
    copy4k = statistics.median(runs["copy/4k"]["times"])
    copyhuge = statistics.median(runs["copy/huge"]["times"])

    print("\nDecode, in process: median ms (min-max) of the repetitions; ratio = ours / yardstick;")
    print("'!' marks a ratio over its goal (peer 0.5, copy bounds 3.0).")
    print(f"copy bound, {copy4k:.1f} ms at 4 KiB pages {spread(runs['copy/4k']['times'])}, "
          f"{copyhuge:.1f} ms at huge pages {spread(runs['copy/huge']['times'])}")
    header = f"{'variant':22} {'ours ms':>18} {'stb ms':>20} {'stb':>8} {'peer':>7} {'peer ms':>20} " \
             f"{'/peer':>7} {'/4k':>7} {'/huge':>7}"
    print(header)
    print("-" * len(header))
    worst = {"peer": 0.0, "4k": 0.0, "huge": 0.0}
    for name in names:
        ours = runs[f"decode/ours/{name}"]["times"]
        stb = runs[f"decode/stb/{name}"]
        verdict = stb["label"].split("=")[-1]
        median = statistics.median(ours)
        if verdict == "ok":
            peer, peer_times = "stb", stb["times"]
        elif pillow.get(name, {}).get("verdict") == "ok":
            peer, peer_times = "Pillow", pillow[name]["times_ms"]
        else:
            peer, peer_times = "none", []
        peer_text = spread(peer_times) if peer_times else f"{'-':>20}"
        ratio = median / statistics.median(peer_times) if peer_times else None
        if ratio is not None:
            worst["peer"] = max(worst["peer"], ratio)
        worst["4k"] = max(worst["4k"], median / copy4k)
        worst["huge"] = max(worst["huge"], median / copyhuge)
        print(f"{name:22} {spread(ours):>18} {spread(stb['times']):>20} {verdict:>8} {peer:>7} {peer_text:>20} "
              f"{mark(ratio, 0.5) if ratio is not None else '      -':>7} {mark(median / copy4k, 3.0):>7} "
              f"{mark(median / copyhuge, 3.0):>7}")
    print(f"worst ratios: peer {worst['peer']:.2f}, copy 4k {worst['4k']:.2f}, copy huge {worst['huge']:.2f}")
    if "decode/ours-reused/tc32-raw-bl-noisy" in runs:
        print(f"tc32-raw-bl-noisy decoded into reused memory (the round trip's second decode): "
              f"{spread(runs['decode/ours-reused/tc32-raw-bl-noisy']['times'])} ms")

    print("\nWrite, 4096 x 4096 x 32-bit, uncompressed, in process: median ms (min-max)")
    ours, fw, stb = (runs[f"write/{k}"]["times"] for k in ("ours", "fwrite", "stb"))
    print(f"TGA::Save {spread(ours)}   one bulk fwrite {spread(fw)}   stbi_write_tga {spread(stb)}")
    print(f"ours / fwrite {mark(statistics.median(ours) / statistics.median(fw), 1.3)} (goal 1.3)   "
          f"ours / stb {statistics.median(ours) / statistics.median(stb):.2f}")

    memory = {}
    for line in open(os.path.join(results, "memory.txt")):
        name, ours_kb, peer_kb, peer_status = line.split()
        memory[name] = (int(ours_kb), int(peer_kb), int(peer_status))
    print("\nWhole program up to its window (process, hyperfine): median ms (min-max); peak RSS MiB")
    header = f"{'variant':22} {'ours ms':>18} {'stb peer ms':>20} {'ratio':>7} {'ours MiB':>9} {'peer MiB':>9}"
    print(header)
    print("-" * len(header))
    worst_program = 0.0
    for name in names:
        path = os.path.join(results, f"program-{name}.json")
        if not os.path.exists(path):
            continue
        data = {r["command"]: [t * 1000.0 for t in r["times"]] for r in json.load(open(path))["results"]}
        ratio = statistics.median(data["ours"]) / statistics.median(data["stb"])
        ours_kb, peer_kb, peer_status = memory.get(name, (0, 0, 0))
        if peer_status == 0:
            worst_program = max(worst_program, ratio)
            ratio_text = mark(ratio, 0.25)
        else:  # stb_image refused the file: the peer stopped at once
            ratio_text = "refused"
        print(f"{name:22} {spread(data['ours']):>18} {spread(data['stb']):>20} {ratio_text:>7} "
              f"{ours_kb / 1024:9.1f} {peer_kb / 1024:9.1f}")
    print(f"worst ratio where the peer decodes the file {worst_program:.2f} (goal 0.25)")

    frames = [line.split() for line in open(os.path.join(results, "first-frame.txt"))]
    if not frames:
        print("\nTime to the first frame: not measured (the program has no window yet).")
        return
    print("\nTime to the first frame under Xvfb, 4096 x 4096 (process start to first present done): median ms (min-max)")
    for name, ours_kb in frames:
        data = {r["command"]: [t * 1000.0 for t in r["times"]]
                for r in json.load(open(os.path.join(results, f"frame-{name}.json")))["results"]}
        ratio = statistics.median(data["ours"]) / statistics.median(data["sdl2_image"])
        print(f"{name:22} ours {spread(data['ours'])}   SDL2_image viewer {spread(data['sdl2_image'])}   "
              f"ratio {mark(ratio, 1.0)}   ours peak {int(ours_kb) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
