#!/usr/bin/env bash
# Shows samples/image2.tga with the program under Xvfb and saves a screenshot
# of its window as docs/screenshot.png. Usage: tools/screenshot.sh [program]
# (default build/brindlo). Needs xvfb, xdotool and imagemagick.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$root/build/brindlo}")"
work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

cp "$root/samples/image2.tga" "$work/"
(cd "$work" && exec "$program") &
program_pid=$!
# One X client waits for the window (a new client every 100 ms would crowd
# the server's listen queue and can make the program's own connection fail).
window="$(timeout 10 xdotool search --sync --onlyvisible --name '^Brindlo$' 2>/dev/null | head -n1)" || true
[ -n "$window" ] || { echo "no Brindlo window appeared" >&2; exit 1; }
sleep 1  # the first frame is surely on screen by then
mkdir -p "$root/docs"
import -window "$window" -strip "$root/docs/screenshot.png"
kill -TERM "$program_pid"  # SDL turns it into its quit event
wait "$program_pid"
program_pid=""
echo "wrote docs/screenshot.png"
