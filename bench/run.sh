#!/usr/bin/env bash
# Builds the benchmarks, generates the 4096 x 4096 corpus, runs every
# measurement side by side with its yardstick and prints the ratio table.
#
#   bench/run.sh [--quick] [--large]
#
# 1. Decode and write, in process (Google Benchmark): our TGA::Load against
#    stb_image (Pillow where stb_image decodes a variant wrongly) and against
#    the copy bound at 4 KiB and huge pages; TGA::Save against one bulk fwrite
#    and stb_image_write.
# 2. The whole program up to its window, as a process (hyperfine), in a folder
#    holding each corpus file as image2.tga, against the stb_image peer
#    program; SDL_VIDEODRIVER names no driver, so the program stops at SDL's
#    initialisation right after the round trip. Peak memory of both.
# 3. Time to the first frame under Xvfb against a minimal SDL2_image viewer
#    (once the program has a window).
# 4. With --large: a 16384 x 16384 image's first frame against the same viewer
#    (bench/large_frame.py, one round: about 3 minutes and 5 GB of memory).
# Everything goes to build/bench (corpus and results included).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/bench
reps=5
runs=5
large=0
for option in "$@"; do
  case $option in
    --quick) reps=2; runs=2 ;;
    --large) large=1 ;;
    *) echo "usage: bench/run.sh [--quick] [--large]" >&2; exit 2 ;;
  esac
done
size=${BRINDLO_BENCH_SIZE:-4096}  # a smaller size only to try the script out

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLO_BENCH=ON -DBRINDLO_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null

corpus=$build/corpus-$size
results=$build/results
rm -rf "$results"
mkdir -p "$corpus" "$results" "$build/scratch"
# A corpus older than the tool that writes it may lack a variant: written anew.
if [ ! -f "$corpus/.complete" ] || [ "$build/bench/brindlo_make_corpus" -nt "$corpus/.complete" ]; then
  echo "Generating the corpus in $corpus ..."
  "$build/bench/brindlo_make_corpus" "$corpus" "$size" >/dev/null
  touch "$corpus/.complete"
fi
names=$(cd "$corpus" && ls *.tga | sed 's/\.tga$//')

echo "Decode and write benchmarks ($reps repetitions) ..."
"$build/bench/brindlo_bench" --corpus="$corpus" --scratch="$build/scratch" --crc-out="$results/ours.crc" \
  --benchmark_repetitions="$reps" --benchmark_min_time=0.2 \
  --benchmark_out="$results/bench.json" --benchmark_out_format=json >/dev/null

# Pillow stands in for stb_image wherever stb_image does not decode a
# variant as we do (right-to-left rows, 24- and 32-bit indexes, ...).
mismatched=$(/usr/bin/python3 - "$results/bench.json" <<'PY'
import json, sys
seen = set()
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"].startswith("decode/stb/") and b.get("label", "") != "stb=ok":
        seen.add(b["name"].split("/")[2].split("_")[0])
print(" ".join(sorted(seen)))
PY
)
echo "Pillow on the variants stb_image gets wrong ..."
/usr/bin/python3 bench/pillow_decode.py "$corpus" "$results/ours.crc" "$reps" $mismatched >"$results/pillow.json"

echo "Whole program against the stb_image peer ($runs runs each) ..."
work=$build/run
rm -rf "$work"
mkdir -p "$work"
: >"$results/memory.txt"
for name in $names; do
  dir=$work/$name
  mkdir -p "$dir"
  ln -s "$corpus/$name.tga" "$dir/image2.tga"
  (
    cd "$dir"
    export SDL_VIDEODRIVER=brindlo-bench-none
    # One checked run first: the program must get through the round trip.
    set +e
    out=$("$build/brindlo" 2>/dev/null)
    status=$?
    set -e
    case "$status:$out" in
      "0:" | "1:Error in CSDL::Init : "*) ;;
      *) echo "unexpected result for $name: status $status, output: $out" >&2; exit 1 ;;
    esac
    ours_kb=$( (/usr/bin/time -f %M "$build/brindlo" 2>&1 >/dev/null || true) | tail -1)
    # stb_image refuses some variants: the peer then stops early, exit status 1.
    peer_status=0
    "$build/bench/brindlo_stb_peer" >/dev/null 2>&1 || peer_status=$?
    peer_kb=$( (/usr/bin/time -f %M "$build/bench/brindlo_stb_peer" 2>&1 >/dev/null || true) | tail -1)
    echo "$name $ours_kb $peer_kb $peer_status" >>"$results/memory.txt"
    hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$results/program-$name.json" \
      -n ours "$build/brindlo" -n stb "$build/bench/brindlo_stb_peer" >/dev/null 2>&1
  )
done

# Time to the first frame, once the program opens a window.
: >"$results/first-frame.txt"
probe=$(cd "$work/tc32-raw-bl-noisy" && SDL_VIDEODRIVER=brindlo-bench-none "$build/brindlo" 2>/dev/null || true)
if [[ $probe == *CSDL::Init* ]]; then
  echo "Time to the first frame under Xvfb ..."
  # An Xvfb on a free display, kept until the harness is killed; it prints
  # the display once the server takes connections.
  coproc xvfb { exec /usr/bin/python3 "$root/tools/xharness.py" --screen 4200x4200x24; }
  xvfb_pid=$xvfb_PID
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  read -r display <&"${xvfb[0]}" || { echo "Xvfb did not start" >&2; exit 1; }
  shim=$build/bench/libbrindlo_first_frame.so
  for name in tc32-raw-bl-noisy tc24-raw-bl-noisy cm8-rle-bl-flat; do
    (
      cd "$work/$name"
      export DISPLAY=$display
      ours_kb=$( (LD_PRELOAD=$shim /usr/bin/time -f %M "$build/brindlo" 2>&1 >/dev/null || true) | tail -1)
      echo "$name $ours_kb" >>"$results/first-frame.txt"
      hyperfine --warmup 1 --runs "$runs" --export-json "$results/frame-$name.json" \
        -n ours "LD_PRELOAD=$shim $build/brindlo" \
        -n sdl2_image "LD_PRELOAD=$shim $build/bench/brindlo_sdlimage_viewer image2.tga" >/dev/null 2>&1
    )
  done
  kill $xvfb_pid 2>/dev/null || true
  wait $xvfb_pid 2>/dev/null || true
  trap - EXIT
fi

/usr/bin/python3 bench/report.py "$results" $names

if [ "$large" = 1 ] && [[ $probe == *CSDL::Init* ]]; then
  echo
  /usr/bin/python3 bench/large_frame.py --rounds 1 --folder "$build/large-16384" \
    ours="$build/brindlo" --peer "$build/bench/brindlo_sdlimage_viewer" | tee "$results/large-frame.txt"
fi
