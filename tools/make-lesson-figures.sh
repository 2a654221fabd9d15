#!/usr/bin/env bash
# Regenerates every lesson figure by running the commands written on the
# lesson pages (the lines of lessons/*.md that start with "build/hhcalc --batch")
# as printed, in a scratch copy of the repository's root layout, and copying
# each figure to lessons/images/. The modern-convention twins of the commands
# draw the same runs in the other convention; the pages show the 1952
# figures, so the twins are not run here.
# Usage: tools/make-lesson-figures.sh [HHCALC] [OUTPUT-ROOT]
#   HHCALC       the program to run (default: build/hhcalc of the source folder)
#   OUTPUT-ROOT  folder in which lessons/images/ is written (default: the
#                source folder, i.e. the figures beside the pages)
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
hhcalc=$(realpath "${1:-$source_dir/build/hhcalc}")
out=${2:-$source_dir}
mkdir -p "$out/lessons/images"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/build" "$scratch/lessons"
ln -s "$hhcalc" "$scratch/build/hhcalc"
cp "$source_dir"/lessons/*.hxl "$source_dir"/lessons/*.toml "$scratch/lessons/"
failed=0
while IFS= read -r line; do
    png=$(sed -nE 's/.*--png ([^ ]+).*/\1/p' <<<"$line")
    if (cd "$scratch" && bash -c "$line" >/dev/null 2>&1) && [ -n "$png" ] && cp "$scratch/$png" "$out/lessons/images/"; then
        echo "ok: $line"
    else
        echo "FAILED: $line" >&2
        failed=1
    fi
done < <(grep -h '^build/hhcalc --batch ' "$source_dir"/lessons/*.md | grep -v -- ' --convention modern ')
exit $failed
