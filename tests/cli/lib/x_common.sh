# Sourced by the window smoke tests with their own arguments (the hhcalc
# executable, the source folder): reruns the script under a virtual X server,
# a scratch folder, and `start` / `fail` for the real program.
# The script sets `shots` (a name for kept screenshots) before sourcing.
# shellcheck shell=bash
set -euo pipefail

if [ -z "${HH_SMOKE_UNDER_X:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "SKIP: xvfb-run is missing"
    exit 0
  fi
  HH_SMOKE_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

hhcalc=$(readlink -f "$1")
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.png; do [ -f "$f" ] && cp "$f" "/tmp/hhcalc-${shots}-$(basename "$f")"; done
  echo "(screenshots, if any, kept as /tmp/hhcalc-${shots}-*.png)"
  exit 1
}

# start [ARGS]: hhcalc in the background, $wid its window once on the screen.
start() {
  QT_QPA_PLATFORM=xcb "$hhcalc" "$@" >"$work/out.txt" 2>&1 &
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
