#!/usr/bin/env bash
# The real program under an X server: started without arguments in a folder
# without settings, its window stands at (50, 50) from the bottom left of the
# screen, 400 pixels wide and 360 + strip high, with the black plot and its
# white time axis.
# Started with a settings file, the window takes the file's placement, unless
# it does not fit the screen. Destroyed by another program, the window ends
# the process as Quit does.
# Arguments: $1 = the hhcalc executable, $2 = the source folder.
shots=smoke-window
source "$(dirname "$(readlink -f "$0")")/lib/x_common.sh" "$@"
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}
# place: x, y (top left), w, h of the window and its bottom edge from the screen's bottom.
place() {
  geometry() { xwininfo -id "$wid" | awk -v k="$1" '$0 ~ k {print $NF}'; }
  x=$(geometry "Absolute upper-left X")
  y=$(geometry "Absolute upper-left Y")
  w=$(geometry "Width:")
  h=$(geometry "Height:")
  local screen_h
  screen_h=$(xwininfo -root | awk '/Height:/ {print $NF}')
  bottom=$((screen_h - y - h))
  echo "window at x $x, bottom $bottom, $w x $h"
}

cd "$work"
start
place
[ "$x" -eq 50 ] || fail "left edge at $x, not 50"
[ "$bottom" -eq 50 ] || fail "bottom edge at $bottom, not 50"
[ "$w" -eq 400 ] || fail "width $w, not 400"
[ "$h" -gt 360 ] || fail "height $h, not 360 + the strip"

import -window root "$work/shot.png"
# The window's pixels as "column row #RRGGBB" lines.
convert "$work/shot.png" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 txt:- |
  sed -n 's/^\([0-9]*\),\([0-9]*\): .*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p' >"$work/pixels.txt"

# The time axis: a white row across the plot, from column 80 to 390.
axis=$(awk '$1 >= 100 && $1 <= 380 && $3 == "FFFFFF" {n[$2]++} END {for (r in n) if (n[r] >= 270) print r}' "$work/pixels.txt" | head -1)
[ -n "$axis" ] || fail "no white time axis across the plot"
echo "time axis at row $axis"

# Above the axis the plot is black (the labels and legend stand elsewhere).
black=$(awk -v a="$axis" '$1 >= 100 && $1 <= 370 && $2 >= a - 80 && $2 <= a - 10 {t++; if ($3 == "000000") b++} END {print int(100 * b / t)}' "$work/pixels.txt")
echo "plot area above the axis: $black% black"
[ "$black" -ge 98 ] || fail "the plot is not black ($black% black)"

stop

# A settings file (four lines: constants, powers and multipliers,
# preferences, frame placement from the bottom left) named on the command line.
printf '12 -115 -10.6 36 120 0.3 1 0 6.3\r\n4 3 1 1 1 1\r\n0 1 1\r\n200 150 500 420\r\n' >"$work/placed.hxl"
start placed.hxl
place
[ "$x" -eq 200 ] && [ "$bottom" -eq 150 ] && [ "$w" -eq 500 ] && [ "$h" -eq 420 ] ||
  fail "the window is not at the file's placement (200, 150, 500 x 420)"
stop

# A placement wider than any screen is not used: the window takes the default
# place and size, and the program keeps running.
printf '12 -115 -10.6 36 120 0.3 1 0 6.3\r\n4 3 1 1 1 1\r\n0 1 1\r\n50 50 2147483647 420\r\n' >"$work/huge.hxl"
start huge.hxl
place
[ "$x" -eq 50 ] && [ "$bottom" -eq 50 ] && [ "$w" -eq 400 ] ||
  fail "a placement 2147483647 wide was not replaced by the default (window at $x, $bottom, $w x $h)"
kill -0 "$pid" 2>/dev/null || fail "hhcalc ended with a placement 2147483647 wide: $(cat "$work/out.txt")"

# The window destroyed by another program (no close request): the process
# ends as after Quit.
xdotool windowclose "$wid"
expect_exit "its window was destroyed"
echo "PASS"
