#!/usr/bin/env bash
# Makes the pictures of the README's user guide from the real program under a
# virtual X server: the main window, a run, the cursor readout, the menus and
# every dialog.
# Usage: tools/make-screenshots.sh [HHCALC] [OUTDIR]
#   HHCALC  the executable (default build/hhcalc)
#   OUTDIR  where the PNG files go (default docs/images)
# Each step checks that the window it expects is there; any failure stops the
# script with a message and a non-zero status. Run it again to remake them all.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ -z "${HH_SHOTS_UNDER_X:-}" ]; then
  for tool in xvfb-run xdotool import convert identify; do
    command -v "$tool" >/dev/null || {
      echo "$0: $tool is missing (tools/install-deps.sh test installs it)" >&2
      exit 1
    }
  done
  HH_SHOTS_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

hhcalc=${1:-$root/build/hhcalc}
outdir=${2:-$root/docs/images}
if [ ! -f "$hhcalc" ] || [ ! -x "$hhcalc" ]; then
  echo "$0: $hhcalc is not an executable (build it first: ./run.sh or cmake --build build)" >&2
  exit 1
fi
hhcalc=$(readlink -f "$hhcalc")
mkdir -p "$outdir"
outdir=$(readlink -f "$outdir")

work=$(mktemp -d)
# The program keeps the user's conventions outside the settings files: the
# pictures use a store of their own, not the user's.
export HHCALC_USER_SETTINGS="$work/user.ini"
pid=""
main=""

cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

die() {
  echo "$0: $*" >&2
  [ -s "$work/app.log" ] && sed 's/^/  hhcalc: /' "$work/app.log" >&2
  exit 1
}

# The visible windows of the program, one id a line.
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true; }

# Sets X, Y, WIDTH and HEIGHT to the window's place on the screen.
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }

# Starts the program in an empty folder (so no settings file is read), or in
# one whose ZELB.hxl holds the text SETTINGS, and waits for its main window.
start_app() {
  rm -rf "$work/run" && mkdir "$work/run"
  [ $# -gt 0 ] && printf '%s' "$1" >"$work/run/ZELB.hxl"
  (cd "$work/run" && exec env QT_QPA_PLATFORM=xcb "$hhcalc" >"$work/app.log" 2>&1) &
  pid=$!
  main=""
  for _ in $(seq 100); do
    main=$(xdotool search --onlyvisible --name '^Hodgkin and Huxley( - .*)?$' 2>/dev/null | head -1 || true)
    [ -n "$main" ] && break
    kill -0 "$pid" 2>/dev/null || die "the program ended at start-up"
    sleep 0.1
  done
  [ -n "$main" ] || die "the main window did not appear"
  sleep 1
  focus_main
}

focus_main() { xdotool windowfocus --sync "$main"; }

# Q ends the program; it must be gone within 5 s.
quit_app() {
  focus_main
  xdotool key --clearmodifiers q
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; pid=""; return 0; }
    sleep 0.1
  done
  die "Q did not end the program"
}

# Waits for a window of the program other than the main window and prints its
# id (a dialog or a menu).
new_window() {
  local w
  for _ in $(seq 50); do
    w=$(windows | grep -vx "$main" | tail -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits until the program shows no window but its main window.
only_main_left() {
  for _ in $(seq 50); do
    [ -z "$(windows | grep -vx "$main" || true)" ] && return 0
    sleep 0.1
  done
  return 1
}

# Saves one window as NAME.png.
shot() {
  local w=$1 name=$2
  import -window "$w" "$outdir/$name.png" || die "could not save $name.png"
  [ -s "$outdir/$name.png" ] || die "$name.png is empty"
  echo "$outdir/$name.png"
}

# Saves the part of the screen covered by the main window and the window W
# (an open menu) as NAME.png.
shot_with() {
  local w=$1 name=$2 x0 y0 x1 y1
  geometry "$main"; x0=$X; y0=$Y; x1=$((X + WIDTH)); y1=$((Y + HEIGHT))
  geometry "$w"
  [ "$X" -lt "$x0" ] && x0=$X
  [ "$Y" -lt "$y0" ] && y0=$Y
  [ $((X + WIDTH)) -gt "$x1" ] && x1=$((X + WIDTH))
  [ $((Y + HEIGHT)) -gt "$y1" ] && y1=$((Y + HEIGHT))
  import -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$outdir/$name.png" ||
    die "could not save $name.png"
  echo "$outdir/$name.png"
}

# Opens a dialog with a key of the main window, optionally types into it
# (TEXT: fields separated by TAB, typed from the first field on), saves it and
# closes it with CLOSEKEY (Escape cancels).
dialog_by_key() {
  local key=$1 name=$2 text=${3:-} closekey=${4:-Escape} d
  focus_main
  xdotool key --clearmodifiers "$key"
  d=$(new_window) || die "key $key opened no dialog"
  type_fields "$d" "$text"
  shot "$d" "$name"
  close_dialog "$d" "$closekey" "$name"
}

type_fields() {
  local d=$1 text=$2 field first=1
  [ -z "$text" ] && { sleep 0.5; return 0; }
  xdotool windowfocus --sync "$d"
  IFS=$'\t' read -r -a fields <<<"$text"
  for field in "${fields[@]}"; do
    [ "$first" = 1 ] || xdotool key --clearmodifiers Tab
    first=0
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 -- "$field"
  done
  sleep 0.5
}

close_dialog() {
  local d=$1 closekey=$2 name=$3
  xdotool windowfocus --sync "$d" 2>/dev/null || true
  xdotool key --clearmodifiers "$closekey"
  only_main_left || die "$closekey did not close the dialog of $name.png"
}

# Menu bar titles, by their x in the main window (the bar's font is the
# desktop's default; these fit the DejaVu fonts of a plain Debian desktop).
menu_x() {
  case $1 in
    Do) echo 15 ;; Membrane) echo 148 ;; Stimulation) echo 225 ;; Screen) echo 292 ;; About) echo 343 ;; File) echo 382 ;;
    *) die "no menu $1" ;;
  esac
}

# Clicks a menu title and prints the id of the menu that opened.
open_menu() {
  local m
  focus_main
  xdotool mousemove --window "$main" "$(menu_x "$1")" 10 click 1
  m=$(new_window) || die "the $1 menu did not open"
  sleep 0.3
  echo "$m"
}

# Opens the "Do" menu (or the menu named second) and chooses its item number
# N (from 1) by the arrow keys.
do_menu_item() {
  local n=$1 m
  m=$(open_menu "${2:-Do}")
  xdotool windowfocus --sync "$m" 2>/dev/null || true
  for _ in $(seq "$n"); do xdotool key --clearmodifiers Down; done
  xdotool key --clearmodifiers Return
}

# How far the n trace (blue) reaches, as a percentage of the time axis:
# the rightmost blue pixel in the band of the plot where n is drawn.
trace_progress() {
  local f=$1 w h box bw bx
  w=$(identify -format %w "$f"); h=$(identify -format %h "$f")
  box=$(convert "$f" -crop "$((w - 91))x$((h * 40 / 100))+81+$((h * 40 / 100))" +repage \
    -fill black +opaque '#0000FF' -format '%@' info: 2>/dev/null)
  bw=${box%%x*}
  bx=${box#*+}; bx=${bx%%+*}
  [ "$bw" -gt 0 ] || { echo 0; return; }
  echo $(((bx + bw) * 100 / (w - 91)))
}

# Runs the calculation, repaints the whole plot (Max confirmed unchanged: the
# stimulus markers are part of the frame, drawn with the finished run), saves
# the main window as NAME.png and checks that the run reached the end of the
# time axis (WHAT names the run in the message).
shot_whole_run() {
  local name=$1 what=$2 d progress
  focus_main
  xdotool key --clearmodifiers s
  sleep 2
  xdotool key --clearmodifiers m
  d=$(new_window) || die "key M opened no dialog"
  close_dialog "$d" Return "the maximum time"
  sleep 1
  shot "$main" "$name"
  progress=$(trace_progress "$outdir/$name.png")
  [ "$progress" -ge 95 ] || die "$what did not reach the end of the time axis (${progress}%)"
}

# Opens Screen > Traces (the menu's third item) and prints the dialog's id.
traces_dialog() {
  local m d
  m=$(open_menu Screen)
  xdotool windowfocus --sync "$m" 2>/dev/null || true
  for _ in 1 2 3; do xdotool key --clearmodifiers Down; done
  xdotool key --clearmodifiers Return
  d=$(new_window) || die "Screen > Traces opened no dialog"
  sleep 0.5
  echo "$d"
}

plot_x() { geometry "$main"; echo $((80 + (WIDTH - 90) * $1 / 100)); }

# ---------------------------------------------------------------- session 1

start_app
shot "$main" main-window

for menu in "Do" "Membrane" "Stimulation" "Screen"; do
  m=$(open_menu "$menu")
  shot_with "$m" "menu-${menu,,}"
  xdotool key --clearmodifiers Escape
  only_main_left || die "Escape did not close the $menu menu"
  xdotool key --clearmodifiers Escape
done

# The initial voltage of -15 mV gives an action potential.
focus_main
xdotool key --clearmodifiers i
d=$(new_window) || die "key I opened no dialog"
type_fields "$d" "-15"
shot "$d" dialog-initial-voltage
close_dialog "$d" Return dialog-initial-voltage

# A run paused in its middle: Start, then Pause after a delay that is adapted
# until the traces reach a quarter to three quarters of the time axis.
delay=0.12
paused=""
for _ in $(seq 8); do
  focus_main
  xdotool key --clearmodifiers s sleep "$delay" key --clearmodifiers p
  sleep 0.5
  import -window "$main" "$work/paused.png"
  progress=$(trace_progress "$work/paused.png")
  if [ "$progress" -ge 25 ] && [ "$progress" -le 75 ]; then
    paused=yes
    break
  fi
  # Abort, let the paused run end, clear the plot and try again.
  xdotool key --clearmodifiers r s
  sleep 1
  xdotool key --clearmodifiers e
  sleep 0.5
  if [ "$progress" -lt 25 ]; then
    delay=$(awk -v d="$delay" 'BEGIN { print d + 0.04 }')
  else
    delay=$(awk -v d="$delay" 'BEGIN { print d * 0.6 }')
  fi
  echo "paused at ${progress}% of the time axis; next try with a delay of ${delay} s" >&2
done
[ -n "$paused" ] || die "could not pause a run in its middle"
cp "$work/paused.png" "$outdir/run-paused.png"
echo "$outdir/run-paused.png"

# Start resumes the run, which ends at 10 ms.
xdotool key --clearmodifiers s
sleep 2
shot "$main" run-finished
progress=$(trace_progress "$outdir/run-finished.png")
[ "$progress" -ge 95 ] || die "the run did not reach the end of the time axis (${progress}%)"

# The cursor readout: press in the plot and drag to 3 ms.
xdotool mousemove --window "$main" "$(plot_x 10)" 150 mousedown 1
for p in 15 20 25 30; do
  xdotool mousemove --window "$main" "$(plot_x "$p")" 150
  sleep 0.2
done
sleep 0.5
shot "$main" cursor-readout
xdotool mouseup 1

# The dialogs of the Membrane, Screen and Stimulation menus.
dialog_by_key g dialog-conductances
dialog_by_key n dialog-gating
dialog_by_key o dialog-other-constants
dialog_by_key m dialog-maximum-time
dialog_by_key v dialog-voltage-steps $'1\t-15'
dialog_by_key l dialog-voltage-clamp $'1\t6\t-60'

# Preferences and Copy Traces from the "Do" menu, About from the menu bar.
do_menu_item 4
d=$(new_window) || die "Do > Preferences opened no dialog"
sleep 0.5
shot "$d" dialog-preferences
close_dialog "$d" Escape dialog-preferences

do_menu_item 8
d=$(new_window) || die "Do > Copy Traces opened no dialog"
sleep 0.5
shot "$d" dialog-copy-traces
close_dialog "$d" Return dialog-copy-traces  # Return presses Cancel, the default button

# Traces, the third item of the Screen menu.
d=$(traces_dialog)
shot "$d" dialog-traces
close_dialog "$d" Escape dialog-traces

focus_main
xdotool mousemove --window "$main" "$(menu_x About)" 10 click 1
d=$(new_window) || die "About opened no dialog"
sleep 0.5
shot "$d" dialog-about
close_dialog "$d" Return dialog-about

quit_app

# ---------------------------------------------------------------- session 2

# A current pulse of -30 microA/cm2 from 1 to 1.5 ms, its marker and the
# action potential it starts.
start_app
dialog_by_key c dialog-current-pulses $'1\t1.5\t-30' Return
shot_whole_run run-current-pulse "the pulse run"
quit_app

# ---------------------------------------------------------------- session 2b

# A voltage clamp at 140 mV of depolarisation from 1 to 9 ms, drawn with the
# Ii scale 0.02 and the colour-blind safe colours chosen in the Traces dialog
# (by the keyboard: the seven check boxes, the scales, the palette).
start_app
focus_main
xdotool key --clearmodifiers l
d=$(new_window) || die "key L opened no dialog"
type_fields "$d" $'1\t9\t-140'
close_dialog "$d" Return "the clamp of session 2b"
d=$(traces_dialog)
xdotool windowfocus --sync "$d" 2>/dev/null || true
for _ in $(seq 7); do xdotool key --clearmodifiers Tab; done
xdotool key --clearmodifiers Right Right Tab space
sleep 0.3
close_dialog "$d" Return "the Traces dialog"
focus_main
xdotool key --clearmodifiers s
sleep 2
shot "$main" run-clamp-traces
[ -n "$(convert "$outdir/run-clamp-traces.png" -fill black +opaque '#56B4E9' -format '%@' info: 2>/dev/null | grep -v '^0x0')" ] ||
  die "the clamp run does not show Ii in sky blue"
quit_app

# ---------------------------------------------------------------- session 3

# A settings file with a malformed value is refused, and said so once the
# window is up.
start_app $' 1.20000000000000E+0001 -1.15000000000000E+0002 -1.06000000000000E+0001  3.6O000000000000E+0001  1.20000000000000E+0002  3.00000000000000E-0001  2.00000000000000E+0000  3.50000000000000E+0000  6.30000000000000E+0000\r\n4 3 1  1.00000000000000E+0000  1.00000000000000E+0000  1.00000000000000E+0000\r\n0 1 1\r\n50 50 400 420\r\n'
d=$(new_window) || die "a refused settings file was not reported"
sleep 0.5
shot "$d" message-refused-settings
close_dialog "$d" Return message-refused-settings
quit_app

# ---------------------------------------------------------------- session 4

# The modern convention, chosen in File > Conventions (the menu's sixth item)
# and kept for the user: the dialog, then the pulse run of session 2 typed
# as a depolarising +30 microA/cm2.
printf '[General]\nconvention=modern\nrestingPotential=-65.0\ntrueCurrent=0\n' >"$HHCALC_USER_SETTINGS"
start_app
do_menu_item 6 File
d=$(new_window) || die "File > Conventions opened no dialog"
sleep 0.5
shot "$d" dialog-conventions
close_dialog "$d" Escape dialog-conventions
focus_main
xdotool key --clearmodifiers c
d=$(new_window) || die "key C opened no dialog"
type_fields "$d" $'1\t1.5\t30'
close_dialog "$d" Return "the modern current pulse"
shot_whole_run run-current-pulse-modern "the modern pulse run"
quit_app
rm -f "$HHCALC_USER_SETTINGS"

echo "pictures saved in $outdir"
