# shellcheck shell=bash
# Sourced by run.sh and coverage.sh: the files fuzzing starts from.
#
# gather_seeds DIR copies into DIR (libFuzzer takes whole folders) every TGA
# file of at most 256 KiB among the sample image and the tests' files (the
# public conformance corpus in tests/conformance/ among them), and every saved
# finding. It fails, with a line, when one of those folders is missing.
gather_seeds() {
  local fuzz_dir root dest="$1" dir
  fuzz_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  root="$(dirname "$fuzz_dir")"
  local seeds=()
  for dir in "$root/tests/conformance" "$root/samples" "$root/tests" "$fuzz_dir/regressions"; do
    [ -d "$dir" ] || { echo "gather_seeds: no folder $dir" >&2; return 1; }
  done
  seeds=("$root/samples" "$root/tests" "$fuzz_dir/regressions")
  mkdir -p "$dest"
  find "${seeds[@]}" -type f \( -iname '*.tga' -o -path "$fuzz_dir/regressions/*" \) ! -name '*.md' \
    -size -257k -exec cp -f {} "$dest/" \;
}
