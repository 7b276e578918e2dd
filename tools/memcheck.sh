#!/usr/bin/env bash
# Runs the real program under valgrind's memcheck on every TGA file of the
# public conformance corpus, the sample image and the fuzzer's saved findings
# (or on the files given), each as "image2.tga" in a fresh folder: the decoder,
# the writer ("test.tga") and the second decode. With SDL's video driver set
# to a name SDL does not know, a valid file stops at SDL's initialisation
# instead of opening a window.
#
#   tools/memcheck.sh [--program PATH] [FILE...]
#
# Without --program it builds its own copy in build/memcheck, with every pixel
# array on the ordinary heap (BRINDLO_PLAIN_ALLOC), where memcheck sees it.
#
# Prints one line per file with valgrind's verdict and the program's line, then
# a summary; exits non-zero if valgrind reported any error or definite leak.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program=""
if [ "${1:-}" = "--program" ]; then program="$(realpath "$2")"; shift 2; fi
if [ -z "$program" ]; then
  cmake -S "$root" -B "$root/build/memcheck" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLO_TESTS=OFF \
    -DBRINDLO_PLAIN_ALLOC=ON >/dev/null
  cmake --build "$root/build/memcheck" --target brindlo -j2 >/dev/null
  program="$root/build/memcheck/brindlo"
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for dir in "$root/tests/conformance" "$root/samples" "$root/fuzz/regressions"; do
    [ -d "$dir" ] || { echo "memcheck: no folder $dir" >&2; exit 2; }
  done
  mapfile -t files < <(find "$root/tests/conformance" "$root/samples" "$root/fuzz/regressions" \
                          -type f \( -name '*.tga' -o -path '*/regressions/*' \) ! -name '*.md' | sort)
fi
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bad=0
start=$(date +%s)
for file in "${files[@]}"; do
  rm -rf "$work/run" && mkdir "$work/run"
  cp "$file" "$work/run/image2.tga"
  status=0
  (cd "$work/run" && SDL_VIDEODRIVER=nonsense valgrind --tool=memcheck -q --error-exitcode=99 \
     --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
     --track-origins=yes --log-file="$work/valgrind.log" "$program" >"$work/out.txt" 2>/dev/null) || status=$?
  line=$(head -c 200 "$work/out.txt" | tr -d '\n')
  if [ "$status" -eq 99 ] || [ -s "$work/valgrind.log" ]; then
    bad=$((bad + 1))
    echo "ERRORS  ${file#"$root/"}: ${line:-ok}"
    sed 's/^/    /' "$work/valgrind.log" | head -40
  else
    echo "clean   ${file#"$root/"}: status $status ${line:+($line)}"
  fi
done
echo "memcheck: ${#files[@]} files, $bad with errors, $(( $(date +%s) - start )) s"
[ "$bad" -eq 0 ]
