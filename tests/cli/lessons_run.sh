#!/usr/bin/env bash
# Every lesson command, as written on its page, run into a scratch folder:
# each must end with status 0 and draw a picture with the yellow V trace.
# Arguments: the hhcalc executable, the source folder.
src=$(realpath "$2")
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

mkdir -p lessons/images
cp "$src"/lessons/*.hxl lessons/
count=0
while IFS= read -r line; do
    read -r -a words <<<"$line"
    png=""
    for ((i = 0; i < ${#words[@]}; ++i)); do [ "${words[i]}" = "--png" ] && png=${words[i + 1]}; done
    [ -n "$png" ] || { fail "no --png in: $line"; continue; }
    rm -f "$png"
    "$hhcalc" "${words[@]:1}" 2>err.txt
    status=$?
    count=$((count + 1))
    [ "$status" -eq 0 ] || { fail "exit status $status: $line: $(cat err.txt)"; continue; }
    [ -s "$png" ] || { fail "no picture: $line"; continue; }
    is_png "$png" || fail "not a PNG: $png"
    if command -v convert >/dev/null; then
        yellow=$(convert "$png" -fill black +opaque '#FFFF00' -fill white -opaque '#FFFF00' -format '%[fx:int(mean*w*h+0.5)]' info:)
        [ "${yellow:-0}" -gt 50 ] || fail "hardly any yellow pixels ($yellow) in $png"
    fi
done < <(grep -h '^hhcalc --batch ' "$src"/lessons/*.md)
[ "$count" -ge 8 ] || fail "only $count lesson commands found"
command -v convert >/dev/null || echo "convert not installed: the pictures were not probed for yellow pixels"
finish "all $count lesson commands passed"
