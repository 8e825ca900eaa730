#!/usr/bin/env bash
# Builds and runs every test. With --sanitize, under AddressSanitizer and
# UndefinedBehaviorSanitizer (LeakSanitizer included) in build-asan/; with
# --tsan, the scanner's tests under ThreadSanitizer in build-tsan/. With
# --windows, cross-builds the Windows programs with MinGW-w64 in build-win/
# and runs the whole suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--windows" ]; then
  exec bash tools/test-windows.sh
fi
bash tools/setup.sh
dir=build
flags=(-DCMAKE_BUILD_TYPE=Release -DREELKIT_TESTS=ON)
only=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELKIT_SANITIZE=ON -DREELKIT_TESTS=ON)
elif [ "${1:-}" = "--tsan" ]; then
  # The multi-threaded scanner and the codec database copy it shares: the
  # scan tests run the ThreadSanitizer build of reelkit-scan, and a data
  # race makes it fail.
  dir=build-tsan
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELKIT_TSAN=ON -DREELKIT_TESTS=ON)
  only=(-R '^(Scan|CodecDbMemory|Library)\.')
  export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" "${only[@]}"
