#!/usr/bin/env bash
# Runs the decoder's fuzz target, or replays the saved crashers.
#
#   fuzz/run.sh [--fuzzer PATH] [--time SECONDS | --runs N] [--max-len BYTES] [--work DIR]
#   fuzz/run.sh --replay PATH
#
# Fuzzing starts from the working corpus in DIR (default build/fuzz/work),
# seeded from the public conformance files, the sample image and the test
# fixtures, and stops after SECONDS (default 60) or N executions, or at the
# first finding. Limits: inputs of at most 256 KiB (or BYTES: small inputs run
# twenty times faster and still reach every branch, since a few kilobytes of
# run-length data expand to megabytes of pixels), 1 s per input, 256 MB of
# memory. It then prints executions, time, executions per second, coverage,
# crashes, hangs and peak memory, and exits 1 if anything was found; a
# finding is left in DIR/artifacts/ and belongs in fuzz/regressions/. A run
# stopped by SIGINT or SIGTERM (libFuzzer then exits 72) that left nothing in
# DIR/artifacts/ found nothing in what it ran: it says so and exits 3.
#
# Build the target first:
#   cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
#         -DBRINDLO_FUZZ=ON -DBRINDLO_TESTS=OFF && cmake --build build/fuzz --target tga_fuzzer
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
# shellcheck source-path=SCRIPTDIR source=seeds.sh
. "$here/seeds.sh"

fuzzer="$root/build/fuzz/fuzz/tga_fuzzer"
seconds=60
runs=""
max_len=262144
work="$root/build/fuzz/work"
replay=""
while [ $# -gt 0 ]; do
  case "$1" in
    --fuzzer) fuzzer="$2"; shift 2 ;;
    --time) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --max-len) max_len="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --replay) replay=1; fuzzer="$2"; shift 2 ;;
    *) echo "usage: $0 [--fuzzer PATH] [--time SECONDS | --runs N] [--max-len BYTES] [--work DIR] | --replay PATH" >&2
       exit 2 ;;
  esac
done

if [ "$max_len" -gt 262144 ]; then echo "inputs are capped at 262144 bytes" >&2; exit 2; fi
limits=(-rss_limit_mb=256 -malloc_limit_mb=256 -timeout=1 -max_len="$max_len")
# A small quarantine keeps freed image buffers from counting towards the
# 256 MB; leaks are checked after every input that allocates more than it frees.
export ASAN_OPTIONS="quarantine_size_mb=16:detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

if [ -n "$replay" ]; then
  mapfile -t files < <(find "$here/regressions" -type f ! -name '*.md' | sort)
  if [ ${#files[@]} -eq 0 ]; then
    echo "no saved crashers to replay"
    exit 0
  fi
  exec "$fuzzer" "${limits[@]}" "${files[@]}"
fi

mkdir -p "$work/corpus" "$work/artifacts"
gather_seeds "$work/seeds"

stop=(-max_total_time="$seconds")
if [ -n "$runs" ]; then stop=(-runs="$runs"); fi
log="$work/last-run.log"
start=$(date +%s%N)
status=0
"$fuzzer" "${limits[@]}" "${stop[@]}" -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds" >"$log" 2>&1 || status=$?
end=$(date +%s%N)

stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
executions=$(stat number_of_executed_units)
peak=$(stat peak_rss_mb)
coverage=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' || true)
elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
crashes=$(find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
hangs=$(find "$work/artifacts" -type f -name 'timeout-*' | wc -l)
rate=$(awk -v n="${executions:-0}" -v t="$elapsed" 'BEGIN { printf "%d", n / (t + 0.001) }')

echo "executions:  ${executions:-?} (inputs up to $max_len bytes)"
echo "time:        $elapsed s"
echo "exec/s:      $rate"
echo "coverage:    ${coverage:-?}"
echo "crashes:     $crashes (including leaks and over-memory)"
echo "hangs:       $hangs (over 1 s)"
echo "peak memory: ${peak:-?} MB"
echo "log:         $log"
if [ "$status" -eq 72 ] && [ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ] && grep -q 'run interrupted' "$log"; then
  echo "INTERRUPTED with no finding: the ${executions:-?} executions so far still count" >&2
  exit 3
fi
if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ] || [ "$hangs" -ne 0 ]; then
  echo "FINDINGS in $work/artifacts/ (fuzzer exit status $status): copy them to fuzz/regressions/" >&2
  grep -E 'ERROR|SUMMARY|fuzz harness' "$log" | head -20 >&2 || true
  exit 1
fi
