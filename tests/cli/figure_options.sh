#!/usr/bin/env bash
# Batch figures: --size limits, an unwritable --png path, and an old picture
# kept when a write fails. Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

# Bad sizes are refused before anything runs or is written.
for size in 99x380 400x99 4001x380 400x4001 400 x380 400x 400x380x2 4e2x380 -400x380 abc; do
    "$hhcalc" --batch --png bad.png --size "$size" >out.txt 2>err.txt
    status=$?
    [ "$status" -eq 2 ] || fail "--size $size: exit status $status, expected 2"
    grep -q -- "--size" err.txt || fail "--size $size: the message does not name the option: $(cat err.txt)"
    [ ! -e bad.png ] || fail "--size $size: a picture was written"
    [ ! -s out.txt ] || fail "--size $size: output on standard output"
done
for size in 100x100 4000x120; do
    "$hhcalc" --batch --max-time 1 --png ok.png --size "$size" 2>err.txt ||
        fail "--size $size refused: $(cat err.txt)"
    [ -s ok.png ] || fail "--size $size: no picture"
    rm -f ok.png
done

# The default size, and the table is not mixed into the figure run's output.
"$hhcalc" --batch --initial-voltage -15 --png ap.png >out.txt 2>err.txt
status=$?
[ "$status" -eq 0 ] || fail "--png ap.png: exit status $status: $(cat err.txt)"
is_png ap.png || fail "ap.png is not a PNG file"
[ ! -s out.txt ] || fail "a figure run wrote the table on standard output"
if command -v identify >/dev/null; then
    [ "$(identify -format '%wx%h' ap.png)" = "400x380" ] || fail "ap.png is $(identify -format '%wx%h' ap.png), not 400x380"
fi
# With --out as well, both are written.
"$hhcalc" --batch --initial-voltage -15 --png ap2.png --out ap.txt 2>err.txt || fail "--png with --out: $(cat err.txt)"
[ -s ap2.png ] && [ -s ap.txt ] || fail "--png with --out: not both files written"

# An unwritable path: exit 1, the message names the file.
"$hhcalc" --batch --png "$tmp/no/such/folder/ap.png" >out.txt 2>err.txt
status=$?
[ "$status" -eq 1 ] || fail "unwritable --png: exit status $status, expected 1"
grep -q "$tmp/no/such/folder/ap.png" err.txt || fail "unwritable --png: the file is not named: $(cat err.txt)"

# A folder where the picture should go: exit 1, the folder and the file
# beside it untouched, and no scratch file left behind.
mkdir -p keep/picture.png scratch
echo "old" > keep/other.png
TMPDIR="$tmp/scratch" "$hhcalc" --batch --png keep/picture.png >out.txt 2>err.txt
status=$?
[ "$status" -eq 1 ] || fail "--png onto a folder: exit status $status, expected 1"
grep -q "keep/picture.png" err.txt || fail "--png onto a folder: the file is not named: $(cat err.txt)"
[ -d keep/picture.png ] && [ "$(cat keep/other.png)" = "old" ] || fail "--png onto a folder changed the folder"
[ -z "$(ls -A scratch | grep "^hhcalc-figure-")" ] || fail "scratch files left behind: $(ls -A scratch)"
[ "$(ls -A keep | sort | tr '\n' ' ')" = "other.png picture.png " ] || fail "scratch files left beside: $(ls -A keep)"

# The scratch file goes beside the picture: a TMPDIR that cannot be written
# does not matter, and a folder that cannot hold it is named.
TMPDIR=/proc "$hhcalc" --batch --initial-voltage -15 --png tmpdir.png >out.txt 2>err.txt ||
    fail "--png with TMPDIR=/proc: $(cat err.txt)"
[ -s tmpdir.png ] || fail "--png with TMPDIR=/proc: no picture"
[ "$(ls -A | grep -c '^\.tmpdir\.png\.')" -eq 0 ] || fail "--png left a scratch file: $(ls -A)"
"$hhcalc" --batch --png /proc/hh-figure.png >out.txt 2>err.txt
status=$?
[ "$status" -eq 1 ] || fail "--png into /proc: exit status $status, expected 1"
grep -qF "cannot create a file in /proc:" err.txt || fail "--png into /proc: the folder is not named: $(cat err.txt)"

finish "all figure option checks passed"
