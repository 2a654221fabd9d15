#!/usr/bin/env bash
# The real program under an X server, driven by its keys: S runs a
# calculation that draws its traces (at the defaults V lies on the time axis
# and the gates at their resting heights), P freezes the picture, S goes on,
# Q during the first run ends the process at once, as does the window's
# destruction by another program; Q after two finished runs asks first
# (Escape cancels, Discard ends).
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

# yellow_on_axis NAME: V's yellow pixels on the time axis's row.
yellow_on_axis() { awk -v a="$axis" '$1 >= 81 && $1 <= 390 && $2 == a && $3 == "FFFF00" {n++} END {print n + 0}' "$work/$1.txt"; }
# Each check below waits for what it checks, however loaded the machine.
has_axis() {
  shot before
  axis=$(awk '$1 >= 100 && $1 <= 380 && $3 == "FFFFFF" {n[$2]++} END {for (r in n) if (n[r] >= 270) print r}' "$work/before.txt" | head -1)
  [ -n "$axis" ]
}
# A whole run drawn: V in yellow along the axis row, n in blue below it.
run_drawn() {
  shot "$1"
  [ "$(yellow_on_axis "$1")" -ge 250 ] && [ "$(count "$1" 0000FF)" -ge $((blue_before + 250)) ]
}
erased() {
  shot erased
  [ "$(count erased FFFF00)" -le $((yellow_before + 20)) ]
}
# The picture stands still over half a second.
still() {
  shot "$1"
  sleep 0.5
  shot "$1-again"
  cmp -s "$work/$1.txt" "$work/$1-again.txt"
}
resumed() {
  shot resumed
  [ "$(count resumed FFFF00)" -gt "$yellow_paused" ]
}
quit_window() {
  qwid=$(xdotool search --name '^Quit$' 2>/dev/null | head -1 || true)
  [ -n "$qwid" ]
}

cd "$work"
start_focused
within 20 has_axis || fail "no time axis before the run"
blue_before=$(count before 0000FF)
yellow_before=$(count before FFFF00)

key s
within 30 run_drawn after || fail "the run's V does not lie along the time axis ($(yellow_on_axis after) pixels) or no n trace ($blue_before -> $(count after 0000FF) blue pixels)"
echo "after the run: $(yellow_on_axis after) yellow pixels on the axis row; blue $blue_before -> $(count after 0000FF)"

# Erase, start and pause at once: the picture stands still until S.
key e
within 20 erased || fail "Erase left the run on the plot ($(count erased FFFF00) yellow pixels, $yellow_before before the run)"
key s
sleep 0.05
key p
within 20 still paused1 || fail "the picture does not stand still after P"
sleep 1
shot paused2
cmp -s "$work/paused1.txt" "$work/paused2.txt" || fail "the picture changed while paused"
yellow_paused=$(count paused1 FFFF00)
key s
within 30 resumed || fail "the run did not go on after S ($yellow_paused yellow pixels when paused)"
echo "yellow pixels: erased $(count erased FFFF00), paused $yellow_paused, resumed $(count resumed FFFF00)"
quiet_so_far
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}
stop

# Q during the first run ends the process at once: nothing would be lost.
start_focused
key s
sleep 0.05
key q
expect_exit "Q during the first run"

# Q after two finished runs asks first: Escape cancels, Discard ends.
start_focused
within 20 has_axis || fail "no time axis before the runs"
blue_before=$(count before 0000FF)
yellow_before=$(count before FFFF00)
key s
within 30 run_drawn first || fail "the first run was not drawn"
key e
within 20 erased || fail "Erase left the first run on the plot"
key s
within 30 run_drawn second || fail "the second run was not drawn"
key q
within 20 quit_window || fail "Q after two finished runs did not ask"
xdotool windowfocus --sync "$qwid"
xdotool key --clearmodifiers Escape
within 20 eval '! quit_window' || fail "Escape did not close the question"
running || fail "the program ended on Escape in the question"
xdotool windowfocus --sync "$wid"
key q
within 20 quit_window || fail "Q did not ask again"
xdotool windowfocus --sync "$qwid"
xdotool key --clearmodifiers alt+d
expect_exit "Discard"

# The window destroyed by another program during a run ends the process too.
start_focused
key s
sleep 0.05
xdotool windowclose "$wid"
expect_exit "its window was destroyed during a run"
echo "PASS"
