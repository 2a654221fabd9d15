# Sourced by the window smoke tests with their own arguments (the hhcalc
# executable, the source folder): reruns the script under a virtual X server,
# a scratch folder, and `start` / `fail` for the real program.
# The script sets `shots` (a name for kept screenshots) before sourcing.
# shellcheck shell=bash
set -euo pipefail

# The server is started here rather than by xvfb-run -a: that one picks the
# display number from the lock files of the servers already up, so two of
# these tests started at once (ctest -j) can pick the same number, and one's
# client then connects to no server or to the other's ("could not connect to
# display"). Xvfb -displayfd binds the first free display itself, at once,
# and writes its number when it accepts connections. -noreset: by default
# the server resets whenever its last client goes (the program between two
# starts, xdotool between two calls) and refuses the connections that come
# meanwhile, which a busy machine makes likely.
if ! command -v Xvfb >/dev/null || ! command -v xauth >/dev/null || ! command -v mcookie >/dev/null; then
  echo "SKIP: Xvfb, xauth or mcookie is missing"
  exit 0
fi
x_dir=$(mktemp -d)
x_pid=""
stop_x() {
  [ -n "$x_pid" ] && kill "$x_pid" 2>/dev/null && wait "$x_pid" 2>/dev/null || true
  rm -rf "$x_dir"
}
trap stop_x EXIT
cookie=$(mcookie)
# The server takes every cookie of its file; the client looks its display up.
: >"$x_dir/server"
: >"$x_dir/client"
xauth -q -f "$x_dir/server" add :0 . "$cookie"
# The screen: 1024 x 768 unless the script sets x_screen before sourcing.
Xvfb -displayfd 3 -screen 0 "${x_screen:-1024x768x24}" -nolisten tcp -noreset -auth "$x_dir/server" 3>"$x_dir/display" 2>"$x_dir/xvfb.log" &
x_pid=$!
for _ in $(seq 600); do
  [ -s "$x_dir/display" ] && break
  kill -0 "$x_pid" 2>/dev/null || { echo "FAIL: Xvfb did not start: $(cat "$x_dir/xvfb.log")"; exit 1; }
  sleep 0.1
done
[ -s "$x_dir/display" ] || { echo "FAIL: Xvfb gave no display in 60 s"; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$x_dir/display")"
export XAUTHORITY="$x_dir/client"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

hhcalc=$(readlink -f "$1")
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
  stop_x
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.png; do [ -f "$f" ] && cp "$f" "/tmp/hhcalc-${shots}-$(basename "$f")"; done
  echo "(screenshots, if any, kept as /tmp/hhcalc-${shots}-*.png)"
  exit 1
}

# start [ARGS]: hhcalc in the background, $wid its window once on the screen.
# Without XDG_RUNTIME_DIR, as from a plain terminal: nothing may be said on
# standard error for it (quiet_so_far checks).
start() {
  env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=xcb "$hhcalc" "$@" >"$work/out.txt" 2>&1 &
  pid=$!
  wid=""
  within 30 found_window || fail "no window named 'Hodgkin and Huxley': $(cat "$work/out.txt")"
  # Named before it is mapped: wait until the window is on the screen.
  within 20 viewable || fail "the window never became viewable"
}

# The program's window, by its title ("Hodgkin and Huxley - ZELB.hxl").
found_window() {
  running || fail "hhcalc ended before its window appeared: $(cat "$work/out.txt")"
  wid=$(xdotool search --name '^Hodgkin and Huxley( - .*)?$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ]
}

running() { kill -0 "$pid" 2>/dev/null; }
# The program has said nothing on its standard output or error.
quiet_so_far() { [ ! -s "$work/out.txt" ] || fail "hhcalc wrote: $(cat "$work/out.txt")"; }
viewable() { xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# within SECONDS COMMAND...: true once COMMAND succeeds, tried every 0.1 s;
# false when it has not within SECONDS. A check waits for what it checks,
# however loaded the machine, and no longer than it must.
within() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}

# expect_exit WHAT: hhcalc ends within 20 s after WHAT, with status 0.
expect_exit() {
  within 20 eval '! running' || fail "hhcalc still runs 20 s after $1"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "hhcalc ended with status $status after $1: $(cat "$work/out.txt")"
}
