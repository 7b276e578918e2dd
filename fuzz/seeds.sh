# shellcheck shell=bash
# Sourced by run.sh and coverage.sh: the files fuzzing starts from.
#
# gather_seeds DIR copies into DIR (libFuzzer takes whole folders) every TGA
# file of at most 256 KiB among the public conformance files beside the
# repository, the sample image and the test fixtures, and every saved finding.
gather_seeds() {
  local fuzz_dir root dest="$1" dir
  fuzz_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  root="$(dirname "$fuzz_dir")"
  local seeds=()
  for dir in "$root/../shared/tga-conformance" "$root/samples" "$root/tests" "$fuzz_dir/regressions"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  mkdir -p "$dest"
  find "${seeds[@]}" -type f \( -iname '*.tga' -o -path "$fuzz_dir/regressions/*" \) ! -name '*.md' \
    -size -257k -exec cp -f {} "$dest/" \;
}
