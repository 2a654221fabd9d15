#!/bin/sh
# Frames per second of the Live Parameters panel under a virtual X server:
# the gNa slider moved from 120 to 60 mS/cm², the run computed and drawn into
# the window at each of its 120 positions. Prints Google Benchmark's table
# (frames_per_second is the figure).
#
#   bench/live_sliders.sh [live_bench] [benchmark options]
set -eu
bench=${1:-build/bench/live_bench}
[ $# -gt 0 ] && shift
[ -x "$bench" ] || { echo "$0: $bench: not an executable (build the target live_bench first)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "$0: Xvfb is missing (apt-get install xvfb)" >&2; exit 2; }
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xpid=$!
trap 'kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; rm -rf "$dir"' EXIT
i=0
while [ ! -s "$dir/display" ] && [ "$i" -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$dir/display" ] || { echo "$0: Xvfb did not start: $(cat "$dir/xvfb.log")" >&2; exit 1; }
DISPLAY=":$(tr -d '[:space:]' <"$dir/display")" QT_QPA_PLATFORM=xcb "$bench" "$@"
