#!/usr/bin/env bash
# Builds the browser edition with Emscripten into build-web/: the page in
# build-web/site/ and the batch program build-web/hhcalc-batch.js for Node.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v emcmake >/dev/null || { echo "web-build: emcmake not found (apt-get install emscripten)" >&2; exit 1; }
[ -f /usr/include/stb/stb_truetype.h ] || { echo "web-build: stb headers not found (apt-get install libstb-dev)" >&2; exit 1; }
# Debian's emscripten runs its JavaScript tools with Debian's node modules
# (node-acorn); a Node from elsewhere does not look there by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcmake cmake -S . -B build-web -G Ninja -DHH_PLATFORM=web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web
# The page without threads, for hosts that send no cross-origin isolation
# headers, beside the threaded one in the same site.
emcmake cmake -S . -B build-web-single -G Ninja -DHH_PLATFORM=web -DHH_WEB_THREADS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web-single
cp -p build-web-single/site/hhcalc-single.js build-web-single/site/hhcalc-single.wasm build-web/site/
# The service worker that keeps this version of the site for offline use.
node tools/web-sw.js build-web/site
echo "web-build: page in build-web/site/, batch program build-web/hhcalc-batch.js"
