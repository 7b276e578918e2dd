#!/usr/bin/env bash
# Builds the program with warnings as errors and runs the whole test suite,
# then does the same with AddressSanitizer and UndefinedBehaviorSanitizer,
# then builds the decoder's fuzz target (clang, libFuzzer), replays the saved
# findings, fuzzes for a minute and prints the codec's coverage by the fuzz
# corpus, and last checks the Windows build under Wine (tools/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLO_WERROR=ON
cmake --build build/ci -j"$jobs"
ctest --test-dir build/ci --output-on-failure -j"$jobs"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DBRINDLO_WERROR=ON -DBRINDLO_SANITIZE=ON
cmake --build build/asan -j"$jobs"
# A sanitizer report aborts, so that it can never pass for the program's own
# exit status 1 in a test that expects a failure.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:abort_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DBRINDLO_FUZZ=ON -DBRINDLO_TESTS=OFF
cmake --build build/fuzz --target tga_fuzzer -j"$jobs"
ctest --test-dir build/fuzz -L fuzz --output-on-failure
# The codec's line and branch coverage by the seeds, the saved findings and
# the corpus the smoke run just grew (a report only, with no floor).
fuzz/coverage.sh

# The Windows build: cross-built with MinGW-w64 and checked under Wine
# against the Linux build (SDL2 for Windows is built once into build/windows).
tools/windows.sh
