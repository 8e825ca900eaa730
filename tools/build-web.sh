#!/usr/bin/env bash
# Builds the web page into build-web/: index.html, the page's and the
# worker's scripts, the style sheet, reelkit.js and reelkit.wasm, and
# data/reelkit.cdb. Serve it with any web server, e.g.
#   cd build-web && python3 -m http.server
# Debian's Emscripten is installed when missing; it works offline with the
# system's clang, LLVM and Binaryen. Its cache (the C and C++ libraries built
# for WebAssembly, made on the first run) lives in build-web/.em-cache, and
# the CMake build tree in build-web/.cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
command -v emcmake >/dev/null 2>&1 || need+=(emscripten)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
out="$PWD/build-web"
tree="$out/.cmake"
mkdir -p "$out" "$tree"
export EM_CACHE="$out/.em-cache"
# Debian ships the cache already built (its configuration freezes it, so
# nothing is built on the fly); on the first run the writable cache is laid
# out as symbolic links to it, which costs no copy of its 750 MB. A cache
# laid by an interrupted run is laid again.
if [ ! -f "$EM_CACHE/.laid" ]; then
  rm -rf "$EM_CACHE"
  mkdir -p "$EM_CACHE"
  cp -rs /usr/share/emscripten/cache/. "$EM_CACHE"
  touch "$EM_CACHE/.laid"
fi
# Emscripten's JavaScript tools need Debian's node modules (acorn), which a
# Node.js from elsewhere does not search by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcmake cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DREELKIT_WEB=ON -DREELKIT_SCANNER=OFF \
  -DREELKIT_TESTS=OFF -DREELKIT_WEB_OUTPUT_DIR="$out" >/dev/null
cmake --build "$tree" -j2 --target reelkit-web
echo "The page is in $out: cd build-web && python3 -m http.server"
