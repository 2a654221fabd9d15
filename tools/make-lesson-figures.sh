#!/usr/bin/env bash
# Regenerates every lesson figure by running the commands written on the
# lesson pages (the lines of lessons/*.md that start with "hhcalc --batch").
# Usage: tools/make-lesson-figures.sh [HHCALC] [OUTPUT-ROOT]
#   HHCALC       the program to run (default: hhcalc on the PATH)
#   OUTPUT-ROOT  folder in which lessons/images/ is written (default: the
#                source folder, i.e. the figures beside the pages)
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
hhcalc=${1:-hhcalc}
case "$hhcalc" in */*) hhcalc=$(realpath "$hhcalc") ;; esac
out=${2:-$source_dir}
mkdir -p "$out/lessons/images"
out=$(cd "$out" && pwd)
# The settings files are read from the source folder, the figures written
# below the output root; run from the output root with lessons/*.hxl there.
if [ "$out" != "$source_dir" ]; then cp "$source_dir"/lessons/*.hxl "$out/lessons/"; fi
cd "$out"
failed=0
while IFS= read -r line; do
    read -r -a words <<<"$line"
    if "$hhcalc" "${words[@]:1}" 2>/dev/null; then
        echo "ok: $line"
    else
        echo "FAILED ($?): $line" >&2
        failed=1
    fi
done < <(grep -h '^hhcalc --batch ' "$source_dir"/lessons/*.md)
exit $failed
