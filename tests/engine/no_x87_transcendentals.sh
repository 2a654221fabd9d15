#!/usr/bin/env bash
# The engine library holds no x87 transcendental instruction (their results
# differ between processors) and calls no library exponential or logarithm.
# Usage: no_x87_transcendentals.sh LIBRARY
set -euo pipefail
lib=$1
code=$(objdump -d --no-show-raw-insn "$lib")
[ -n "$code" ] || { echo "no code disassembled from $lib" >&2; exit 1; }
found=$(grep -E $'\t(f2xm1|fyl2x|fyl2xp1|fsin|fcos|fsincos|fptan|fpatan)\\b' <<<"$code" || true)
calls=$(objdump -dr "$lib" | grep -E 'R_X86_64_(PLT32|PC32|GOTPCREL[A-Z]*)[[:space:]]+(expl|logl|exp|log|powl|pow|exp2l|log2l)(@|-|$)' || true)
status=0
if [ -n "$found" ]; then echo "x87 transcendental instructions in $lib:"; echo "$found"; status=1; fi
if [ -n "$calls" ]; then echo "calls of the library's exponential or logarithm in $lib:"; echo "$calls"; status=1; fi
[ "$status" = 0 ] && echo "$lib: no x87 transcendental instruction, no call of expl or logl"
exit "$status"
