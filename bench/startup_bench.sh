#!/usr/bin/env bash
# Start-up time: reelkit-cli on each bundled sample against a static no-op
# program, run interleaved in one loop (see startup_timer.c). For each program
# the columns are the median and the fastest wall-clock milliseconds per run,
# then their ratios to the no-op's median and fastest on the same sample. The
# aim is at most x1.5. On a busy machine the fastest runs are the steadier
# figure. Where ffmpeg is installed, a second table times -T on a QuickTime
# file of ten tracks that it writes, each track's codec looked up in the
# codec database.
# Usage: bench/startup_bench.sh [ROUNDS [PROGRAM...]]
# With PROGRAMs (such as a reelkit-cli built with -DREELKIT_LINK=runtime in
# another build directory), those are timed instead of build/reelkit-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-200}
shift || true
if [ $# -eq 0 ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j2 --target reelkit-cli >/dev/null
  set -- build/reelkit-cli
fi
dir=$(mktemp -d /tmp/reelkit-startup-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cc=${CC:-cc}
$cc -O2 -static -o "$dir/noop" bench/noop.c
$cc -O2 -o "$dir/startup_timer" bench/startup_timer.c
for p in "$@"; do
  printf '%s: %s\n' "$p" "$(file -b "$p" | cut -d, -f1-2,4)"
done
echo "milliseconds per run over $rounds interleaved rounds: median, fastest, and their ratios to the no-op's"
printf '%-18s  %-13s' sample "static no-op"
for p in "$@"; do printf '  %-27s' "$(basename "$(dirname "$p")")/$(basename "$p")"; done
echo
"$dir/startup_timer" "$rounds" samples/* -- "$dir/noop" "$@"
if command -v ffmpeg >/dev/null; then
  tracks="$dir/ten_tracks.mov"
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10:duration=0.3 \
    -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.3 \
    -map 0:v -map 0:v -map 0:v -map 0:v -map 0:v -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a \
    -c:v:0 libx264 -c:v:1 mpeg4 -c:v:2 mjpeg -c:v:3 png -c:v:4 qtrle \
    -c:a:0 aac -c:a:1 libmp3lame -c:a:2 ac3 -c:a:3 alac -c:a:4 pcm_s16le "$tracks"
  echo "with -T:"
  "$dir/startup_timer" -a -T "$rounds" "$tracks" -- "$dir/noop" "$@"
fi
