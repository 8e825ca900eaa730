#!/usr/bin/env bash
# Remakes docs/windowed-front-end.png: reelkit.exe, cross-built for Windows,
# runs under Wine on a virtual X display and shows a sample's report in Wine's
# own Notepad; the screen is then photographed. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --windows
need=()
command -v xvfb-run >/dev/null || need+=(xvfb xauth)
command -v import >/dev/null || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

dir=build-win
sample="${1:-samples/sample.wmv}"
export WINEPREFIX="$PWD/$dir/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DREELKIT_TESTS=OFF >/dev/null
cmake --build "$dir" -j2 --target reelkit reelkit-cdb >/dev/null

mkdir -p "$WINEPREFIX" docs
wineserver -p 2>/dev/null || true
trap 'wineserver -k || true' EXIT
wine wineboot -u >/dev/null 2>&1 || true

# One virtual desktop: an empty one first, so that the report's two seconds
# are not spent starting Wine's desktop; then the program joins it and starts
# Notepad on its report.
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  desktop="/desktop=Reelkit,800x600"
  wine explorer "$desktop" >/dev/null 2>&1 &
  sleep 5
  wine explorer "$desktop" "$1" "$2" >/dev/null 2>&1 &
  sleep 8
  import -window root "$3"
' _ "$(winepath -w "$dir/reelkit.exe")" "$(winepath -w "$sample")" docs/windowed-front-end.png
echo "docs/windowed-front-end.png"
