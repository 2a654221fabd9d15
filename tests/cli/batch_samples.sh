#!/usr/bin/env bash
# --samples N: the table of a long run has N lines and each spike's peak; the
# default stays 800 and the same bytes; bad counts are refused before anything
# runs. Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

# The default and --samples 800 give the same bytes.
"$hhcalc" --batch --initial-voltage -15 --out default.txt 2>err.txt || fail "default run: $(cat err.txt)"
"$hhcalc" --batch --initial-voltage -15 --samples 800 --out 800.txt 2>err.txt || fail "--samples 800: $(cat err.txt)"
cmp -s default.txt 800.txt || fail "--samples 800 differs from the default table"
[ "$(tr -d '\032' <default.txt | grep -c .)" -eq 801 ] || fail "the default table does not have 801 lines"

# A second of repetitive firing: 20000 samples show every spike's peak (the
# first about -100.9 mV, the others about -90.4 mV); 800 miss them.
peaks() { tr -d '\032\r' <"$1" | awk -F'\t' '$2 + 0 <= -50 { if (!inside || $2 + 0 < p) p = $2 + 0; inside = 1; next }
                                         inside { print p; inside = 0 }'; }
"$hhcalc" --batch --max-time 1000 --current-pulse 0:1000:-10 --samples 20000 --out dense.txt 2>err.txt ||
    fail "--samples 20000: $(cat err.txt)"
[ "$(tr -d '\032' <dense.txt | grep -c .)" -eq 20001 ] || fail "--samples 20000: not 20001 lines"
peaks dense.txt >dense-peaks.txt
[ "$(wc -l <dense-peaks.txt)" -ge 50 ] || fail "--samples 20000: only $(wc -l <dense-peaks.txt) spikes"
awk 'NR == 1 && ($1 > -100.4 || $1 < -101.4) { print "first peak " $1; bad = 1 }
     NR > 1 && ($1 > -89.9 || $1 < -91.6) { print "peak " NR ": " $1; bad = 1 } END { exit bad }' dense-peaks.txt ||
    fail "--samples 20000: a spike's peak is not in the table"
"$hhcalc" --batch --max-time 1000 --current-pulse 0:1000:-10 --out sparse.txt 2>err.txt || fail "800 samples: $(cat err.txt)"
peaks sparse.txt | awk '$1 > -80 { low = 1 } END { exit !low }' || fail "800 samples: no peak is missed (the test shows nothing)"

# Bad counts: exit 2, the option named, nothing written.
for n in 99 100001 abc 1e3 2.5 -800 ""; do
    "$hhcalc" --batch --samples "$n" --out bad.txt >out.txt 2>err.txt
    status=$?
    [ "$status" -eq 2 ] || fail "--samples '$n': exit status $status, expected 2"
    grep -q -- "--samples" err.txt || fail "--samples '$n': the message does not name the option: $(cat err.txt)"
    [ ! -e bad.txt ] || fail "--samples '$n': a table was written"
done
# An experiment refuses it, as the other options of a plain run.
"$hhcalc" --batch --experiment threshold --samples 2000 >out.txt 2>err.txt
[ $? -eq 2 ] || fail "--samples with an experiment was not refused"

finish "batch --samples: ok"
