#!/usr/bin/env bash
# Serves the browser edition (build-web/site/, made by tools/web-build.sh) on
# localhost with cross-origin isolation. Usage: tools/web-serve.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build-web/site/index.html ] || { echo "web-serve: build-web/site/ is missing; run tools/web-build.sh first" >&2; exit 1; }
exec node tools/web-serve.js build-web/site "${1:-8080}"
