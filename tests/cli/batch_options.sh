#!/usr/bin/env bash
# Batch options: bad options and values are refused with one line naming
# them, exit status 2 and nothing written; --help and --version.
# Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

printf ' 1.2E1 -1.15E2 -1.06E1 3.6E1 1.2E2 3E-1 2 3.5 6.3\r\n4 3 300 1 1 1\r\n0 1 1\r\n50 50 400 420\r\n' > bad.hxl
head -c 1000 /dev/zero > short.tbl

# refused EXPECTED-TEXT... -- ARGS...: every EXPECTED-TEXT must be in the message.
refused() {
    local expected=()
    while [ "$1" != "--" ]; do expected+=("$1"); shift; done
    shift
    rm -f out.dat
    "$hhcalc" --batch --out out.dat "$@" >stdout.txt 2>stderr.txt
    local status=$?
    local what="$*"
    [ "$status" -eq 2 ] || fail "[$what] exit status $status, expected 2"
    [ ! -s stdout.txt ] || fail "[$what] wrote to standard output"
    [ ! -e out.dat ] || fail "[$what] wrote the output file"
    [ "$(wc -l < stderr.txt)" -eq 1 ] || fail "[$what] message is not one line: $(cat stderr.txt)"
    for e in "${expected[@]}"; do
        grep -qF -- "$e" stderr.txt || fail "[$what] message lacks '$e': $(cat stderr.txt)"
    done
}

refused --max-time '"0"' "greater than 0" -- --max-time 0
refused --max-time '"-1"' -- --max-time -1
refused --max-time '"abc"' "not a number" -- --max-time abc
refused --max-time "missing" -- --max-time
refused --initial-voltage '"1e99999"' -- --initial-voltage 1e99999
refused --initial-voltage '"1,5"' -- --initial-voltage 1,5
refused --voltage-step '"1"' "AT:MV" -- --voltage-step 1
refused --voltage-step '"x"' -- --voltage-step 1:x
refused --current-pulse '"1:2"' "FROM:TO:UA" -- --current-pulse 1:2
refused --current-pulse '"1:2:3:4"' -- --current-pulse 1:2:3:4
refused --clamp '"a"' -- --clamp a:b:c
refused --clamp '""' -- --clamp 1::3
refused '"--bogus"' -- --max-time 5 --bogus
refused '"extra"' -- extra
refused missing.hxl "not found" -- --settings missing.hxl
refused "bad.hxl, line 2" '"300"' -- --settings bad.hxl
refused missing.tbl -- --rate-tables missing.tbl
refused short.tbl -- --rate-tables short.tbl
refused --settings "empty" -- --settings ""
# Numbers beyond the range of their field say so and give the range.
refused --max-time '"1e308"' "out of range" "at most 100000 ms" -- --max-time 1e308
refused --max-time '"100000.001"' "out of range" "at most 100000 ms" -- --max-time 100000.001
refused --max-time '"1e5000"' "out of range" "at most 100000 ms" -- --max-time 1e5000
refused --max-time '"1e-5000"' "out of range" "greater than 0" -- --max-time 1e-5000
refused --initial-voltage '"1e5000"' "out of range" "from -100000 to 100000 mV" -- --initial-voltage 1e5000
refused --initial-voltage '"-1e5000"' "out of range" -- --initial-voltage -1e5000
# The initial voltage's range is its dialog's, in the convention in force.
refused --initial-voltage '"200000"' "out of range (the initial voltage must be from -100000 to 100000 mV)" -- --initial-voltage 200000
refused --initial-voltage '"1e300"' "out of range (the initial voltage must be from -100000 to 100000 mV)" -- --initial-voltage 1e300
refused --initial-voltage '"nan"' "not a number" "from -100000 to 100000 mV" -- --initial-voltage nan
refused --initial-voltage '"99990"' "from -100065.00 to 99935.00 mV" -- --convention modern --initial-voltage 99990
printf '[run]\ninitial_voltage_mV = 200000\n' > far.toml
refused far.toml "run.initial_voltage_mV: 200000.0 is out of range (the initial voltage must be from -100000 to 100000 mV)" -- --protocol far.toml
printf '[run]\ninitial_voltage_mV = nan\n' > nan.toml
refused nan.toml "from -100000 to 100000 mV" -- --protocol nan.toml
# A value after "=" is the option's value; a flag takes none.
refused --max-time '"0"' "greater than 0" -- --max-time=0
refused --summary "takes no value" -- --summary=yes
# A long value or option is quoted by its first 60 characters and its length.
refused '"--xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..." (5002 bytes)' -- "--$(head -c 5000 /dev/zero | tr '\0' x)"
refused --clamp '"1e400"' "out of range" "1.79769e+308" -- --clamp 1:2:1e400
refused --current-pulse '"-1e309"' "out of range" -- --current-pulse 1:-1e309:3
refused --voltage-step '"1e5000"' "out of range" -- --voltage-step 1e5000:-15
refused --size '"99999999999999999999x100"' "out of range" "100 to 4000" -- --size 99999999999999999999x100
refused --size '"5000x100"' "out of range" "100 to 4000" -- --size 5000x100
# An option that takes one value, given twice.
refused --out '"out.dat"' '"a.dat"' "given twice" -- --out a.dat
refused --max-time '"5"' '"6"' "given twice" -- --max-time 5 --max-time 6
refused --initial-voltage "given twice" -- --initial-voltage -15 --initial-voltage -15
refused --settings "given twice" -- --settings bad.hxl --settings bad.hxl
refused --size "given twice" -- --size 200x200 --size 300x300
refused --rate-tables "given twice" -- --rate-tables a.tbl --rate-tables b.tbl
refused --write-rate-tables "given twice" -- --write-rate-tables a.tbl --write-rate-tables b.tbl
refused --png "given twice" -- --png a.png --png b.png
# The longest maximum time and the smallest positive one are accepted (the
# options are read up to --help, which then stops).
for t in 100000 1e-4000 " 5"; do
    "$hhcalc" --batch --max-time "$t" --help >/dev/null 2>stderr.txt || fail "--max-time '$t' was refused: $(cat stderr.txt)"
done

steps=()
for i in $(seq 11); do steps+=(--voltage-step "$i:-15"); done
refused --voltage-step "at most 10" -- "${steps[@]}"

# Ten entries of each kind are fine.
steps=()
for i in $(seq 10); do steps+=(--voltage-step "$i:-1" --current-pulse "$i:$i.1:-1" --clamp "$i.2:$i.3:-1"); done
"$hhcalc" --batch "${steps[@]}" >ten.txt 2>&1 || fail "ten entries of each kind were refused: $(head -n 1 ten.txt)"

# A refused ZELB.hxl in the current folder stops the run too.
mkdir -p cwd && cp bad.hxl cwd/ZELB.hxl
(cd cwd && "$hhcalc" --batch >stdout.txt 2>stderr.txt; echo $? > status)
[ "$(cat cwd/status)" -eq 2 ] || fail "a refused ZELB.hxl: exit status $(cat cwd/status)"
grep -qF "ZELB.hxl, line 2" cwd/stderr.txt || fail "a refused ZELB.hxl: $(cat cwd/stderr.txt)"
[ ! -s cwd/stdout.txt ] || fail "a refused ZELB.hxl: the table was written"

# An output file that cannot be written: reported, exit status 1, the old file stays.
mkdir -p sub && echo old > sub/keep.dat
"$hhcalc" --batch --out "$tmp/no/such/dir/out.dat" >/dev/null 2>stderr.txt
status=$?
[ "$status" -eq 1 ] || fail "unwritable --out: exit status $status"
grep -qF "$tmp/no/such/dir/out.dat" stderr.txt || fail "unwritable --out: $(cat stderr.txt)"
"$hhcalc" --batch --out sub >/dev/null 2>stderr.txt
[ $? -eq 1 ] && [ -d sub ] && [ "$(cat sub/keep.dat)" = old ] || fail "--out naming a folder"

# --help lists every option; --version names the program.
"$hhcalc" --batch --help >help.txt 2>&1
status=$?
[ "$status" -eq 0 ] || fail "--help exit status $status"
for o in --settings --max-time --initial-voltage --voltage-step --current-pulse --clamp --rate-tables \
         --write-rate-tables --out --summary --csv --rate-curves --phase-plane --help --version; do
    grep -qF -- "$o" help.txt || fail "--help does not list $o"
done
[ "$("$hhcalc" --batch --version)" = "hhcalc 1.2" ] || fail "--version: $("$hhcalc" --batch --version)"
grep -qF -- "most negative V" help.txt && grep -qF -- "of the stored samples" help.txt ||
    fail "--help does not say that --summary's most negative V is that of the stored samples"

# Without --batch: --help and --version need no display, and an option that
# is none is refused before any window exists (without a display a window
# would end the program with Qt's abort).
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$hhcalc" "$@"; }
nodisplay --help >whelp.txt 2>stderr.txt
status=$?
[ "$status" -eq 0 ] || fail "hhcalc --help without a display: exit status $status: $(head -n 3 stderr.txt)"
[ ! -s stderr.txt ] || fail "hhcalc --help wrote to standard error: $(head -n 3 stderr.txt)"
for e in "hhcalc [SETTINGS-FILE]" "hhcalc(1)" "hhcalc --batch" --max-time --clamp --out --png --summary; do
    grep -qF -- "$e" whelp.txt || fail "hhcalc --help lacks '$e'"
done
cmp -s whelp.txt help.txt || fail "hhcalc --help and hhcalc --batch --help differ"
[ "$(nodisplay --version 2>&1)" = "hhcalc 1.2" ] || fail "hhcalc --version without a display: $(nodisplay --version 2>&1)"
[ "$(nodisplay some.hxl --version 2>&1)" = "hhcalc 1.2" ] || fail "hhcalc some.hxl --version: $(nodisplay some.hxl --version 2>&1)"
for args in "--bogus" "--max-time 5" "lesson.hxl --helpme" "lesson.hxl --batch" "--"; do
    # shellcheck disable=SC2086
    nodisplay $args >stdout.txt 2>stderr.txt
    status=$?
    [ "$status" -eq 2 ] || fail "[hhcalc $args] exit status $status, expected 2: $(head -n 3 stderr.txt)"
    [ "$(wc -l < stderr.txt)" -eq 1 ] || fail "[hhcalc $args] message is not one line: $(head -n 3 stderr.txt)"
    grep -qF -- "hhcalc --help" stderr.txt || fail "[hhcalc $args] message does not point to --help: $(cat stderr.txt)"
    [ ! -s stdout.txt ] || fail "[hhcalc $args] wrote to standard output"
done
grep -qF -- '"--"' stderr.txt || fail "[hhcalc --] message does not name the argument: $(cat stderr.txt)"

finish "batch options: all passed"
