#!/usr/bin/env bash
# The shaped currents in batch mode: --ramp, --sine and --noise, their
# refusals, their convention, the noise's seed, and a protocol file's tables
# giving the run of the options.
# Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

# refused EXPECTED-TEXT... -- ARGS...: exit status 2, one line naming the
# option, the value and what is wrong, nothing written.
refused() {
    local expected=()
    while [ "$1" != "--" ]; do expected+=("$1"); shift; done
    shift
    rm -f out.dat
    "$hhcalc" --batch --out out.dat "$@" >stdout.txt 2>stderr.txt
    local status=$? what="$*"
    [ "$status" -eq 2 ] || fail "[$what] exit status $status, expected 2"
    [ ! -e out.dat ] || fail "[$what] wrote the output file"
    [ "$(wc -l < stderr.txt)" -eq 1 ] || fail "[$what] message is not one line: $(cat stderr.txt)"
    for e in "${expected[@]}"; do
        grep -qF -- "$e" stderr.txt || fail "[$what] message lacks '$e': $(cat stderr.txt)"
    done
}

refused --ramp '"1:2:3"' "FROM:TO:START:END" -- --ramp 1:2:3
refused --ramp '"5:1:0:-10"' "must end after it starts" -- --ramp 5:1:0:-10
refused --ramp '"x"' "not a number" -- --ramp 1:2:x:3
refused --sine '"1:2:3"' "FROM:TO:AMPLITUDE:HZ[:PHASE[:OFFSET]]" -- --sine 1:2:3
refused --sine '"1:2:3:4:5:6:7"' "FROM:TO:AMPLITUDE:HZ" -- --sine 1:2:3:4:5:6:7
refused --sine '"0:10:5:30000"' "frequency" "at most 25000 Hz" -- --sine 0:10:5:30000
refused --sine '"0:10:5:0"' "greater than 0" -- --sine 0:10:5:0
refused --noise '"0:10:1:2:3"' "FROM:TO:MEAN:SD:TAU:SEED" -- --noise 0:10:1:2:3
refused --noise '"0:10:-5:-3:1:42"' "standard deviation must not be negative" -- --noise 0:10:-5:-3:1:42
refused --noise '"0:10:-5:3:0.001:42"' "correlation time must be at least 0.01 ms" -- --noise 0:10:-5:3:0.001:42
refused --noise '"4.5"' "whole number" -- --noise 0:10:-5:3:1:4.5
refused --noise '"-1"' "whole number" -- --noise 0:10:-5:3:1:-1
eleven=()
for i in $(seq 11); do eleven+=(--sine "$i:$((i + 1)):1:100"); done
refused --sine "at most 10 entries" -- "${eleven[@]}"
"$hhcalc" --batch --experiment threshold --ramp 1:2:0:-1 >/dev/null 2>err.txt && fail "a ramp with a threshold experiment ran"
grep -qF -- "--ramp: not with an experiment" err.txt || fail "the ramp with an experiment: $(cat err.txt)"

run() { "$hhcalc" --batch "$@" 2>err.txt || fail "[$*] refused: $(cat err.txt)"; }

# The same seed, the same run; another seed, another.
run --noise 0:10:-5:3:1:42 >a.txt
run --noise 0:10:-5:3:1:42 >b.txt
run --noise 0:10:-5:3:1:43 >c.txt
cmp -s a.txt b.txt || fail "one seed gave two runs"
cmp -s a.txt c.txt && fail "two seeds gave one run"
run >rest.txt
cmp -s a.txt rest.txt && fail "the noise changed nothing"

# An experiment's runs under the same noise give the same table on one
# thread and on four: a gNa sweep of the spikes the noise fires.
sweep=(--experiment sweep --sweep gNa=120,100,80,60 --measure spikes --max-time 100 --noise 0:100:-5:5:1:3)
"$hhcalc" --batch "${sweep[@]}" --jobs 1 --csv one.csv 2>err.txt || fail "the noisy sweep on one thread: $(cat err.txt)"
"$hhcalc" --batch "${sweep[@]}" --jobs 4 --csv four.csv 2>err.txt || fail "the noisy sweep on four threads: $(cat err.txt)"
cmp -s one.csv four.csv || fail "the noisy sweep differs between one thread and four: $(paste one.csv four.csv)"
[ "$(wc -l < one.csv)" -eq 5 ] || fail "the noisy sweep's table: $(cat one.csv)"

# A sine's phase and offset default to 0.
run --sine 1:9:-5:100 >short.txt
run --sine 1:9:-5:100:0:0 >long.txt
cmp -s short.txt long.txt || fail "the sine's defaults are not phase 0 and offset 0"
# A large depolarising ramp fires (1952: negative), a hyperpolarising one does not.
run --ramp 1:5:0:-40 >up.txt
run --ramp 1:5:0:40 >down.txt
read -r v _ < <(min_v up.txt)
awk -v v="$v" 'BEGIN { exit !(v < -80) }' || fail "a ramp to -40 microA did not fire (most negative V $v)"
read -r v _ < <(min_v down.txt)
awk -v v="$v" 'BEGIN { exit !(v > -5) }' || fail "a ramp to +40 microA moved V to $v"

# In the modern convention a depolarising current is positive: the same run.
run --ramp 1:5:0:-40 --sine 2:8:3:200:30:-1 --noise 0:10:-2:3:0.5:7 >old.txt
run --convention modern --ramp 1:5:0:40 --sine 2:8:-3:200:30:1 --noise 0:10:2:3:0.5:7 >modern.txt
awk -F'\t' '{ print $1 }' old.txt >old-t.txt
awk -F'\t' '{ print $1 }' modern.txt >modern-t.txt
cmp -s old-t.txt modern-t.txt || fail "the modern convention's shapes gave another run"

# A protocol file's tables give the run of the options.
cat >shapes.toml <<'EOF'
[[current_ramps]]
from_ms = 1
to_ms = 5
start_uA_per_cm2 = 0
end_uA_per_cm2 = -40
[[current_sines]]
from_ms = 2
to_ms = 8
amplitude_uA_per_cm2 = 3
frequency_Hz = 200
phase_deg = 30
offset_uA_per_cm2 = -1
[[current_noise]]
from_ms = 0
to_ms = 10
mean_uA_per_cm2 = -2
sd_uA_per_cm2 = 3
tau_ms = 0.5
seed = 7
EOF
run --protocol shapes.toml >file.txt
cmp -s file.txt old.txt || fail "the protocol file's shapes gave another run than the options"
# Refused there as on the command line, naming the table.
sed 's/frequency_Hz = 200/frequency_Hz = 30000/' shapes.toml >fast.toml
"$hhcalc" --batch --protocol fast.toml >/dev/null 2>err.txt && fail "a sine of 30000 Hz in a file ran"
grep -qF "current_sines[1]" err.txt && grep -qF "at most 25000 Hz" err.txt ||
    fail "the refused sine's message: $(cat err.txt)"

finish "batch shapes: options, refusals, convention, seed and protocol tables"
