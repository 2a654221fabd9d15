# Sourced by the batch-mode test scripts with the hhcalc executable as $1:
# a scratch folder $tmp as the current folder (removed at exit), the C locale,
# and `fail`, which counts failures for `finish`.
# shellcheck shell=bash
set -u
hhcalc=$(realpath "$1")
export LC_ALL=C
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; }
# Ends the script: status 1 after any failure, else the given success line.
finish() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$1"
  exit 0
}
# The most negative V of a table and its time.
min_v() { awk -F'\t' 'NR == 1 || $2 + 0 < min { min = $2 + 0; at = $1 + 0 } END { print min, at }' "$1"; }
# Whether a file begins with the PNG signature.
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; }
