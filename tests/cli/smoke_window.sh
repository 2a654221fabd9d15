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

# placed_at X BOTTOM W [H]: the window stands there (H: exactly that high; without it, higher than 360).
placed_at() {
  place >/dev/null
  [ "$x" -eq "$1" ] && [ "$bottom" -eq "$2" ] && [ "$w" -eq "$3" ] || return 1
  if [ $# -ge 4 ]; then [ "$h" -eq "$4" ]; else [ "$h" -gt 360 ]; fi
}

# painted: the window's pixels show the white time axis across the plot and
# the black plot above it ($axis, $black for the messages).
painted() {
  import -window root "$work/shot.png"
  # The window's pixels as "column row #RRGGBB" lines.
  convert "$work/shot.png" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): .*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p' >"$work/pixels.txt"
  # The time axis: a white row across the plot, from column 80 to 390.
  axis=$(awk '$1 >= 100 && $1 <= 380 && $3 == "FFFFFF" {n[$2]++} END {for (r in n) if (n[r] >= 270) print r}' "$work/pixels.txt" | head -1)
  [ -n "$axis" ] || return 1
  # Above the axis the plot is black (the labels and legend stand elsewhere).
  black=$(awk -v a="$axis" '$1 >= 100 && $1 <= 370 && $2 >= a - 80 && $2 <= a - 10 {t++; if ($3 == "000000") b++} END {print int(100 * b / t)}' "$work/pixels.txt")
  [ "$black" -ge 98 ]
}

cd "$work"
start
# The frame is placed again once the desktop has decorated it: each check
# waits for what it checks.
within 20 placed_at 50 50 400 || fail "the window is not at (50, 50), 400 x 360 + strip: $(place)"
place
within 20 painted || fail "no white time axis across a black plot (axis row '${axis:-}', ${black:-0}% black)"
echo "time axis at row $axis; plot area above the axis: $black% black"
quiet_so_far

stop

# A settings file (four lines: constants, powers and multipliers,
# preferences, frame placement from the bottom left) named on the command line.
printf '12 -115 -10.6 36 120 0.3 1 0 6.3\r\n4 3 1 1 1 1\r\n0 1 1\r\n200 150 500 420\r\n' >"$work/placed.hxl"
start placed.hxl
within 20 placed_at 200 150 500 420 ||
  fail "the window is not at the file's placement (200, 150, 500 x 420): $(place)"
place
stop

# A placement wider than any screen is not used: the window takes the default
# place and size, and the program keeps running.
printf '12 -115 -10.6 36 120 0.3 1 0 6.3\r\n4 3 1 1 1 1\r\n0 1 1\r\n50 50 2147483647 420\r\n' >"$work/huge.hxl"
start huge.hxl
within 20 placed_at 50 50 400 ||
  fail "a placement 2147483647 wide was not replaced by the default: $(place)"
place
running || fail "hhcalc ended with a placement 2147483647 wide: $(cat "$work/out.txt")"

# The window destroyed by another program (no close request): the process
# ends as after Quit.
xdotool windowclose "$wid"
expect_exit "its window was destroyed"
echo "PASS"
