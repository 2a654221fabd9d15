#!/usr/bin/env bash
# The real program under an X server whose connection to it is cut (the
# client killed by the server, as when the display goes away): idle, and
# during a run, the process ends within 10 s with status 1 and says why on
# standard error; it does not crash (no abort, no terminate, no sanitizer
# report).
# Arguments: $1 = the hhcalc executable, $2 = the source folder.
shots=display-lost
source "$(dirname "$(readlink -f "$0")")/lib/x_common.sh" "$@"

# expect_lost WHAT: hhcalc ends within 10 s after its client was killed,
# with status 1 and the reason, and nothing else went wrong.
expect_lost() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "hhcalc still runs 10 s after $1"
  local status=0
  wait "$pid" || status=$?
  pid=""
  echo "after $1: status $status"
  [ "$status" -eq 1 ] || fail "hhcalc ended with status $status after $1: $(cat "$work/out.txt")"
  grep -q "^hhcalc: the display went away" "$work/out.txt" ||
    fail "hhcalc did not say why it ended after $1: $(cat "$work/out.txt")"
  if grep -Eq "terminate called|Sanitizer|runtime error|Aborted|Segmentation" "$work/out.txt"; then
    fail "hhcalc did not end cleanly after $1: $(cat "$work/out.txt")"
  fi
}

cd "$work"
start
xdotool windowkill "$wid"
expect_lost "the display went away while idle"

# A run long enough to be going on when the display goes: 100 s of membrane
# time under a long current pulse.
cat >"$work/long.toml" <<'TOML'
[run]
initial_voltage_mV = 0.0
max_time_ms = 100000.0

[[current_pulses]]
from_ms = 1.0
to_ms = 99000.0
strength_uA_per_cm2 = -20.0
TOML
start long.toml
xdotool windowfocus --sync "$wid"
# The run has started once the process has one thread more: the calculation's.
threads() { ls "/proc/$pid/task" | wc -l; }
before=$(threads)
xdotool key --clearmodifiers s
for _ in $(seq 100); do
  [ "$(threads)" -gt "$before" ] && break
  sleep 0.1
done
[ "$(threads)" -gt "$before" ] || fail "no calculation thread 10 s after S ($before threads)"
kill -0 "$pid" 2>/dev/null || fail "hhcalc ended during the run: $(cat "$work/out.txt")"
xdotool windowkill "$wid"
expect_lost "the display went away during a run"
echo "PASS"
