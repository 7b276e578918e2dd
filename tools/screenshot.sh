#!/usr/bin/env bash
# Shows samples/image2.tga with the program under Xvfb and saves a screenshot
# of its window as docs/screenshot.png. Usage: tools/screenshot.sh [program]
# (default build/brindlo). Needs xvfb, python3-xlib, xdotool and imagemagick.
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

# An Xvfb on a free display, kept until the harness is killed; it prints the
# display once the server takes connections.
coproc xvfb { exec /usr/bin/python3 "$root/tools/xharness.py" --screen 800x600x24; }
xvfb_pid=$xvfb_PID
read -r display <&"${xvfb[0]}" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY="$display"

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
