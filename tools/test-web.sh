#!/usr/bin/env bash
# The web page's browser test: builds the native programs in build/ and the
# page in build-web/, then tests/web/page_test.py serves build-web/ on
# 127.0.0.1, drives headless Chromium with Selenium, and compares every
# report and JSON object of the page with reelkit-cli -T and reelkit-scan
# --json on the same fixtures, and the bytes read of a 1 GB sparse file.
# With --screenshot, it also saves docs/web-page.png.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
[ -x /usr/bin/chromium ] || need+=(chromium)
[ -x /usr/bin/chromedriver ] || need+=(chromium-driver)
/usr/bin/python3 -c 'import selenium' 2>/dev/null || need+=(python3-selenium)
command -v strace >/dev/null 2>&1 || need+=(strace)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
shot=-
[ "${1:-}" = "--screenshot" ] && shot="$PWD/docs/web-page.png"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DREELKIT_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target reelkit-cli reelkit-scan >/dev/null
bash tools/build-web.sh >/dev/null
/usr/bin/python3 tests/web/page_test.py "$PWD" "$PWD/build" "$PWD/build-web" "$shot"
