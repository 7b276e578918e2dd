#!/usr/bin/env bash
# Line and branch coverage of the codec by a fuzzing corpus: builds the fuzz
# harness with clang's source-based coverage (no sanitizers), runs every
# corpus file once and prints llvm-cov's report for the codec's sources.
#
#   fuzz/coverage.sh [CORPUS_DIR...]     (default: build/fuzz/work/corpus)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$root/build/fuzz-coverage"
corpus=("$@")
[ ${#corpus[@]} -gt 0 ] || corpus=("$root/build/fuzz/work/corpus")
mkdir -p "$out"

sources=("$root/src/support/BinaryFile.cpp" "$root/src/tga/TGA.cpp" "$root/src/tga/TGAWriter.cpp")
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping \
  -I"$root/src" -include "$here/ExitToHarness.h" \
  "$here/TgaFuzzer.cpp" "${sources[@]}" -o "$out/tga_fuzzer_cov"

rm -f "$out"/*.profraw
LLVM_PROFILE_FILE="$out/run-%p.profraw" "$out/tga_fuzzer_cov" -runs=0 -max_len=262144 -timeout=5 \
  "${corpus[@]}" >"$out/run.log" 2>&1
llvm-profdata merge -sparse "$out"/*.profraw -o "$out/corpus.profdata"
llvm-cov report "$out/tga_fuzzer_cov" -instr-profile="$out/corpus.profdata" -show-branch-summary \
  "${sources[@]}"
