#!/usr/bin/env bash
# A rate-table file written by --write-rate-tables and used by --rate-tables.
# Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

"$hhcalc" --batch --write-rate-tables rates.tbl >out.txt 2>&1
status=$?
[ "$status" -eq 0 ] || fail "--write-rate-tables exit status $status: $(cat out.txt)"
[ ! -s out.txt ] || fail "--write-rate-tables printed: $(cat out.txt)"
[ "$(wc -c < rates.tbl)" -eq 240048 ] || fail "the rate-table file holds $(wc -c < rates.tbl) bytes"

"$hhcalc" --batch --initial-voltage -15 >formula.txt || fail "formula run failed"
"$hhcalc" --batch --rate-tables rates.tbl --initial-voltage -15 >tables.txt 2>err.txt
status=$?
[ "$status" -eq 0 ] || fail "--rate-tables exit status $status: $(cat err.txt)"
[ "$(tr -cd '\n' < tables.txt | wc -c)" -eq 801 ] || fail "--rate-tables: not 801 lines"
read -r vf tf < <(min_v formula.txt)
read -r vt tt < <(min_v tables.txt)
awk -v a="$vf" -v b="$vt" -v ta="$tf" -v tb="$tt" 'BEGIN { d = a - b; e = ta - tb; exit !(d < 1 && d > -1 && e < 0.1 && e > -0.1) }' ||
    fail "tables and formulas disagree: $vf at $tf against $vt at $tt"

"$hhcalc" --batch --write-rate-tables "$tmp/no/such/rates.tbl" >/dev/null 2>err.txt
status=$?
[ "$status" -eq 1 ] || fail "unwritable --write-rate-tables: exit status $status"
grep -qF "$tmp/no/such/rates.tbl" err.txt || fail "unwritable --write-rate-tables: $(cat err.txt)"

finish "batch rate tables: all passed"
