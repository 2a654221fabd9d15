#!/usr/bin/env bash
# The real program under an X server, driven by its keys: S runs a
# calculation that draws its traces (at the defaults V lies on the time axis
# and the gates at their resting heights), P freezes the picture, S goes on,
# and Q during a run ends the process, as does the window's destruction by
# another program.
# Arguments: $1 = the hhcalc executable, $2 = the source folder.
shots=smoke-run
source "$(dirname "$(readlink -f "$0")")/lib/x_common.sh" "$@"
# The window also gets the keyboard.
start_focused() {
  start "$@"
  xdotool windowfocus --sync "$wid"
}

# key LETTER: the letter typed into the program's window.
key() { xdotool key --clearmodifiers "$1"; }

# shot NAME: the window's pixels as "column row RRGGBB" lines in NAME.txt.
shot() {
  local x y w h
  x=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $NF}')
  y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $NF}')
  w=$(xwininfo -id "$wid" | awk '/Width:/ {print $NF}')
  h=$(xwininfo -id "$wid" | awk '/Height:/ {print $NF}')
  import -window root "$work/$1.png"
  convert "$work/$1.png" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): .*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p' >"$work/$1.txt"
}

# count NAME RRGGBB: pixels of that colour in the plot's columns.
count() { awk -v c="$2" '$1 >= 81 && $1 <= 390 && $3 == c {n++} END {print n + 0}' "$work/$1.txt"; }

cd "$work"
start_focused
shot before
axis=$(awk '$1 >= 100 && $1 <= 380 && $3 == "FFFFFF" {n[$2]++} END {for (r in n) if (n[r] >= 270) print r}' "$work/before.txt" | head -1)
[ -n "$axis" ] || fail "no time axis before the run"

# A whole run: V in yellow on the axis row, n in blue below it.
key s
sleep 3
shot after
yellow_on_axis=$(awk -v a="$axis" '$1 >= 81 && $1 <= 390 && $2 == a && $3 == "FFFF00" {n++} END {print n + 0}' "$work/after.txt")
blue_before=$(count before 0000FF)
blue_after=$(count after 0000FF)
echo "after the run: $yellow_on_axis yellow pixels on the axis row; blue $blue_before -> $blue_after"
[ "$yellow_on_axis" -ge 250 ] || fail "the V trace does not lie along the time axis ($yellow_on_axis pixels)"
[ "$blue_after" -ge $((blue_before + 250)) ] || fail "no n trace ($blue_before -> $blue_after blue pixels)"

# Erase, start and pause at once: the picture stands still until S.
key e
sleep 0.5
shot erased
key s
sleep 0.05
key p
sleep 0.5
shot paused1
sleep 1
shot paused2
cmp -s "$work/paused1.txt" "$work/paused2.txt" || fail "the picture changed while paused"
key s
sleep 3
shot resumed
yellow_paused=$(count paused1 FFFF00)
yellow_resumed=$(count resumed FFFF00)
yellow_erased=$(count erased FFFF00)
echo "yellow pixels: erased $yellow_erased, paused $yellow_paused, resumed $yellow_resumed"
[ "$yellow_resumed" -gt "$yellow_paused" ] || fail "the run did not go on after S"

# Q during a run ends the process.
key s
sleep 0.05
key q
expect_exit Q

# The window destroyed by another program during a run ends the process too.
start_focused
key s
sleep 0.05
xdotool windowclose "$wid"
expect_exit "its window was destroyed during a run"
echo "PASS"
