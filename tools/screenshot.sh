#!/usr/bin/env bash
# A picture of the main window under a virtual X server, for the README.
# Usage: tools/screenshot.sh HHCALC OUT.png [KEY...]
# Starts HHCALC in an empty folder, types each KEY into its window (e.g. "s"
# for a run) with 3 s after each, and saves the window as OUT.png.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 HHCALC OUT.png [KEY...]" >&2
  exit 2
fi
if [ -z "${HH_SCREENSHOT_UNDER_X:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "$0: xvfb-run is missing (tools/install-deps.sh test installs it)" >&2; exit 1; }
  HH_SCREENSHOT_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

hhcalc=$(readlink -f "$1")
out=$(readlink -f "$2")
shift 2
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

cd "$work"
QT_QPA_PLATFORM=xcb "$hhcalc" >"$work/out.txt" 2>&1 &
pid=$!
wid=""
for _ in $(seq 100); do
  wid=$(xdotool search --name '^Hodgkin and Huxley( - .*)?$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "$0: the window did not appear: $(cat "$work/out.txt")" >&2; exit 1; }
sleep 1
xdotool windowfocus --sync "$wid"
for k in "$@"; do
  xdotool key --clearmodifiers "$k"
  sleep 3
done
import -window "$wid" "$out"
echo "$out"
