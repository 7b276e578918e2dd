#!/usr/bin/env bash
# Line and branch coverage of the codec by a fuzzing corpus: configures and
# builds the fuzz target with clang's source-based coverage and no sanitizer
# (-DBRINDLO_FUZZ_COVERAGE=ON, in build/fuzz-coverage), runs every corpus file
# once and prints llvm-cov's line and branch report for the files of src/ that
# the build compiled into the target, that is the codec and its headers.
#
#   fuzz/coverage.sh [CORPUS_DIR...]
#
# The default corpus is the seeds that fuzz/run.sh starts from (the saved
# findings among them) and, if the fuzz build's smoke test has run, the corpus
# it left in build/fuzz/fuzz/smoke/corpus. It sets no floor: it only prints.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
# shellcheck source-path=SCRIPTDIR source=seeds.sh
. "$here/seeds.sh"
out="$root/build/fuzz-coverage"

corpus=("$@")
if [ ${#corpus[@]} -eq 0 ]; then
  rm -rf "$out/seeds"
  gather_seeds "$out/seeds"
  corpus=("$out/seeds")
  smoke="$root/build/fuzz/fuzz/smoke/corpus"
  [ -d "$smoke" ] && corpus+=("$smoke")
fi

cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DBRINDLO_FUZZ_COVERAGE=ON -DBRINDLO_TESTS=OFF
cmake --build "$out" --target tga_fuzzer -j"$(nproc)"
fuzzer="$out/fuzz/tga_fuzzer"

# -runs=0: every corpus file is run once as it is loaded, and nothing more.
rm -f "$out"/*.profraw
if ! LLVM_PROFILE_FILE="$out/run-%p.profraw" "$fuzzer" -runs=0 -max_len=262144 -timeout=5 \
  "${corpus[@]}" >"$out/run.log" 2>&1; then
  tail -20 "$out/run.log" >&2
  exit 1
fi
llvm-profdata merge -sparse "$out"/*.profraw -o "$out/corpus.profdata"
echo "corpus: $(find "${corpus[@]}" -type f | wc -l) files in ${corpus[*]}"
llvm-cov report "$fuzzer" -instr-profile="$out/corpus.profdata" -show-branch-summary "$root/src"
