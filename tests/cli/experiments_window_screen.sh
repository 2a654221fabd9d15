#!/usr/bin/env bash
# The real program under an X server with a class's screens: a 1600 x 1000
# screen at QT_SCALE_FACTOR=2 (800 x 500 logical pixels) and a 1024 x 768
# projector at scale 1. File > Experiments, reached by the keyboard, opens a
# window that lies inside the screen with its buttons drawn at its bottom.
# Arguments: $1 = the hhcalc executable, $2 = the source folder.
if [ -z "${hh_screen:-}" ]; then
  hh_screen=1600x1000 hh_scale=2 bash "$0" "$@" || exit 1
  exec env hh_screen=1024x768 hh_scale=1 bash "$0" "$@"
fi
shots=experiments-window-$hh_screen
x_screen=${hh_screen}x24
source "$(dirname "$(readlink -f "$0")")/lib/x_common.sh" "$@"
export QT_SCALE_FACTOR=$hh_scale
screen_w=${hh_screen%x*}
screen_h=${hh_screen#*x}

# The Experiments window's id, once one is on the screen.
experiments_window() {
  ewid=$(xdotool search --name '^Experiments$' 2>/dev/null | head -1 || true)
  [ -n "$ewid" ] && xwininfo -id "$ewid" 2>/dev/null | grep -q 'Map State: IsViewable'
}
# geometry ID: x, y, w, h of the window (device pixels).
geometry() {
  local info
  info=$(xwininfo -id "$1")
  gx=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  gy=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  gw=$(awk '/Width:/ {print $NF}' <<<"$info")
  gh=$(awk '/Height:/ {print $NF}' <<<"$info")
}

cd "$work"
start
# Wide enough that the menu bar shows every menu (none in its overflow).
xdotool windowsize --sync "$wid" $((screen_w * 7 / 8)) $((screen_h * 3 / 4))
# Alt, then Left twice from the first menu: the menu before the last (File).
# Its items are tried from the top until one opens the Experiments window
# (a dialog opened on the way is closed by Escape).
ewid=""
for k in $(seq 0 12); do
  xdotool windowfocus --sync "$wid"
  xdotool key --clearmodifiers alt
  sleep 0.2
  xdotool key Left Left Down
  for _ in $(seq "$k"); do xdotool key Down; done
  xdotool key Return
  within 3 experiments_window && break
  xdotool key Escape Escape
done
[ -n "$ewid" ] && experiments_window || fail "File > Experiments did not open the Experiments window"
geometry "$ewid"
echo "screen ${screen_w}x${screen_h} at scale $hh_scale: the Experiments window at ($gx, $gy), $gw x $gh"
[ "$gx" -ge 0 ] && [ "$gy" -ge 0 ] && [ $((gx + gw)) -le "$screen_w" ] && [ $((gy + gh)) -le "$screen_h" ] ||
  fail "the Experiments window ($gx, $gy, $gw x $gh) does not lie inside the ${screen_w}x${screen_h} screen"
# The buttons are drawn: their labels' dark pixels in the window's bottom
# band, on its left, where the two rows of buttons stand.
drawn() {
  import -window root "$work/screen.png"
  local band=$((gh / 6))
  dark=$(convert "$work/screen.png" -crop "$((gw / 2))x${band}+${gx}+$((gy + gh - band))" +repage \
    -colorspace gray -threshold 40% -negate -format '%[fx:int(mean*w*h+0.5)]' info:)
  [ "${dark:-0}" -ge $((150 * hh_scale * hh_scale)) ]
}
within 20 drawn || fail "no button labels in the bottom of the Experiments window (${dark:-0} dark pixels)"
echo "the bottom band of its left half holds $dark dark pixels (the buttons' labels and frames)"
quiet_so_far
