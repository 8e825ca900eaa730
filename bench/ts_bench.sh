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
CLI=${1:-build/reelkit-cli}
[ -x "$CLI" ] || { echo "no executable $CLI (build the Release configuration first)" >&2; exit 1; }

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
copies=$(( (1024 * 1024 * 1024) / $(stat -c %s "$WORK/part.ts") ))
for ((i = 0; i < copies; i++)); do cat "$WORK/part.ts"; done > "$WORK/big.ts"
cat "$WORK/tail.ts" >> "$WORK/big.ts"

# Bytes read from the examined file: the read() results on the descriptor
# that opened it, from an strace log.
bytes_read() {
    local file=$1 log="$WORK/strace.log"
    strace -qq -e trace=openat,read,pread64 -o "$log" "$CLI" "$file" > /dev/null
    awk -v name="$file" '
        /openat\(/ && index($0, "\"" name "\"") { split($0, a, "= "); fd = a[length(a)] + 0; next }
        fd != "" && ($0 ~ "^read\\(" fd "," || $0 ~ "^pread64\\(" fd ",") {
            split($0, a, "= "); n = a[length(a)] + 0; if (n > 0) total += n
        }
        END { print total + 0 }' "$log"
}

small_size=$(stat -c %s "$WORK/small.ts")
big_size=$(stat -c %s "$WORK/big.ts")
small_read=$(bytes_read "$WORK/small.ts")
big_read=$(bytes_read "$WORK/big.ts")
echo "small file: $small_size bytes, read $small_read"
echo "big file:   $big_size bytes, read $big_read"
"$CLI" "$WORK/big.ts"

hyperfine -N --warmup 5 --runs 100 --export-json "$WORK/times.json" \
    "$CLI $WORK/small.ts" "$CLI $WORK/big.ts" > /dev/null
python3 - "$WORK/times.json" "$big_read" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
small, big = r[0]["mean"], r[1]["mean"]
print(f"mean time: small {small * 1000:.3f} ms, big {big * 1000:.3f} ms, ratio {big / small:.2f}")
read = int(sys.argv[2])
print("bytes read  :", "PASS" if read <= 600 * 1024 else "FAIL", f"({read} <= {600 * 1024})")
print("time ratio  :", "PASS" if big / small <= 2 else "FAIL", f"({big / small:.2f} <= 2)")
PY
