#!/usr/bin/env bash
# Batch experiments: each kind's CSV, figures and chart; the same table on 1
# and 15 threads; protocol files and the options that override them; refused
# options and files (exit 2, nothing written); a stopped experiment writes
# nothing. Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

# kind | options (small, so that each runs in a moment) | CSV header | rows | figures on standard error
cases=(
    "threshold|--precision 0.01|pulse start (ms),duration (ms),threshold (µA/cm² scaled stimulus)|1|threshold"
    "threshold|--stimulus initial-voltage --precision 0.01|threshold initial voltage (mV)|1|threshold"
    "strength-duration|--durations 0.1,1,10 --precision 0.01|duration (ms),threshold (µA/cm² scaled stimulus)|3|rheobase;chronaxie"
    "strength-duration|--durations 0.1,1,10 --precision 0.01 --true-current|duration (ms),threshold (µA/cm²)|3|rheobase;chronaxie"
    "refractory|--intervals 3,8,20 --precision 0.01|interval (ms),threshold (µA/cm² scaled stimulus),threshold ratio|3|single-pulse threshold;absolute refractory period;relative refractory period"
    "clamp-family|--potentials 0,-50,-100 --clamp-interval 1:6|potential (mV),Ii min (µA/cm²),Ii max (µA/cm²),Ii end (µA/cm²),Ii early (µA/cm²),gNa max (mS/cm²),gK max (mS/cm²)|3|early current reversal"
    "f-i|--currents 0,-10,-20 --max-time 100|current (µA/cm² scaled stimulus),spikes,frequency (Hz),first spike (ms),last spike (ms)|3|repetitive firing from"
    "inactivation|--prepulses 20,0,-10,-20|prepulse potential (mV),gNa peak (mS/cm²),INa peak (µA/cm²),inactivation|4|V½;slope"
    "recovery|--recovery-intervals 2,8,30|interval (ms),INa peak 1 (µA/cm²),INa peak 2 (µA/cm²),recovery|3|time constant"
    "tail|--return-potentials 20,0,-20|return potential (mV),Ii instantaneous (µA/cm²),Ii end (µA/cm²)|3|tail current reversal"
    "sweep|--sweep gNa=120,60 --precision 0.01|gNa (mS/cm²),threshold (µA/cm² scaled stimulus)|2|"
    "sweep|--sweep temp=6.3,20 --measure spikes --current-pulse 0:50:-10 --max-time 50|Temp (°C),spikes|2|"
    "sweep|--sweep temp=6.3,30 --measure half-width --current-pulse 1:1.5:-30|Temp (°C),half-width (ms)|2|runs without a spike"
    "sweep|--sweep gNa=120,90 --measure amplitude --current-pulse 1:1.5:-30 --criterion -40|gNa (mS/cm²),amplitude (mV)|2|runs without a spike"
)
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r kind options header rows figures <<<"$c"
    n=$((n + 1))
    # shellcheck disable=SC2086
    "$hhcalc" --batch --experiment "$kind" $options --csv "t$n.csv" --png "t$n.png" --jobs 15 >out.txt 2>err.txt
    status=$?
    [ "$status" -eq 0 ] || { fail "$kind $options: exit status $status: $(cat err.txt)"; continue; }
    [ ! -s out.txt ] || fail "$kind: with --csv, output on standard output"
    [ "$(head -n 1 "t$n.csv")" = "$header" ] || fail "$kind: header $(head -n 1 "t$n.csv"), expected $header"
    [ "$(($(wc -l <"t$n.csv") - 1))" -eq "$rows" ] || fail "$kind: $(($(wc -l <"t$n.csv") - 1)) rows, expected $rows"
    IFS=';' read -ra names <<<"$figures"
    for f in "${names[@]}"; do
        grep -qE "^$f = (-?[0-9.]+(e[-+]?[0-9]+)?( |$)|none)" err.txt || fail "$kind: no figure '$f' on standard error: $(cat err.txt)"
    done
    # Standard error is no terminal: one line per finished row.
    [ "$(grep -c " rows done$" err.txt)" -eq "$rows" ] || fail "$kind: not one progress line per row: $(cat err.txt)"
    is_png "t$n.png" || fail "$kind: t$n.png is not a PNG file"
    if command -v identify >/dev/null; then
        [ "$(identify -format '%wx%h' "t$n.png")" = "640x420" ] || fail "$kind: chart of $(identify -format '%wx%h' "t$n.png")"
    fi
    # The same table bit for bit on one thread, and on standard output without --csv.
    # shellcheck disable=SC2086
    "$hhcalc" --batch --experiment "$kind" $options --jobs 1 >one.csv 2>/dev/null
    cmp -s one.csv "t$n.csv" || fail "$kind: the table on 1 thread differs from the one on 15"
done
grep -q '^1.0,0.5,-19.0' t1.csv || fail "the 0.5 ms pulse threshold is not about -19.0 µA/cm²: $(cat t1.csv)"

# A sweep of a spike measure: the first spike's, as --measures gives it for
# the same run; an empty cell for a run without a spike, counted on standard
# error; the amplitude the same in both conventions, a peak converted.
"$hhcalc" --batch --experiment sweep --sweep temp=6.3,30 --measure half-width --current-pulse 1:1.5:-30 >hw.csv 2>err.txt
first=$("$hhcalc" --batch --current-pulse 1:1.5:-30 --measures 2>/dev/null | awk -F, 'NR == 2 { print $7 }')
[ "$(sed -n 2p hw.csv)" = "6.3,$first" ] || fail "the half-width at 6.3 °C is not that of --measures ($first): $(cat hw.csv)"
[ "$(sed -n 3p hw.csv)" = "30.0," ] || fail "the run at 30 °C has no spike, yet its cell is not empty: $(cat hw.csv)"
grep -qx 'runs without a spike = 1' err.txt || fail "the run without a spike is not counted: $(cat err.txt)"
for measure in amplitude spike-peak; do
    "$hhcalc" --batch --experiment sweep --sweep gNa=120 --measure "$measure" --current-pulse 1:1.5:-30 2>/dev/null | sed -n 2p >old.txt
    "$hhcalc" --batch --convention modern --resting-potential -70 --experiment sweep --sweep gNa=120 --measure "$measure" \
        --current-pulse 1:1.5:30 2>/dev/null | sed -n 2p >new.txt
    awk -F, -v m="$measure" 'NR == FNR { a = $2; next } { b = $2; want = m == "amplitude" ? a : -70 - a; d = b - want
        exit !(a != "" && d < 1e-9 && d > -1e-9) }' old.txt new.txt ||
        fail "$measure in the modern convention: $(cat new.txt) against $(cat old.txt) in 1952"
done

# The summary shows a threshold to the digits its precision gives (0.001: 4).
"$hhcalc" --batch --experiment threshold >/dev/null 2>err.txt
grep -qx 'threshold = -19.03 µA/cm²' err.txt || fail "the threshold is not shown as -19.03 µA/cm²: $(cat err.txt)"
# A clamp family from -120 to +100 mV in steps of 5 reverses near vNa, not
# where the tiny current at the holding potential changes sign.
# shellcheck disable=SC2046
"$hhcalc" --batch --experiment clamp-family --potentials $(seq -s, -120 5 100) >/dev/null 2>err.txt
reversal=$(sed -n 's/^early current reversal = \(.*\) mV$/\1/p' err.txt)
awk -v r="$reversal" 'BEGIN { exit !(r != "" && r <= -105 && r >= -110) }' ||
    fail "the -120..100 mV family's early current reverses at '$reversal', not between -105 and -110 mV: $(cat err.txt)"

# --size applies to the chart.
"$hhcalc" --batch --experiment threshold --precision 0.1 --png s.png --size 300x200 >/dev/null 2>err.txt ||
    fail "--size with a chart: $(cat err.txt)"
if command -v identify >/dev/null; then
    [ "$(identify -format '%wx%h' s.png)" = "300x200" ] || fail "the chart is $(identify -format '%wx%h' s.png), not 300x200"
fi

# A protocol file's experiment equals the same given by options, byte for byte.
cat >sd.toml <<'EOF'
[membrane]
temperature_C = 10.0

[run]
max_time_ms = 12.5

[experiment]
kind = "strength-duration"
durations_ms = [0.1, 1, 10]
precision = 0.01
pulse_start_ms = 2
EOF
"$hhcalc" --batch --protocol sd.toml >file.csv 2>err.txt || fail "--protocol sd.toml: $(cat err.txt)"
sd_options=(--experiment strength-duration --pulse-start 2 --max-time 12.5)
"$hhcalc" --batch "${sd_options[@]}" --durations 0.1,1,10 --precision 0.01 >options.csv 2>/dev/null
# The membrane temperature differs from the defaults, so the tables must differ
# until the same temperature is given.
cmp -s file.csv options.csv && fail "a protocol file's temperature had no effect"
sed 's/temperature_C = 10.0/temperature_C = 6.3/' sd.toml >sd63.toml
"$hhcalc" --batch --protocol sd63.toml >file63.csv 2>/dev/null
cmp -s file63.csv options.csv || fail "--protocol differs from the same experiment given by options: $(diff file63.csv options.csv)"
# Options override the file's: the durations replace the file's list, the
# precision its precision; --experiment of another kind takes that kind's defaults.
"$hhcalc" --batch --protocol sd63.toml --durations 0.5,5 >over.csv 2>/dev/null
[ "$(cut -d, -f1 over.csv | tail -n +2 | tr '\n' ' ')" = "0.5 5.0 " ] || fail "--durations did not replace the file's: $(cat over.csv)"
"$hhcalc" --batch "${sd_options[@]}" --durations 0.5,5 --precision 0.01 >over2.csv 2>/dev/null
cmp -s over.csv over2.csv || fail "--durations over a protocol differs from the same options"
"$hhcalc" --batch --protocol sd63.toml --precision 0.1 >coarse.csv 2>/dev/null
"$hhcalc" --batch "${sd_options[@]}" --durations 0.1,1,10 --precision 0.1 2>/dev/null | cmp -s - coarse.csv ||
    fail "--precision over a protocol differs from the same options"
cmp -s coarse.csv file63.csv && fail "--precision over a protocol had no effect"
"$hhcalc" --batch --protocol sd63.toml --experiment threshold >th.csv 2>/dev/null
"$hhcalc" --batch --experiment threshold --max-time 12.5 2>/dev/null | cmp -s - th.csv ||
    fail "--experiment threshold over a strength-duration protocol does not take the threshold defaults"

# A protocol without an experiment runs as the same options do; each kind of
# stimulus given replaces the file's, the others stay.
cat >run.toml <<'EOF'
[run]
initial_voltage_mV = -5
max_time_ms = 8

[[current_pulses]]
from_ms = 1
to_ms = 1.5
strength_uA_per_cm2 = -30

[[voltage_steps]]
at_ms = 4
strength_mV = -2
EOF
"$hhcalc" --batch --protocol run.toml >a.txt 2>err.txt || fail "--protocol run.toml: $(cat err.txt)"
"$hhcalc" --batch --initial-voltage -5 --max-time 8 --current-pulse 1:1.5:-30 --voltage-step 4:-2 >b.txt
cmp -s a.txt b.txt || fail "a protocol file's run differs from the same options"
"$hhcalc" --batch --protocol run.toml --current-pulse 2:2.5:-20 --max-time 9 >a.txt
"$hhcalc" --batch --initial-voltage -5 --max-time 9 --current-pulse 2:2.5:-20 --voltage-step 4:-2 >b.txt
cmp -s a.txt b.txt || fail "--current-pulse and --max-time over a protocol differ from the same options"

# Refused options and files: exit 2, one line naming the option or file, nothing written.
printf '[run]\nmax_time_ms = "ten"\n' >bad.toml
printf '[run]\nmax_time_ms = 5\n' >noexp.toml
refused=(
    "--experiment nothing"
    "--experiment threshold --durations 1,2"
    "--durations 1,2"
    "--csv out.csv"
    "--jobs 4"
    "--experiment strength-duration --durations 1,,2"
    "--experiment strength-duration --durations 1,x"
    "--experiment strength-duration --durations 0,1"
    "--experiment threshold --precision 1"
    "--experiment threshold --precision 0"
    "--experiment threshold --precision 1e-20"
    "--experiment f-i --precision 0"
    "--experiment threshold --limit -5"
    "--experiment refractory --intervals 0.2 --duration 0.5"
    "--experiment threshold --pulse-start 1e99999"
    "--experiment clamp-family --clamp-interval 5"
    "--experiment clamp-family --clamp-interval 5:2"
    "--experiment threshold --jobs 0"
    "--experiment threshold --jobs 257"
    "--experiment threshold --jobs 2x"
    "--experiment threshold --stimulus voltage"
    "--experiment threshold --out out.csv"
    "--experiment threshold --summary"
    "--experiment threshold --current-pulse 1:2:-3"
    "--experiment f-i --max-time 0"
    "--protocol sd.toml --settings sd.toml"
    "--protocol sd.toml --out out.csv"
    "--protocol missing.toml"
    "--protocol bad.toml"
    "--protocol noexp.toml --csv out.csv"
    "--protocol sd.toml --intervals 3,4"
    "--experiment sweep --sweep gX=1,2"
    "--experiment sweep --sweep gNa"
    "--experiment sweep --sweep gNa=1,x"
    "--experiment sweep --measure width"
    "--experiment sweep --measure halfwidth"
    "--experiment sweep --out out.csv"
    "--experiment tail --prepulses 1,2"
    "--experiment inactivation --test-length 0"
    "--experiment recovery --current-pulse 1:2:-3"
    "--experiment threshold --sweep gNa=1"
)
for r in "${refused[@]}"; do
    # shellcheck disable=SC2086
    "$hhcalc" --batch $r --csv out.csv --png out.png >out.txt 2>err.txt
    status=$?
    [ "$status" -eq 2 ] || fail "$r: exit status $status, expected 2: $(cat err.txt)"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$r: not one line on standard error: $(cat err.txt)"
    first=$(echo "$r" | awk '{ for (i = NF; i > 0; --i) if ($i ~ /^--/) { print $i; exit } }')
    case "$r" in
        *bad.toml*) grep -q "bad.toml" err.txt && grep -q "max_time_ms" err.txt && grep -q "line 2" err.txt ||
                        fail "$r: the file, line and key are not named: $(cat err.txt)" ;;
        *missing.toml*) grep -q "missing.toml" err.txt || fail "$r: the file is not named: $(cat err.txt)" ;;
        *precision*|*limit*|*"test-length 0"*|*"--intervals 0.2"*|*"0,1"*|*"5:2"*|*"max-time 0"*) ;;  # named by the experiment's own words
        *) grep -q -- "$first\|--csv\|--settings\|--out\|--summary\|--current-pulse\|--durations\|--jobs" err.txt ||
               fail "$r: the option is not named: $(cat err.txt)" ;;
    esac
    [ ! -e out.csv ] && [ ! -e out.png ] || fail "$r: a file was written"
    [ ! -s out.txt ] || fail "$r: output on standard output"
    rm -f out.csv out.png
done

# A failed write of the table leaves the old file and writes nothing else.
echo old >kept.csv
chmod a-w .
if [ ! -w . ]; then
    "$hhcalc" --batch --experiment threshold --precision 0.1 --csv kept.csv >out.txt 2>err.txt
    status=$?
    [ "$status" -eq 1 ] || fail "an unwritable --csv folder: exit status $status, expected 1"
    grep -q "kept.csv" err.txt || fail "an unwritable --csv: the file is not named: $(cat err.txt)"
else
    skip "the folder stays writable (running as root?): no unwritable --csv check"
fi
chmod u+w .
[ "$(cat kept.csv)" = old ] || fail "a failed --csv changed the old file"

# Stopped by SIGINT part-way: status 1, a message, no file.
"$hhcalc" --batch --experiment f-i --jobs 1 --max-time 20000 --currents 0,-10,-10,-10,-10,-10,-10,-10,-10,-10 \
    --csv stopped.csv --png stopped.png >out.txt 2>err.txt &
pid=$!
for _ in $(seq 600); do
    grep -q "1 of 10 rows done" err.txt && break
    sleep 0.05
done
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 1 ] || fail "a stopped experiment: exit status $status, expected 1: $(cat err.txt)"
grep -q "stopped; nothing was written" err.txt || fail "a stopped experiment does not say so: $(cat err.txt)"
[ ! -e stopped.csv ] && [ ! -e stopped.png ] || fail "a stopped experiment wrote a file"
[ ! -s out.txt ] || fail "a stopped experiment wrote on standard output"

# A precision finer than the numbers resolve is refused with the range.
"$hhcalc" --batch --experiment threshold --precision 1e-20 >/dev/null 2>err.txt
grep -qF "precision: 1.0e-20 is outside [2^-63, 1)" err.txt || fail "--precision 1e-20: the range is not named: $(cat err.txt)"

# Stopped by SIGTERM in the search that refines the onset of repetitive
# firing, after the rows: status 1, a message, no file.
"$hhcalc" --batch --experiment f-i --jobs 1 --max-time 20000 --currents -6,-8 --precision 2e-19 \
    --csv stopped.csv >out.txt 2>err.txt &
pid=$!
for _ in $(seq 1200); do
    grep -q "2 of 2 rows done" err.txt && break
    sleep 0.05
done
grep -q "2 of 2 rows done" err.txt || fail "the f-i rows did not arrive: $(cat err.txt)"
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 1 ] || fail "an experiment stopped in its refinement: exit status $status, expected 1: $(cat err.txt)"
grep -q "stopped; nothing was written" err.txt || fail "an experiment stopped in its refinement does not say so: $(cat err.txt)"
[ ! -e stopped.csv ] || fail "an experiment stopped in its refinement wrote a file"

# The summary names the fitted values with their units; in the modern
# convention V½ is a membrane potential E and the slope is the same.
"$hhcalc" --batch --experiment inactivation >/dev/null 2>err.txt || fail "inactivation: $(cat err.txt)"
grep -qx 'V½ = -3.32 mV' err.txt && grep -qx 'slope = 7.27 mV' err.txt ||
    fail "inactivation at the defaults: not V½ -3.32 mV and slope 7.27 mV: $(cat err.txt)"
"$hhcalc" --batch --experiment inactivation --convention modern >/dev/null 2>err.txt
grep -qx 'V½ = -61.68 mV' err.txt && grep -qx 'slope = 7.27 mV' err.txt ||
    fail "inactivation in the modern convention: not V½ -61.68 mV and slope 7.27 mV: $(cat err.txt)"
"$hhcalc" --batch --experiment recovery >/dev/null 2>err.txt
grep -qE '^time constant = 8\.[45][0-9]* ms$' err.txt || fail "recovery at the defaults: not τh of 8.5 ms: $(cat err.txt)"
# Prepulses typed as E in the modern convention hold at Er and run the same as the 1952 values.
"$hhcalc" --batch --experiment inactivation --prepulses 20,0,-20 >a.csv 2>/dev/null
"$hhcalc" --batch --experiment inactivation --convention modern --resting-potential -70 --prepulses -90,-70,-50 \
    --test-potential -10 >b.csv 2>/dev/null
[ "$(cut -d, -f4 a.csv)" = "$(cut -d, -f4 b.csv)" ] || fail "modern prepulses differ from the same 1952 ones: $(paste a.csv b.csv)"
[ "$(sed -n 2p b.csv | cut -d, -f1)" = "-90.0" ] || fail "the modern table does not show E of the prepulse: $(cat b.csv)"

# Without an experiment, standard error is as before: nothing for a plain run.
"$hhcalc" --batch --initial-voltage -15 >/dev/null 2>err.txt
[ ! -s err.txt ] || fail "a plain run wrote on standard error: $(cat err.txt)"

finish "experiments: ${#cases[@]} kinds, ${#refused[@]} refusals, protocols and a stopped run checked"
