#!/bin/bash
# Reading and time of reelkit-cli on a ~1 GB MPEG transport stream against a
# ~1 MB one. The identifier reads a window at the start and one at the end,
# so the big file should cost no more bytes and about the same time.
#
# Usage: bench/ts_bench.sh [path to a Release reelkit-cli]
# Needs ffmpeg, strace and hyperfine. The generated files live in a
# temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
CLI=${1:-build/reelkit-cli}
need_cli "$CLI"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-ts-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# About 1 MB of H.264 and AAC whose audio begins 6 seconds in: the scan of
# the start finds the tables and the video at once and then looks through
# its whole window for the first audio frame (the worst case).
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=352x288:rate=25 \
    -itsoffset 6 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 8 \
    -c:v libx264 -preset ultrafast -b:v 800k -pix_fmt yuv420p -c:a aac -b:a 64k \
    -f mpegts "$WORK/part.ts"

# Both files end in 320 KB of null packets, so that the scan back from the
# end spends its whole window before it gives up on the last clock
# reference (the worst case).
python3 - "$WORK/tail.ts" <<'PY'
import sys
packet = bytes([0x47, 0x1F, 0xFF, 0x10]) + b"\xff" * 184
open(sys.argv[1], "wb").write(packet * (327680 // 188 + 1))
PY

cat "$WORK/part.ts" "$WORK/tail.ts" > "$WORK/small.ts"
# The big file, about 1 GB: the stream repeated (whole packets throughout;
# the clock simply restarts at each copy), then the tail.
{ repeat_to "$WORK/part.ts" $((1024 * 1024 * 1024)); cat "$WORK/tail.ts"; } > "$WORK/big.ts"

small_size=$(stat -c %s "$WORK/small.ts")
big_size=$(stat -c %s "$WORK/big.ts")
small_read=$(bytes_read "$WORK/small.ts" "$CLI" "$WORK/small.ts")
big_read=$(bytes_read "$WORK/big.ts" "$CLI" "$WORK/big.ts")
echo "small file: $small_size bytes, read $small_read"
echo "big file:   $big_size bytes, read $big_read"
"$CLI" "$WORK/big.ts"

small_against_big "$CLI" "$WORK/small.ts" "$WORK/big.ts" "$big_read" $((600 * 1024)) 5 100 || true
