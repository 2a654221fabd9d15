#!/usr/bin/env bash
# Batch runs: the table on standard output and in a file, the summary, and
# the options that shape a run. Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

# Lines of exactly 73 bytes (72 + LF, the 72nd being CR).
bad_lines() { awk '{ if (length($0) != 72 || substr($0, 72, 1) != "\r") bad++ } END { print bad + 0 }' "$1"; }
line_count() { tr -cd '\n' < "$1" | wc -c; }

# The action potential at -15 mV on standard output.
"$hhcalc" --batch --initial-voltage -15 >ap.txt 2>err.txt
status=$?
[ "$status" -eq 0 ] || fail "--initial-voltage -15 exit status $status"
[ ! -s err.txt ] || fail "unexpected standard error: $(cat err.txt)"
[ "$(line_count ap.txt)" -eq 801 ] || fail "expected 801 lines, got $(line_count ap.txt)"
[ "$(bad_lines ap.txt)" -eq 0 ] || fail "$(bad_lines ap.txt) lines are not 73 characters"
[ "$(wc -c < ap.txt)" -eq $((801 * 73)) ] || fail "standard output holds $(wc -c < ap.txt) bytes"
read -r vmin tmin < <(min_v ap.txt)
awk -v v="$vmin" -v t="$tmin" 'BEGIN { exit !(v < -95 && v > -110 && t > 1 && t < 3) }' ||
    fail "no action potential: most negative V $vmin at $tmin"
last_t=$(tail -n 1 ap.txt | cut -f1 | tr -d ' ')
[ "$last_t" = "10.01" ] || fail "last t is $last_t"
first=$(head -n 1 ap.txt | cut -f1-2 | tr -d ' ')
[ "$first" = "$(printf '0.00\t0.00')" ] || fail "record 0 is not the start-up state: $first"

# The same run into a file: the text and one 0x1A byte; nothing on standard output.
"$hhcalc" --batch --initial-voltage -15 --out traces.dat >out.txt 2>err.txt
status=$?
[ "$status" -eq 0 ] || fail "--out exit status $status: $(cat err.txt)"
[ ! -s out.txt ] || fail "--out also wrote to standard output"
[ "$(wc -c < traces.dat)" -eq $((801 * 73 + 1)) ] || fail "the file holds $(wc -c < traces.dat) bytes"
[ "$(tail -c 3 traces.dat | od -An -tx1 | tr -d ' \n')" = "0d0a1a" ] || fail "the file does not end in CR LF 0x1A"
head -c $((801 * 73)) traces.dat | cmp -s - ap.txt || fail "the file's text differs from standard output"

# The summary goes to standard error.
"$hhcalc" --batch --initial-voltage -15 --summary >/dev/null 2>summary.txt || fail "--summary failed"
grep -qx 'samples: 800' summary.txt || fail "summary without 'samples: 800': $(cat summary.txt)"
steps=$(sed -n 's/^steps: //p' summary.txt)
[ -n "$steps" ] && [ "$steps" -gt 1500 ] && [ "$steps" -lt 1570 ] || fail "summary steps: '$steps'"
grep -q '^most negative V: -10[0-9]\.[0-9][0-9] mV at t [12]\.' summary.txt || fail "summary extreme: $(cat summary.txt)"
grep -q '^corrector errors: n 0, m 0, h 0, v 0$' summary.txt || fail "summary corrector errors: $(cat summary.txt)"

# Without a stimulus a depolarisation of 5 mV gives no action potential.
"$hhcalc" --batch --initial-voltage -5 >rest.txt || fail "--initial-voltage -5 failed"
read -r vmin tmin < <(min_v rest.txt)
awk -v v="$vmin" 'BEGIN { exit !(v > -20) }' || fail "-5 mV fired: $vmin"

# Stimuli fire from rest; a clamp holds V exactly over its interval.
for stim in "--current-pulse 1:1.5:-30" "--voltage-step 1:-15" "--voltage-step 0.5:-2 --voltage-step 1:-15"; do
    # shellcheck disable=SC2086
    "$hhcalc" --batch $stim >stim.txt || fail "$stim failed"
    read -r vmin tmin < <(min_v stim.txt)
    awk -v v="$vmin" -v t="$tmin" 'BEGIN { exit !(v < -90 && t > 1) }' || fail "$stim: no action potential ($vmin at $tmin)"
done
"$hhcalc" --batch --clamp 2:4:-50 >clamp.txt || fail "--clamp failed"
held=$(awk -F'\t' '$1 + 0 > 2.1 && $1 + 0 < 3.9 { n++; if ($2 + 0 != -50) bad++ } END { print n + 0, bad + 0 }' clamp.txt)
read -r n_held n_bad <<<"$held"
[ "$n_held" -gt 100 ] && [ "$n_bad" -eq 0 ] || fail "clamp at -50 between 2 and 4 ms: samples, not held = $held"

# --max-time: 4 ms at rest gives a sample after every 0.01 ms step.
"$hhcalc" --batch --max-time 4 >short.txt || fail "--max-time 4 failed"
[ "$(line_count short.txt)" -eq 401 ] || fail "--max-time 4: $(line_count short.txt) lines"

# Settings: ZELB.hxl of the current folder is read, --settings names another file.
printf ' 1.2E1 -1.15E2 -1.06E1 3.6E1 0 3E-1 2 3.5 6.3\r\n4 3 1 1 1 1\r\n0 1 1\r\n50 50 400 420\r\n' > nona.hxl
mkdir -p cwd && cp nona.hxl cwd/ZELB.hxl
for how in "--settings nona.hxl" "cwd"; do
    if [ "$how" = cwd ]; then
        (cd cwd && "$hhcalc" --batch --initial-voltage -15 >../ttx.txt) || fail "ZELB.hxl run failed"
    else
        # shellcheck disable=SC2086
        "$hhcalc" --batch $how --initial-voltage -15 >ttx.txt || fail "$how failed"
    fi
    read -r vmin tmin < <(min_v ttx.txt)
    awk -v v="$vmin" 'BEGIN { exit !(v > -15.01) }' || fail "gNa 0 from $how still fired: $vmin"
done

# A batch run has no window to yield to: it never sleeps, whatever the
# settings file's Consider Multitask flag says (here on).
printf ' 1.2E1 -1.15E2 -1.06E1 3.6E1 1.2E2 3E-1 2 3.5 6.3\r\n4 3 1 1 1 1\r\n0 1 1\r\n50 50 400 420\r\n' > multitask.hxl
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then
    # (A sanitizer build's leak check cannot run under a tracer.)
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        strace -f -qq -e trace=nanosleep,clock_nanosleep -o sleeps.txt "$hhcalc" --batch --settings multitask.hxl \
        --initial-voltage -15 >sleepy.txt 2>err.txt || fail "the traced run failed: $(cat err.txt)"
    cmp -s sleepy.txt ap.txt || fail "the traced run's table differs"
    [ "$(grep -c sleep sleeps.txt)" -eq 0 ] || fail "the batch run slept $(grep -c sleep sleeps.txt) times"
else
    skip "counting sleeps: strace is missing or not allowed"
fi

# A run that ends before its maximum time, or has corrector errors, says when
# and why in one line on standard error; the table stays as written, status 0.
# early NAME EXPECTED ARGS...
early() {
    local name=$1 expected=$2
    shift 2
    "$hhcalc" --batch "$@" >early.txt 2>err.txt
    local status=$?
    [ "$status" -eq 0 ] || fail "[$name] exit status $status"
    [ "$(wc -l < err.txt)" -eq 1 ] || fail "[$name] not one line on standard error: $(cat err.txt)"
    grep -qF -- "$expected" err.txt || fail "[$name] message lacks '$expected': $(cat err.txt)"
    [ -s early.txt ] || fail "[$name] no table"
}
early "|V| beyond 200 mV at the start" "ended early, at t 0.000 of 10.000 ms: V reached -250.00 mV" --initial-voltage -250
# A multiplier of 100000 on dn/dt is within its range, but no step of 0.01 ms
# follows gates that fast: V stops being a number at once.
printf ' 1.2E1 -1.15E2 -1.06E1 3.6E1 1.2E2 3E-1 2 3.5 6.3\r\n4 3 1 1E5 1 1\r\n0 1 1\r\n50 50 400 420\r\n' > fast.hxl
early "gates too fast" "V is not a number; corrector errors: n " --settings fast.hxl --initial-voltage -15 --max-time 4
[ "$(line_count early.txt)" -lt 401 ] || fail "[gates too fast] the table is not the early end's"
"$hhcalc" --batch --settings fast.hxl --initial-voltage -15 --max-time 4 --summary >/dev/null 2>err.txt
grep -q '^hhcalc: the run ended early' err.txt && grep -q '^corrector errors: n' err.txt ||
    fail "early end with --summary: $(cat err.txt)"
# A capacity of 0 has no dV/dt: the settings file is refused, nothing is run.
printf ' 1.2E1 -1.15E2 -1.06E1 3.6E1 1.2E2 3E-1 0 3.5 6.3\r\n4 3 1 1 1 1\r\n0 1 1\r\n50 50 400 420\r\n' > nocap.hxl
"$hhcalc" --batch --settings nocap.hxl --initial-voltage -15 --max-time 4 >nocap.txt 2>err.txt
status=$?
[ "$status" -eq 2 ] || fail "[no capacity] exit status $status"
[ ! -s nocap.txt ] || fail "[no capacity] a table was written"
grep -qF 'Cm: "0" is out of range (Cm must be greater than 0 and at most 100000' err.txt ||
    fail "[no capacity] message: $(cat err.txt)"

# Progress: on a terminal a long run shows it and ends on a clean line; with
# standard error not a terminal nothing is added.
"$hhcalc" --batch --max-time 50000 --out long.dat 2>err.txt || fail "--max-time 50000 failed"
[ ! -s err.txt ] || fail "a long run wrote to standard error that is no terminal: $(head -c 200 err.txt)"
if command -v script >/dev/null && script -qec true /dev/null >/dev/null 2>&1; then
    script -qec "'$hhcalc' --batch --max-time 50000 --out tty.dat" /dev/null >tty.txt 2>&1 </dev/null ||
        fail "the run on a terminal failed: $(tr '\r' '\n' < tty.txt | tail -n 3)"
    grep -qa '% of the run' tty.txt || fail "no progress on a terminal: $(head -c 300 tty.txt | od -c | head -n 5)"
    [ "$(tail -c 1 tty.txt | od -An -tx1 | tr -d ' ')" = "0d" ] || fail "the progress line is not erased at the end"
    cmp -s tty.dat long.dat || fail "the run on a terminal wrote another table"
else
    skip "progress on a terminal: script(1) is missing"
fi

finish "batch runs: all passed"
