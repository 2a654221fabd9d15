#!/usr/bin/env bash
# Batch --measures: the spike table as CSV on standard output or in --csv
# FILE, in either convention, beside an unchanged export table; a run without
# a spike, and the refusals. Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

heading='spike,onset (ms),threshold (mV),peak (mV),amplitude (mV),time to peak (ms),half-width (ms),max rise (mV/ms),AHP (mV),AHP time (ms)'
field() { sed -n "$1p" "$2" | cut -d, -f"$3"; }

"$hhcalc" --batch --initial-voltage -15 --measures >m.csv 2>err.txt
status=$?
[ "$status" -eq 0 ] || fail "--measures exit status $status: $(cat err.txt)"
[ ! -s err.txt ] || fail "--measures wrote to standard error: $(cat err.txt)"
[ "$(head -n 1 m.csv)" = "$heading" ] || fail "heading: $(head -n 1 m.csv)"
[ "$(wc -l < m.csv)" -eq 2 ] || fail "expected one spike: $(cat m.csv)"
[ "$(awk -F, 'NR == 2 { print NF }' m.csv)" -eq 10 ] || fail "row: $(sed -n 2p m.csv)"
awk -F, 'NR == 2 { exit !($4 < -100 && $4 > -105 && $5 > 80 && $7 > 1 && $7 < 1.6 && $8 > 150 && $9 > 5) }' m.csv ||
    fail "not the -15 mV spike's measures: $(sed -n 2p m.csv)"

# To a file: the same text, nothing on standard output; the export table
# only with --out, as without --measures.
"$hhcalc" --batch --initial-voltage -15 --measures --csv spikes.csv --out traces.dat >out.txt 2>err.txt ||
    fail "--csv exit status $?: $(cat err.txt)"
[ ! -s out.txt ] || fail "--csv also wrote to standard output"
cmp -s spikes.csv m.csv || fail "the file differs from standard output"
"$hhcalc" --batch --initial-voltage -15 >plain.txt 2>/dev/null
head -c -1 traces.dat | cmp -s - plain.txt || fail "the export table of a measured run differs"

# The modern convention: potentials as E = Er - V, the rest unchanged.
"$hhcalc" --batch --convention modern --resting-potential -70 --initial-voltage -55 --measures >modern.csv 2>err.txt ||
    fail "modern exit status $?: $(cat err.txt)"
[ "$(head -n 1 modern.csv)" = "$heading" ] || fail "modern heading: $(head -n 1 modern.csv)"
for col in 3 4 9; do
    awk -v a="$(field 2 m.csv $col)" -v b="$(field 2 modern.csv $col)" 'BEGIN { d = -70 - a - b; exit !(d < 1e-9 && d > -1e-9) }' ||
        fail "column $col: $(field 2 m.csv $col) in 1952, $(field 2 modern.csv $col) modern"
done
for col in 2 5 6 7 8 10; do
    [ "$(field 2 m.csv $col)" = "$(field 2 modern.csv $col)" ] || fail "column $col differs between the conventions"
done

# A train of spikes: one row each, numbered.
"$hhcalc" --batch --current-pulse 1:60:-20 --max-time 60 --measures >train.csv 2>err.txt || fail "train: $(cat err.txt)"
[ "$(wc -l < train.csv)" -eq 6 ] || fail "expected 5 spikes: $(cat train.csv)"
[ "$(cut -d, -f1 train.csv | tail -n +2 | tr '\n' ' ')" = "1 2 3 4 5 " ] || fail "rows not numbered"

# No spike: the heading alone, and one line on standard error.
"$hhcalc" --batch --initial-voltage -5 --measures >none.csv 2>err.txt
status=$?
[ "$status" -eq 0 ] || fail "no spike: exit status $status"
[ "$(cat none.csv)" = "$heading" ] || fail "no spike: $(cat none.csv)"
grep -q 'no spike' err.txt && [ "$(wc -l < err.txt)" -eq 1 ] || fail "no spike: $(cat err.txt)"

# --criterion: the spike rule's criterion, typed in the convention. At the
# default it changes nothing; -30 mV begins the spike sooner; beyond the
# peak there is no spike, and the message names that criterion.
"$hhcalc" --batch --initial-voltage -15 --measures --criterion -50 2>/dev/null | cmp -s - m.csv ||
    fail "--criterion -50 is not the default"
"$hhcalc" --batch --convention modern --resting-potential -70 --initial-voltage -55 --measures --criterion -20 2>/dev/null |
    cmp -s - modern.csv || fail "--criterion -20 at Er -70 is not the default criterion E = Er + 50"
"$hhcalc" --batch --initial-voltage -15 --measures --criterion -30 >c30.csv 2>err.txt || fail "--criterion -30: $(cat err.txt)"
[ "$(wc -l < c30.csv)" -eq 2 ] || fail "--criterion -30: expected one spike: $(cat c30.csv)"
awk -v a="$(field 2 c30.csv 2)" -v b="$(field 2 m.csv 2)" 'BEGIN { exit !(a < b) }' ||
    fail "--criterion -30 does not begin the spike sooner than -50: $(field 2 c30.csv 2) against $(field 2 m.csv 2)"
"$hhcalc" --batch --initial-voltage -15 --measures --criterion -110 >c110.csv 2>err.txt
[ "$(cat c110.csv)" = "$heading" ] && grep -qE 'no spike \(criterion -110(\.0)? mV\)' err.txt ||
    fail "--criterion -110 beyond the peak: $(cat c110.csv) $(cat err.txt)"
"$hhcalc" --batch --initial-voltage -15 --criterion -30 >out.txt 2>err.txt
[ $? -eq 2 ] && grep -qF -- '--criterion: only with --measures or an experiment' err.txt && [ ! -s out.txt ] ||
    fail "--criterion without --measures: $(cat err.txt)"
"$hhcalc" --batch --initial-voltage -15 --measures --criterion x >out.txt 2>err.txt
[ $? -eq 2 ] && grep -qF -- '--criterion' err.txt && [ ! -s out.txt ] || fail "--criterion x: $(cat err.txt)"

# Refusals: with an experiment or the phase plane, and a file that cannot be written.
"$hhcalc" --batch --experiment threshold --measures >out.txt 2>err.txt
[ $? -eq 2 ] && grep -qF -- '--measures' err.txt || fail "--measures with an experiment: $(cat err.txt)"
"$hhcalc" --batch --initial-voltage -15 --measures --phase-plane >out.txt 2>err.txt
[ $? -eq 2 ] && grep -qF -- '--phase-plane' err.txt && [ ! -s out.txt ] || fail "--measures with --phase-plane: $(cat err.txt)"
"$hhcalc" --batch --initial-voltage -15 --measures --csv no/such/folder/m.csv >out.txt 2>err.txt
[ $? -eq 1 ] && grep -qF -- '--csv' err.txt && [ ! -s out.txt ] || fail "unwritable --csv: $(cat err.txt)"

"$hhcalc" --batch --help | grep -qF -- '--measures' || fail "--help does not list --measures"

finish "batch measures: all passed"
