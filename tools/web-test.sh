#!/usr/bin/env bash
# Installs the Debian packages it needs (tools/install-deps.sh web), builds
# the browser edition (tools/web-build.sh) and the desktop program it is
# compared with, installs the test packages from tests/web/package-lock.json
# and runs the web tests: the batch program under Node against the desktop's
# batch mode, and the page in headless Chromium. Exits non-zero on a failure.
# Usage: tools/web-test.sh [--picture PNG]   (PNG: a picture of the page after a run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
picture=()
if [ "${1:-}" = "--picture" ]; then picture=(--picture "$(realpath -m "$2")"); fi

tools/install-deps.sh web
tools/web-build.sh
# The desktop program of the same sources (HH_DESKTOP: another one).
desktop=${HH_DESKTOP:-$root/build/hhcalc}
if [ -z "${HH_DESKTOP:-}" ]; then
    [ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target hhcalc
fi
command -v "${HH_CHROMIUM:-/usr/bin/chromium}" >/dev/null || { echo "web-test: chromium not found (apt-get install chromium)" >&2; exit 1; }

(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

status=0
node tests/web/batch-tests.js "$desktop" build-web/hhcalc-batch.js . || status=1
node tests/web/page-tests.js "$desktop" build-web/site . "${picture[@]}" || status=1
exit "$status"
