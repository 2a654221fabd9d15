#!/usr/bin/env bash
# Installs what building and running need, builds hhcalc and starts it;
# arguments go to hhcalc.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
# A first configuration leaves out the tests and benchmarks, whose libraries
# only ./test.sh installs; a build folder that ./test.sh made keeps them.
options=()
[ -f build/CMakeCache.txt ] || options=(-DHH_BUILD_TESTS=OFF -DHH_BUILD_BENCH=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build build --target hhcalc
case "${1:-}" in
  --batch | --help | --version) ;;
  *)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
      cat >&2 <<'TEXT'
hhcalc's window needs a display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty).
Without a display, run a calculation in batch mode, for example:
  build/hhcalc --batch --initial-voltage -15 --png ap.png
  build/hhcalc --batch --initial-voltage -15 --out ap.dat
build/hhcalc --batch --help lists the options.
TEXT
      exit 1
    fi
    ;;
esac
exec build/hhcalc "$@"
