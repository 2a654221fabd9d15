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

# Experiments. compare_csv: the modern CSV is the 1952 one transformed value
# by value, after a spec of one token per column: "=" the same text, "p" a
# potential (E = Er - V), "cN" the current of the 1952 column N negated (a
# min and a max column swap). Headers are the same; empty cells stay empty.
compare_csv() {  # 1952-csv modern-csv Er spec
  awk -F',' -v er="$3" -v spec="$4" '
    function far(a, b) { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; return d > 1e-9 * (m > 1 ? m : 1) }
    BEGIN { n = split(spec, s, " ") }
    NR == FNR { for (i = 1; i <= NF; i++) a[FNR, i] = $i; rows = FNR; next }
    FNR == 1 { if (NF != n) bad++; for (i = 1; i <= NF; i++) if ($i != a[1, i]) bad++; m2 = 1; next }
    { m2 = FNR; if (NF != n) bad++
      for (i = 1; i <= n; i++) {
        t = s[i]; src = t ~ /^c/ ? substr(t, 2) + 0 : i; old = a[FNR, src]
        if (t == "=" || old == "") { if ($i != old) bad++; continue }
        want = t == "p" ? er - old : -old
        if ($i == "" || far($i + 0, want)) bad++
      } }
    END { if (m2 != rows || rows < 2) bad++; print bad + 0 }' "$1" "$2"
}
# The same for the figures' lines "name = value unit": one token per line.
compare_figures() {  # 1952-stderr modern-stderr Er spec
  grep ' = ' "$1" >old.fig
  grep ' = ' "$2" >new.fig
  awk -v er="$3" -v spec="$4" '
    function far(a, b) { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; return d > 1e-9 * (m > 1 ? m : 1) }
    BEGIN { n = split(spec, s, " ") }
    NR == FNR { name[FNR] = $0; sub(/ = .*/, "", name[FNR]); value[FNR] = $0; sub(/.* = /, "", value[FNR]); rows = FNR; next }
    { m2 = FNR; v = $0; sub(/.* = /, "", v); k = $0; sub(/ = .*/, "", k); old = value[FNR]; t = s[FNR]
      split(v, nv, " "); split(old, ov, " ")
      if (nv[2] != ov[2] || k != name[FNR]) bad++
      if (t == "=" || old == "none") { if (v != old) bad++; next }
      want = t == "p" ? er - ov[1] : -ov[1]
      if (far(nv[1] + 0, want)) bad++ }
    END { if (m2 != rows || rows != n) bad++; print bad + 0 }' old.fig new.fig
}
# Each kind: the 1952 options, the same options typed in the modern
# convention (Er -70), the column spec and the figures spec.
experiment_cases=(
  "--experiment threshold --precision 0.01 --criterion -40 --limit 500|--experiment threshold --precision 0.01 --criterion -30 --limit 500|= = c3|c"
  "--experiment threshold --stimulus initial-voltage --precision 0.01|--experiment threshold --stimulus initial-voltage --precision 0.01 --initial-voltage -70|p|p"
  "--experiment strength-duration --durations 0.2,1,5 --precision 0.01|--experiment strength-duration --durations 0.2,1,5 --precision 0.01|= c2|c ="
  "--experiment refractory --intervals 3,6,12 --precision 0.01|--experiment refractory --intervals 3,6,12 --precision 0.01|= c2 =|c = ="
  "--experiment clamp-family --holding -5 --potentials 10,-10,-40,-130|--experiment clamp-family --holding -65 --potentials -80,-60,-30,60|p c3 c2 c4 c5 = =|p"
  "--experiment f-i --currents 0,-8,-20 --criterion -45 --max-time 60|--experiment f-i --currents 0,8,20 --criterion -25 --max-time 60|c1 = = = =|c"
)
for case in "${experiment_cases[@]}"; do
  IFS='|' read -r old_options new_options columns figures <<<"$case"
  # shellcheck disable=SC2086
  "$hhcalc" --batch $old_options >old.csv 2>old.err || fail "1952 $old_options: $(cat old.err)"
  # shellcheck disable=SC2086
  "$hhcalc" --batch --convention modern --resting-potential -70 $new_options >new.csv 2>new.err ||
    fail "modern $new_options: $(cat new.err)"
  [ "$(compare_csv old.csv new.csv -70 "$columns")" -eq 0 ] ||
    fail "modern CSV of $new_options is not the 1952 one converted: $(diff old.csv new.csv)"
  [ "$(compare_figures old.err new.err -70 "$figures")" -eq 0 ] ||
    fail "modern figures of $new_options are not the 1952 ones converted: $(diff old.fig new.fig)"
done

# The min column still holds the minimum after the swap.
"$hhcalc" --batch --convention modern --experiment clamp-family --potentials -100,-40,0 >new.csv 2>/dev/null
awk -F',' 'NR > 1 && $2 + 0 > $3 + 0 { bad++ } END { exit bad > 0 }' new.csv || fail "Ii min above Ii max: $(cat new.csv)"
# A current pulse's threshold is depolarising, so positive.
"$hhcalc" --batch --convention modern --experiment threshold --precision 0.01 >new.csv 2>new.err
grep -Eq '^threshold = [0-9.]+ µA/cm²$' new.err || fail "modern threshold figure: $(cat new.err)"

# A protocol file stays in 1952 whatever the convention: its experiment in
# modern is the 1952 run shown converted.
cat >clamp.toml <<'EOF'
[experiment]
kind = "clamp-family"
holding_mV = -5
potentials_mV = [10, -40, -90]
EOF
"$hhcalc" --batch --protocol clamp.toml >old.csv 2>old.err || fail "1952 protocol: $(cat old.err)"
"$hhcalc" --batch --protocol clamp.toml --convention modern >new.csv 2>new.err || fail "modern protocol: $(cat new.err)"
[ "$(compare_csv old.csv new.csv -65 "p c3 c2 c4 c5 = =")" -eq 0 ] ||
  fail "the protocol file was read in the modern convention: $(diff old.csv new.csv)"

# A file that declares the modern convention holds E and -I: the same
# family typed that way gives the 1952 file's table, byte for byte.
cat >clamp-modern.toml <<'EOF'
convention = "modern"

[experiment]
kind = "clamp-family"
holding_mV = -60
potentials_mV = [-75, -25, 25]
EOF
"$hhcalc" --batch --protocol clamp-modern.toml >modern-file.csv 2>new.err || fail "modern protocol file: $(cat new.err)"
cmp -s old.csv modern-file.csv || fail "the modern file's family differs: $(diff old.csv modern-file.csv)"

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

# The summary says the peak in the convention: the same run, typed in each.
"$hhcalc" --batch --initial-voltage -15 --summary >/dev/null 2>err.txt
grep -qx 'most negative V: -102.48 mV at t 1.463 ms' err.txt || fail "1952 summary: $(cat err.txt)"
"$hhcalc" --batch --convention modern --initial-voltage -50 --summary >/dev/null 2>err.txt
grep -qx 'highest E: 37.48 mV at t 1.463 ms' err.txt || fail "modern summary: $(cat err.txt)"

finish "batch convention: ok"
