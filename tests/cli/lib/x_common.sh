# Sourced by the window smoke tests with their own arguments (the hhcalc
# executable, the source folder): reruns the script under a virtual X server,
# a scratch folder, and `start` / `fail` for the real program.
# The script sets `shots` (a name for kept screenshots) before sourcing.
# shellcheck shell=bash
set -euo pipefail

# The server picks a free display number itself and writes it to fd 3
# (-displayfd): scripts started side by side never race for one, as they
# can with xvfb-run -a.
if [ -z "${HH_SMOKE_UNDER_X:-}" ]; then
  if ! command -v Xvfb >/dev/null; then
    echo "SKIP: Xvfb is missing"
    exit 0
  fi
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  display_number=$(tr -dc '0-9' <"$display_file")
  rm -f "$display_file"
  if [ -z "$display_number" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    echo "FAIL: Xvfb did not start"
    exit 1
  fi
  status=0
  DISPLAY=":$display_number" HH_SMOKE_UNDER_X=1 bash "$0" "$@" || status=$?
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  exit "$status"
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

# start [ARGS]: hhcalc in the background, $wid its window once painted.
start() {
  QT_QPA_PLATFORM=xcb "$hhcalc" "$@" >"$work/out.txt" 2>&1 &
  pid=$!
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --name '^Hodgkin and Huxley$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || fail "hhcalc ended before its window appeared: $(cat "$work/out.txt")"
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window named 'Hodgkin and Huxley'"
  sleep 1  # first paint
}

# expect_exit WHAT: hhcalc ends within 10 s after WHAT, with status 0.
expect_exit() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "hhcalc still runs 10 s after $1"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "hhcalc ended with status $status after $1: $(cat "$work/out.txt")"
}
