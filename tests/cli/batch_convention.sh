#!/usr/bin/env bash
# The modern sign convention in batch mode: values typed as membrane
# potentials and currents give the same run as their 1952 counterparts, and
# the table shows E = Er - V and -Ii with every other column unchanged.
# Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

# Columns t gK gNa n m h equal; V and Ii converted, within the table's
# rounding to two decimals (0.005 each side, and the float's own error).
compare() {  # 1952-table modern-table Er
  awk -F'\t' -v er="$3" '
    NR == FNR { for (i = 1; i <= 8; i++) a[FNR, i] = $i; n = FNR; next }
    { for (i = 1; i <= 8; i++) {
        if (i == 2) want = er - a[FNR, 2]; else if (i == 8) want = -a[FNR, 8]; else want = a[FNR, i] + 0
        if (i == 2 || i == 8) { d = $i - want; if (d < 0) d = -d; if (d > 0.0101) bad++ }
        else if ($i != a[FNR, i]) bad++
      } m = FNR }
    END { if (m != n || n != 801) bad++; print bad + 0 }' "$1" "$2"
}

# A current pulse: -30 in 1952 is a depolarising +30 in the modern convention.
"$hhcalc" --batch --current-pulse 1:1.5:-30 >old.txt 2>err.txt || fail "1952 pulse run: $(cat err.txt)"
"$hhcalc" --batch --convention modern --initial-voltage -65 --current-pulse 1:1.5:30 >new.txt 2>err.txt ||
    fail "modern pulse run: $(cat err.txt)"
[ "$(compare old.txt new.txt -65)" -eq 0 ] || fail "modern pulse table is not the 1952 one converted"
first=$(head -n 1 new.txt | cut -f2 | tr -d ' ')
[ "$first" = "-65.00" ] || fail "record 0 shows E $first, not -65.00"

# Voltage steps, clamp and initial voltage at another resting potential.
"$hhcalc" --batch --initial-voltage -2 --voltage-step 2:-20 --clamp 5:7:-40 >old.txt 2>err.txt ||
    fail "1952 step run: $(cat err.txt)"
"$hhcalc" --batch --convention modern --resting-potential -70 --initial-voltage -68 --voltage-step 2:-50 \
    --clamp 5:7:-30 >new.txt 2>err.txt || fail "modern step run: $(cat err.txt)"
[ "$(compare old.txt new.txt -70)" -eq 0 ] || fail "modern step/clamp table is not the 1952 one converted"

# The 1952 convention given explicitly is today's table, byte for byte.
"$hhcalc" --batch --convention 1952 --resting-potential -80 --current-pulse 1:1.5:-30 >explicit.txt 2>err.txt ||
    fail "explicit 1952 run: $(cat err.txt)"
"$hhcalc" --batch --current-pulse 1:1.5:-30 >old.txt 2>/dev/null
cmp -s old.txt explicit.txt || fail "--convention 1952 changed the table"

# An experiment reads --initial-voltage in the convention given; its table
# stays in the 1952 convention.
"$hhcalc" --batch --experiment threshold --precision 0.01 >old.csv 2>err.txt || fail "1952 experiment: $(cat err.txt)"
"$hhcalc" --batch --experiment threshold --precision 0.01 --convention modern --resting-potential -70 \
    --initial-voltage -70 >new.csv 2>err.txt || fail "modern experiment: $(cat err.txt)"
cmp -s old.csv new.csv || fail "the modern experiment's table differs: $(diff old.csv new.csv)"

# Refusals name the option and the value.
"$hhcalc" --batch --convention 1953 >out.txt 2>err.txt
[ $? -eq 2 ] || fail "--convention 1953 not refused with status 2"
grep -q -- '--convention: "1953" is not a convention (1952 or modern)' err.txt || fail "message: $(cat err.txt)"
"$hhcalc" --batch --resting-potential 250 >out.txt 2>err.txt
[ $? -eq 2 ] || fail "--resting-potential 250 not refused with status 2"
grep -q -- '--resting-potential: "250" is out of range' err.txt || fail "message: $(cat err.txt)"
"$hhcalc" --batch --resting-potential abc >out.txt 2>err.txt
[ $? -eq 2 ] || fail "--resting-potential abc not refused with status 2"
grep -q -- '--resting-potential: "abc" is not a number' err.txt || fail "message: $(cat err.txt)"
"$hhcalc" --batch --convention modern --convention 1952 >out.txt 2>err.txt
[ $? -eq 2 ] || fail "--convention given twice not refused"

finish "batch convention: ok"
