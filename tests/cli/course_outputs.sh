#!/usr/bin/env bash
# Batch mode's course outputs: --rate-curves (CSV against the closed forms,
# at another temperature and multiplier, from rate tables, in the modern
# convention, as a chart), --csv on a plain run (every trace with INa, IK
# and IL, which sum to Ii; the table and the run unchanged) and
# --phase-plane (dV/dt of each sample, as CSV and chart).
# Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

header='V (mV),alpha_n,beta_n,n_inf,tau_n (ms),alpha_m,beta_m,m_inf,tau_m (ms),alpha_h,beta_h,h_inf,tau_h (ms)'

# The curves at the defaults: 201 potentials from -120 to 80 mV, the closed
# forms of the 1952 rates, x_inf = a/(a+b) and tau = 1/(a+b) on each line.
"$hhcalc" --batch --rate-curves >curves.csv 2>err.txt || fail "--rate-curves: $(cat err.txt)"
[ ! -s err.txt ] || fail "--rate-curves wrote to standard error: $(cat err.txt)"
[ "$(head -n 1 curves.csv)" = "$header" ] || fail "--rate-curves header: $(head -n 1 curves.csv)"
python3 - curves.csv 1 <<'PY' || fail "--rate-curves at the defaults: see above"
import csv, math, sys
rows = list(csv.reader(open(sys.argv[1])))[1:]
factor = float(sys.argv[2])
bad = []
if len(rows) != 201: bad.append(f"{len(rows)} rows")
def forms(v):
    an = 0.1 if v == -10 else 0.01 * (v + 10) / math.expm1((v + 10) / 10)
    am = 1.0 if v == -25 else 0.1 * (v + 25) / math.expm1((v + 25) / 10)
    return [an, 0.125 * math.exp(v / 80), am, 4 * math.exp(v / 18), 0.07 * math.exp(v / 20), 1 / (math.exp((v + 30) / 10) + 1)]
for i, r in enumerate(rows):
    v = float(r[0])
    if v != -120 + i: bad.append(f"row {i}: V {r[0]}")
    f = forms(v)
    for g in range(3):
        a, b, x, tau = (float(t) for t in r[1 + 4 * g: 5 + 4 * g])
        for got, want, what in ((a, f[2 * g] * factor, "alpha"), (b, f[2 * g + 1] * factor, "beta"),
                                (x, f[2 * g] / (f[2 * g] + f[2 * g + 1]), "steady state"), (tau, 1 / (a + b), "tau")):
            if abs(got - want) > 1e-12 * abs(want): bad.append(f"V {v}: {what} of {'nmh'[g]} {got}, want {want}")
if len(rows) > 120 and abs(float(rows[120][1]) - factor * 0.01 * 10 / (math.e - 1)) > 1e-15:
    bad.append(f"alpha_n(0) {rows[120][1]} is not 0.01*10/(e-1)")
bad and print("\n".join(bad[:10]))
sys.exit(1 if bad else 0)
PY

# At 16.3 degrees every rate is three times faster: the rates times 3, the
# steady states as they were. A multiplier acts on its own gate.
sed -e 's/^temperature_C = .*/temperature_C = 16.3/' "$2/lessons/gate-powers-m1.toml" >warm.toml
"$hhcalc" --batch --protocol warm.toml --rate-curves --csv warm.csv 2>err.txt || fail "--rate-curves at 16.3: $(cat err.txt)"
python3 - warm.csv 3 <<'PY' || fail "--rate-curves at 16.3 degrees: see above"
import csv, math, sys
rows = list(csv.reader(open(sys.argv[1])))[1:]
f = float(sys.argv[2])
v0 = rows[120]
bad = []
if float(v0[0]) != 0: bad.append("row 120 is not V 0")
if abs(float(v0[1]) - f * 0.1 / (math.e - 1)) > 1e-14: bad.append(f"alpha_n(0) {v0[1]}")
if abs(float(v0[4]) - 1 / (f * (0.1 / (math.e - 1) + 0.125))) > 1e-13: bad.append(f"tau_n(0) {v0[4]}")
bad and print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
sed -e 's/^multiplier_h = .*/multiplier_h = 2.0/' "$2/lessons/gate-powers-m1.toml" >fast-h.toml
"$hhcalc" --batch --protocol fast-h.toml --rate-curves >fast.csv 2>err.txt || fail "--rate-curves, multiplier h 2: $(cat err.txt)"
python3 - curves.csv fast.csv <<'PY' || fail "--rate-curves with multiplier_h 2: see above"
import csv, sys
a = list(csv.reader(open(sys.argv[1])))[1:]
b = list(csv.reader(open(sys.argv[2])))[1:]
bad = [i for i in range(len(a)) if a[i][:9] != b[i][:9] or abs(float(b[i][12]) * 2 - float(a[i][12])) > 1e-12 * float(a[i][12])
       or abs(float(b[i][11]) - float(a[i][11])) > 1e-15]
bad and print(bad[:5])
sys.exit(1 if bad or len(a) != 201 else 0)
PY

# From rate tables: their entries (doubles) at the same potentials.
"$hhcalc" --batch --write-rate-tables my.tbl || fail "--write-rate-tables"
"$hhcalc" --batch --rate-tables my.tbl --rate-curves >tables.csv 2>err.txt || fail "--rate-curves from tables: $(cat err.txt)"
python3 - curves.csv tables.csv <<'PY' || fail "--rate-curves from the tables differ from the formulas' beyond a double's rounding"
import csv, sys
a = list(csv.reader(open(sys.argv[1])))[1:]
b = list(csv.reader(open(sys.argv[2])))[1:]
sys.exit(0 if len(a) == len(b) == 201 and all(abs(float(x) - float(y)) <= 1e-15 * abs(float(x)) for r, s in zip(a, b) for x, y in zip(r, s)) else 1)
PY

# The modern convention: E from -120 to 80 mV, the rates of V = Er - E.
"$hhcalc" --batch --rate-curves --convention modern --resting-potential -70 >modern.csv 2>err.txt ||
    fail "--rate-curves --convention modern: $(cat err.txt)"
[ "$(head -n 1 modern.csv | cut -d, -f1)" = "E (mV)" ] || fail "modern curves' first column: $(head -n 1 modern.csv)"
# E = -70 is V = 0, E = -50 is V = -20: lines 51 and 71 of the E list are lines 121 and 101 of the V list.
[ "$(sed -n 52p modern.csv | cut -d, -f2-)" = "$(sed -n 122p curves.csv | cut -d, -f2-)" ] &&
    [ "$(sed -n 72p modern.csv | cut -d, -f2-)" = "$(sed -n 102p curves.csv | cut -d, -f2-)" ] ||
    fail "modern curves at E = -70 and -50 are not the 1952 ones at V = 0 and -20"

# The chart: a PNG, nothing on standard output without --csv; with it, the CSV too.
"$hhcalc" --batch --rate-curves --png curves.png >out.txt 2>err.txt || fail "--rate-curves --png: $(cat err.txt)"
is_png curves.png || fail "--rate-curves --png wrote no PNG"
[ ! -s out.txt ] || fail "--rate-curves --png wrote to standard output"
"$hhcalc" --batch --rate-curves --png small.png --size 300x400 --csv both.csv 2>err.txt || fail "--rate-curves --png --csv: $(cat err.txt)"
is_png small.png && cmp -s both.csv curves.csv || fail "--rate-curves with --png and --csv: the chart or the CSV is missing or differs"

# Refused with --rate-curves: the options of a run and of an experiment.
for r in "--experiment threshold" "--out x.txt" "--summary" "--current-pulse 1:2:-3" "--clamp 1:2:-3" \
    "--voltage-step 1:-3" "--max-time 5" "--initial-voltage -15" "--true-current" "--jobs 2"; do
    # shellcheck disable=SC2086
    "$hhcalc" --batch --rate-curves $r --csv r.csv >out.txt 2>err.txt
    status=$?
    [ "$status" -eq 2 ] || fail "--rate-curves $r: exit status $status, expected 2"
    [ "$(wc -l <err.txt)" -eq 1 ] && grep -q -- "${r%% *}" err.txt ||
        fail "--rate-curves $r: the message does not name the option: $(cat err.txt)"
    [ ! -e r.csv ] && [ ! -s out.txt ] && [ ! -e x.txt ] || fail "--rate-curves $r: something was written"
done

# --csv on a plain run: every trace and the three currents. The table
# (--out) and the run's picture are the same bytes as without --csv; the
# CSV's first line is the run's start.
traces_header='t (ms),V (mV),gK (mS/cm²),gNa (mS/cm²),n,m,h,INa (µA/cm²),IK (µA/cm²),IL (µA/cm²),Ii (µA/cm²)'
for run in "--initial-voltage -15" "--current-pulse 1:1.5:-30 --max-time 20" "--clamp 1:6:-60 --max-time 8" \
    "--voltage-step 2:-30 --true-current --current-pulse 4:9:-8"; do
    # shellcheck disable=SC2086
    "$hhcalc" --batch $run >plain.txt 2>err.txt || fail "$run: $(cat err.txt)"
    # shellcheck disable=SC2086
    "$hhcalc" --batch $run --csv traces.csv --out with.txt >out.txt 2>err.txt || fail "$run --csv: $(cat err.txt)"
    [ ! -s out.txt ] || fail "$run --csv: the table went to standard output as well"
    printf '\x1a' >>plain.txt
    cmp -s plain.txt with.txt || fail "$run: --csv changed the table"
    [ "$(head -n 1 traces.csv)" = "$traces_header" ] || fail "$run: traces header $(head -n 1 traces.csv)"
    python3 - traces.csv with.txt <<'PY' || fail "$run: the traces CSV does not match the table: see above"
import csv, sys
rows = list(csv.reader(open(sys.argv[1])))[1:]
table = open(sys.argv[2], "rb").read().rstrip(b"\x1a").decode().split("\r\n")[:-1]
bad = []
if len(rows) != len(table): bad.append(f"{len(rows)} rows against {len(table)} table lines")
if float(rows[0][0]) != 0: bad.append("the first row is not at t 0")
for i, r in enumerate(rows):
    t, v, gk, gna, n, m, h, ina, ik, il, ii = (float(x) for x in r)
    # The sum is Ii up to Ii's own 32-bit rounding (and the double sum's).
    if abs(ina + ik + il - ii) > 1e-7 * max(1.0, abs(ii), abs(ina), abs(ik)): bad.append(f"row {i}: {ina} + {ik} + {il} != {ii}")
    if i == 0: continue
    f = [float(x) for x in table[i].split("\t")]
    for got, want, decimals in ((t, f[0], 2), (v, f[1], 2), (gk, f[2], 2), (gna, f[3], 2), (n, f[4], 6), (m, f[5], 6), (h, f[6], 6), (ii, f[7], 2)):
        if abs(got - want) > 0.5 * 10 ** -decimals + 1e-9: bad.append(f"row {i}: {got} against the table's {want}")
bad and print("\n".join(bad[:10]))
sys.exit(1 if bad else 0)
PY
done
# In the modern convention: E = Er - V and every current negated.
"$hhcalc" --batch --initial-voltage -15 --csv old.csv 2>/dev/null
"$hhcalc" --batch --convention modern --initial-voltage -50 --csv new.csv 2>err.txt || fail "modern --csv: $(cat err.txt)"
[ "$(head -n 1 new.csv | cut -d, -f2)" = "E (mV)" ] || fail "modern traces' E column: $(head -n 1 new.csv)"
python3 - old.csv new.csv <<'PY' || fail "the modern traces are not the 1952 ones converted: see above"
import csv, sys
a = list(csv.reader(open(sys.argv[1])))[1:]
b = list(csv.reader(open(sys.argv[2])))[1:]
bad = []
for i, (r, s) in enumerate(zip(a, b)):
    if r[0] != s[0] or r[2:7] != s[2:7]: bad.append(f"row {i}: t or a gate differs")
    if abs(-65 - float(r[1]) - float(s[1])) > 1e-5: bad.append(f"row {i}: E {s[1]} for V {r[1]}")
    if any(float(x) != -float(y) for x, y in zip(r[7:], s[7:])): bad.append(f"row {i}: currents not negated")
bad and print("\n".join(bad[:5]))
sys.exit(1 if bad or len(a) != len(b) else 0)
PY
# The phase plane: t and V as the traces give them, dV/dt = (stimulus - Ii)/Cm
# between pulses, 0 under a clamp, dE/dt = -dV/dt in the modern convention.
"$hhcalc" --batch --current-pulse 1:1.5:-30 --clamp 12:15:-40 --max-time 20 --phase-plane >phase.csv 2>err.txt ||
    fail "--phase-plane: $(cat err.txt)"
"$hhcalc" --batch --current-pulse 1:1.5:-30 --clamp 12:15:-40 --max-time 20 --csv traces.csv 2>/dev/null
[ "$(head -n 1 phase.csv)" = "t (ms),V (mV),dV/dt (mV/ms)" ] || fail "--phase-plane header: $(head -n 1 phase.csv)"
python3 - phase.csv traces.csv <<'PY' || fail "--phase-plane values: see above"
import csv, sys
p = list(csv.reader(open(sys.argv[1])))[1:]
t = list(csv.reader(open(sys.argv[2])))[1:]
bad = []
if len(p) != len(t) or len(p) < 700: bad.append(f"{len(p)} rows against {len(t)}")
for i, (a, b) in enumerate(zip(p, t)):
    if a[0] != b[0] or a[1] != b[1]: bad.append(f"row {i}: t or V differs from the traces")
    time, d, ii = float(a[0]), float(a[2]), float(b[10])
    if 12.05 < time < 14.95 and d != 0: bad.append(f"row {i}: dV/dt {d} under the clamp")
    # Without a stimulus Cm dV/dt = -Ii (Cm = 2), at the step's estimate of V
    # (within 0.1 % of the stored V: a few mV/ms on the spike's steep flanks).
    if (2 < time < 11.9 or 15.5 < time) and abs(d + ii / 2) > 0.02 * abs(ii / 2) + 0.1: bad.append(f"row {i}: dV/dt {d}, -Ii/Cm {-ii / 2}")
bad and print("\n".join(bad[:10]))
sys.exit(1 if bad else 0)
PY
"$hhcalc" --batch --convention modern --current-pulse 1:1.5:30 --clamp 12:15:-25 --max-time 20 --phase-plane >phase-modern.csv 2>/dev/null
[ "$(head -n 1 phase-modern.csv)" = "t (ms),E (mV),dE/dt (mV/ms)" ] || fail "modern --phase-plane header: $(head -n 1 phase-modern.csv)"
python3 - phase.csv phase-modern.csv <<'PY' || fail "the modern phase plane is not the 1952 one converted"
import csv, sys
a = list(csv.reader(open(sys.argv[1])))[1:]
b = list(csv.reader(open(sys.argv[2])))[1:]
sys.exit(0 if len(a) == len(b) and all(abs(-65 - float(r[1]) - float(s[1])) < 1e-5 and float(r[2]) == -float(s[2]) for r, s in zip(a, b)) else 1)
PY
"$hhcalc" --batch --initial-voltage -15 --phase-plane --png phase.png >out.txt 2>err.txt || fail "--phase-plane --png: $(cat err.txt)"
is_png phase.png && [ ! -s out.txt ] || fail "--phase-plane --png: no PNG, or output on standard output"
"$hhcalc" --batch --initial-voltage -15 --png plot.png 2>/dev/null
cmp -s plot.png phase.png && fail "--phase-plane --png drew the plot, not the phase plane"
for r in "--experiment threshold" "--rate-curves"; do
    # shellcheck disable=SC2086
    "$hhcalc" --batch --phase-plane $r >out.txt 2>err.txt
    [ $? -eq 2 ] && grep -q -- "--phase-plane" err.txt && [ ! -s out.txt ] || fail "--phase-plane $r was not refused: $(cat err.txt)"
done

# --ionic-currents draws INa, IK and IL into the plot of --png, and needs it.
"$hhcalc" --batch --initial-voltage -15 --ionic-currents --png currents.png >out.txt 2>err.txt || fail "--ionic-currents --png: $(cat err.txt)"
is_png currents.png && [ ! -s out.txt ] || fail "--ionic-currents --png: no PNG, or output on standard output"
cmp -s plot.png currents.png && fail "--ionic-currents drew the plot without the currents"
if command -v convert >/dev/null; then
    # The sodium current in orange (#E69F00) is there, and not in the plain plot.
    orange() { convert "$1" -fill black +opaque '#E69F00' -fill white -opaque '#E69F00' -format '%[fx:mean*w*h]' info:; }
    [ "$(orange plot.png)" = 0 ] || fail "the plain plot has orange pixels"
    [ "$(orange currents.png)" -gt 50 ] || fail "--ionic-currents drew no INa trace"
fi
for r in "" "--phase-plane --png x.png" "--rate-curves --png x.png"; do
    # shellcheck disable=SC2086
    "$hhcalc" --batch --ionic-currents $r >out.txt 2>err.txt
    [ $? -eq 2 ] && grep -q -- "--ionic-currents" err.txt && [ ! -s out.txt ] || fail "--ionic-currents $r was not refused: $(cat err.txt)"
done

# A CSV that cannot be written: exit 1, the file named, an old file intact.
mkdir ro && echo old >ro/kept.csv && chmod a-w ro
if [ ! -w ro ]; then
    "$hhcalc" --batch --csv ro/kept.csv >out.txt 2>err.txt
    status=$?
    [ "$status" -eq 1 ] || fail "an unwritable --csv: exit status $status, expected 1"
    grep -q "kept.csv" err.txt || fail "an unwritable --csv: the file is not named: $(cat err.txt)"
    [ "$(cat ro/kept.csv)" = old ] || fail "a failed --csv changed the old file"
else
    skip "the folder stays writable (running as root?): no unwritable --csv check"
fi
chmod u+w ro

finish "course outputs: rate curves, traces with the ionic currents, phase plane"
