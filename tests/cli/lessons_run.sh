#!/usr/bin/env bash
# Every lesson command, as written on its page, run into a scratch folder:
# each must end with status 0 and draw a picture with the yellow V trace.
# Arguments: the hhcalc executable, the source folder.
set -u
hhcalc=$(realpath "$1")
src=$(realpath "$2")
export LC_ALL=C
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$tmp/lessons/images"
cp "$src"/lessons/*.hxl "$tmp/lessons/"
cd "$tmp" || exit 1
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
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "not a PNG: $png"
    if command -v convert >/dev/null; then
        yellow=$(convert "$png" -fill black +opaque '#FFFF00' -fill white -opaque '#FFFF00' -format '%[fx:int(mean*w*h+0.5)]' info:)
        [ "${yellow:-0}" -gt 50 ] || fail "hardly any yellow pixels ($yellow) in $png"
    fi
done < <(grep -h '^hhcalc --batch ' "$src"/lessons/*.md)
[ "$count" -ge 8 ] || fail "only $count lesson commands found"
command -v convert >/dev/null || echo "convert not installed: the pictures were not probed for yellow pixels"
[ "$failures" -eq 0 ] && echo "all $count lesson commands passed"
exit $((failures > 0))
