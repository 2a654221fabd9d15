#!/usr/bin/env bash
# Damaged input to batch mode and extreme membranes: settings files of 10 MB,
# of binary bytes, with CR-only line ends; rate tables missing, short, of NaN
# negative or huge values; zero capacity, below absolute zero, 100 °C,
# multipliers 0, gates too fast for the step. A refused file gives
# exit status 2 and one message naming it; an accepted one gives a run that
# ends by itself and a table that shows non-finite values as NaN and Inf.
# Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

# settings VK VNA VL GK GNA GL CM K TEMP PN PM PH MN MM MH: a settings file with CR LF lines.
settings() {
    printf '%s %s %s %s %s %s %s %s %s\r\n%s %s %s %s %s %s\r\n0 1 1\r\n50 50 400 420\r\n' "$@"
}
defaults="12 -115 -10.6 36 120 0.3 2 3.5 6.3 4 3 1 1 1 1"

# refused FILE-OPTION FILE EXPECTED: a run with this file is refused naming it.
refused() {
    local option=$1 file=$2 expected=$3
    rm -f out.dat
    timeout 60 "$hhcalc" --batch "$option" "$file" --out out.dat >stdout.txt 2>stderr.txt
    local status=$?
    [ "$status" -eq 2 ] || fail "[$option $file] exit status $status, expected 2"
    [ ! -e out.dat ] || fail "[$option $file] wrote the output file"
    [ "$(wc -l < stderr.txt)" -eq 1 ] || fail "[$option $file] message is not one line: $(head -c 300 stderr.txt)"
    grep -qF -- "$file" stderr.txt || fail "[$option $file] message does not name the file: $(head -c 300 stderr.txt)"
    grep -qF -- "$expected" stderr.txt || fail "[$option $file] message lacks '$expected': $(head -c 300 stderr.txt)"
    [ "$(wc -c < stderr.txt)" -lt 2000 ] || fail "[$option $file] message of $(wc -c < stderr.txt) bytes"
    if tr -d '\n' < stderr.txt | LC_ALL=C grep -q '[[:cntrl:]]'; then
        fail "[$option $file] message holds control characters"
    fi
}

# accepted NAME ARGS...: the run ends with exit status 0 and a table of CR LF lines ending in 0x1A.
accepted() {
    local name=$1
    shift
    rm -f out.dat
    timeout 120 "$hhcalc" --batch "$@" --out out.dat >stdout.txt 2>stderr.txt
    local status=$?
    [ "$status" -eq 0 ] || { fail "[$name] exit status $status: $(head -c 300 stderr.txt)"; return; }
    [ "$(tail -c 1 out.dat | od -An -tx1 | tr -d ' ')" = "1a" ] || fail "[$name] the table does not end in 0x1A"
    local lines
    lines=$(tr -cd '\n' < out.dat | wc -c)
    [ "$lines" -ge 1 ] && [ "$lines" -le 801 ] || fail "[$name] $lines lines"
}

# ---------------------------------------------------------------- settings files

settings $defaults > big.hxl
for _ in $(seq 1 18); do cat big.hxl big.hxl > twice.hxl && mv twice.hxl big.hxl; done
[ "$(wc -c < big.hxl)" -gt 10000000 ] || fail "big.hxl is only $(wc -c < big.hxl) bytes"
refused --settings big.hxl "too large"
head -c 10485760 /dev/urandom > random.hxl
refused --settings random.hxl "too large"
head -c 3000 /dev/urandom | tr -d ' \t\r\n' > binary.hxl
refused --settings binary.hxl "vK"
settings $defaults | sed 's/ 36 / 3\x006 /' > nul.hxl
refused --settings nul.hxl "gK"
settings $defaults | tr '\n' '\r' | tr -s '\r' > cr.hxl
accepted "CR-only settings file" --settings cr.hxl --initial-voltage -15
grep -qF -- "   -" out.dat || fail "CR-only settings: no action potential in the table"
{ printf '\xEF\xBB\xBF'; settings $defaults; } > bom.hxl
refused --settings bom.hxl "byte-order mark"
settings $defaults | sed 's/ 36 / 3\xB56 /' > latin1.hxl
refused --settings latin1.hxl 'gK: "3\xB56" is not a number'
# Files that are not regular files are refused at once, naming what they are:
# a FIFO that no one writes would block the open for ever.
mkfifo fifo.hxl fifo.tbl
mkdir folder.hxl folder.tbl
refused --settings fifo.hxl "is a named pipe (FIFO)"
refused --settings /dev/zero "is a character device"
refused --settings folder.hxl "is a folder"
refused --rate-tables fifo.tbl "is a named pipe (FIFO)"
refused --rate-tables /dev/zero "is a character device"
refused --rate-tables folder.tbl "is a folder"
# ZELB.hxl of the current folder is read without being named.
mkfifo ZELB.hxl
timeout 60 "$hhcalc" --batch >stdout.txt 2>stderr.txt
[ "$?" -eq 2 ] || fail "a FIFO as ZELB.hxl is not refused"
grep -qF "ZELB.hxl: is a named pipe (FIFO)" stderr.txt || fail "a FIFO as ZELB.hxl: $(cat stderr.txt)"
rm ZELB.hxl
printf 'nonsense\r\n' > ZELB.hxl
"$hhcalc" --batch >stdout.txt 2>stderr.txt
[ "$?" -eq 2 ] || fail "a damaged ZELB.hxl is not refused"
[ ! -s stdout.txt ] || fail "a damaged ZELB.hxl: a table was written"
grep -qF ZELB.hxl stderr.txt || fail "a damaged ZELB.hxl is not named: $(cat stderr.txt)"
rm ZELB.hxl

# ---------------------------------------------------------------- rate tables

refused --rate-tables missing.tbl "missing.tbl"
: > empty.tbl
refused --rate-tables empty.tbl "240048"
"$hhcalc" --batch --write-rate-tables good.tbl || fail "--write-rate-tables failed"
head -c 240047 good.tbl > short.tbl
refused --rate-tables short.tbl "240048"
# 30006 copies of one 8-byte little-endian double.
table_of() { local i; for i in $(seq 1 30006); do printf "$1"; done; }
table_of '\x00\x00\x00\x00\x00\x00\xf8\x7f' > nan.tbl
table_of '\x00\x00\x00\x00\x00\x00\xf0\x7f' > inf.tbl
table_of '\xff\xff\xff\xff\xff\xff\xef\x7f' > huge.tbl
# -1.0, then one negative rate among good ones (entry 2 of beta m).
table_of '\x00\x00\x00\x00\x00\x00\xf0\xbf' > negative.tbl
{ head -c $((4 * 40008 + 8)) good.tbl; printf '\x00\x00\x00\x00\x00\x00\xf0\xbf'; tail -c +$((4 * 40008 + 17)) good.tbl; } > one-negative.tbl
for t in nan inf huge negative one-negative; do
    [ "$(wc -c < $t.tbl)" -eq 240048 ] || fail "$t.tbl holds $(wc -c < $t.tbl) bytes"
done
# A rate that is not finite or below 0 makes no membrane: refused, naming the table and the entry.
refused --rate-tables nan.tbl "the alpha n table holds nan at V = -120.00 mV (entry 1)"
refused --rate-tables inf.tbl "the alpha n table holds inf at V = -120.00 mV (entry 1)"
refused --rate-tables negative.tbl "a rate must be a finite number, 0 or more"
refused --rate-tables one-negative.tbl "the beta m table holds -1.0 at V = -119.96 mV (entry 2)"
accepted "huge rate tables" --rate-tables huge.tbl --initial-voltage -15 --max-time 4

# ---------------------------------------------------------------- extreme membranes

# extreme NAME SETTINGS...: a run at 4 ms (every step a sample) whose values
# stop being finite; the table shows the last sample's NaN or Inf and stops there.
extreme() {
    local name=$1
    shift
    settings "$@" > extreme.hxl
    accepted "$name" --settings extreme.hxl --initial-voltage -15 --max-time 4 --summary
    local last
    last=$(tr -d '\r\032' < out.dat | tail -n 1)
    echo "$last" | grep -qE '(NaN|Inf)' || fail "[$name] the last line shows no NaN or Inf: $last"
    [ "$(tr -cd '\n' < out.dat | wc -c)" -lt 801 ] || fail "[$name] the run did not end early"
    # Every field is a number or one of the three non-finite texts.
    tr -d '\r\032' < out.dat | tr '\t' '\n' | sed 's/^ *//' | grep -vqE '^(-?[0-9]+\.[0-9]+|NaN|Inf|-Inf)$' &&
        fail "[$name] a field is neither a number nor NaN, Inf or -Inf"
    grep -qF "corrector errors" stderr.txt || fail "[$name] no summary"
}
extreme "gates too fast" 12 -115 -10.6 36 120 0.3 2 3.5 6.3 4 3 1 100000 1 1
# A capacity of 0 or below and a temperature below absolute zero have no
# meaning for the model: refused, naming the value and its range.
settings 12 -115 -10.6 36 120 0.3 0 3.5 6.3 4 3 1 1 1 1 > nocap.hxl
refused --settings nocap.hxl 'Cm: "0" is out of range (Cm must be greater than 0 and at most 100000'
settings 12 -115 -10.6 36 120 0.3 -2 3.5 6.3 4 3 1 1 1 1 > negcap.hxl
refused --settings negcap.hxl 'Cm: "-2" is out of range'
settings 12 -115 -10.6 36 120 0.3 2 3.5 -300 4 3 1 1 1 1 > cold.hxl
refused --settings cold.hxl 'Temp: "-300" is out of range (Temp must be from -273.15 to 100000'
extreme "100 degrees" 12 -115 -10.6 36 120 0.3 2 3.5 100 4 3 1 1 1 1

# Rates multiplied by 0 freeze the gates at their resting values: the run
# goes to its end with finite values and n, m, h as at rest.
settings 12 -115 -10.6 36 120 0.3 2 3.5 6.3 4 3 1 0 0 0 > still.hxl
accepted "multipliers 0" --settings still.hxl --initial-voltage -15 --max-time 4
[ "$(tr -d '\r\032' < out.dat | tail -n 1 | cut -f 1 | tr -d ' ')" = "4.00" ] || fail "[multipliers 0] the run ended early"
tr -d '\r\032' < out.dat | awk -F'\t' '$5 + 0 != 0.317677 || $6 + 0 != 0.052932 || $7 + 0 != 0.596121 { bad = 1 } END { exit bad }' ||
    fail "[multipliers 0] a gate left its resting value"

# Ten seconds at 255 powers and -50 °C run to the end.
settings 12 -115 -10.6 36 120 0.3 2 3.5 -50 255 255 255 1000 1000 1000 > long.hxl
accepted "long and extreme" --settings long.hxl --initial-voltage -15 --max-time 10000

finish "batch input faults: all passed"
