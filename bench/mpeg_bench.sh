#!/bin/bash
# Reading and time of reelkit-cli on a ~1 GB MPEG-2 program stream against
# a ~1 MB one. The MPEG walk reads a window at the start and a budget at the
# end, so the big file should cost no more bytes and about the same time.
#
# Usage: bench/mpeg_bench.sh [path to a Release reelkit-cli]
# Needs ffmpeg, strace and hyperfine. The generated files live in a
# temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
CLI=${1:-build/reelkit-cli}
need_cli "$CLI"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-mpeg-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# About 700 KB of DVD-style program stream (constant mux rate, padded packs).
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=352x288:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 7 \
    -c:v mpeg2video -b:v 500k -c:a mp2 -b:a 128k -muxrate 800000 -f vob "$WORK/part.vob"

# Both files end in 320 KB without a start code, so that the scan back from
# the end spends its whole budget (the worst case) instead of stopping at
# the last pack.
head -c 327680 /dev/zero | tr '\0' '\377' > "$WORK/tail.bin"

# The small file, about 1 MB: the stream and the tail.
cat "$WORK/part.vob" "$WORK/tail.bin" > "$WORK/small.vob"

# The big file, about 1 GB: the stream repeated (a valid stream of packs
# throughout; the clock simply restarts at each copy), then the tail.
{ repeat_to "$WORK/part.vob" $((1024 * 1024 * 1024)); cat "$WORK/tail.bin"; } > "$WORK/big.vob"

small_size=$(stat -c %s "$WORK/small.vob")
big_size=$(stat -c %s "$WORK/big.vob")
small_read=$(bytes_read "$WORK/small.vob" "$CLI" "$WORK/small.vob")
big_read=$(bytes_read "$WORK/big.vob" "$CLI" "$WORK/big.vob")
echo "small file: $small_size bytes, read $small_read"
echo "big file:   $big_size bytes, read $big_read"
"$CLI" "$WORK/big.vob"

small_against_big "$CLI" "$WORK/small.vob" "$WORK/big.vob" "$big_read" $((600 * 1024)) 5 100 || true
