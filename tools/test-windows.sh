#!/usr/bin/env bash
# The Windows build and its tests: installs the MinGW-w64 cross compiler and
# Wine when missing, cross-builds into build-win/, and runs the whole suite
# under Wine through CTest. One wineserver serves every test; without it,
# each test waits seconds for Wine's background processes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --windows

dir=build-win
# Wine's own settings live in the build folder, not in the user's ~/.wine.
export WINEPREFIX="$PWD/$dir/wine"
export WINEDEBUG=-all
# No dialogs offering to download Wine's .NET and HTML engines.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's code pages follow the locale: OEM 437 and ANSI 1252, as the tests
# of the text conversion expect.
export LC_ALL=C.UTF-8
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

mkdir -p "$WINEPREFIX"
# A server left running for this prefix (an earlier run cut short) is reused.
wineserver -p 2>/dev/null || true
trap 'wineserver -k || true' EXIT
# Creating or updating the prefix; quiet, and done before the build so that
# the test discovery at build time finds it ready.
wine wineboot -u >/dev/null 2>&1 || true

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DREELKIT_TESTS=ON >/dev/null
cmake --build "$dir" -j"$jobs"
# Wine prints a note about its 32-bit part on every start; the suite is 64-bit.
ctest --test-dir "$dir" --output-on-failure -j"$jobs" 2>&1 | grep -v -e 'wine32' -e 'multiarch needs' \
  -e 'dpkg --add-architecture' -e 'apt-get install wine32'
exit "${PIPESTATUS[0]}"
