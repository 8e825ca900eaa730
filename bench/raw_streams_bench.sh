#!/bin/bash
# Reading and time of reelkit-cli on ~1 GB raw video streams (H.264, HEVC,
# MPEG-4 Part 2), IVF and Y4M files and an OpenDML AVI whose dmlh counts
# the frames past its first gigabyte, each against a ~1 MB file that starts
# the same. The identifiers read a window at the start only (the AVI walk
# its header list), so the big files should cost no more bytes and about
# the same time. The big files are sparse, the small one run on with a
# hole, but for the AVI, which ffmpeg writes in full.
#
# Usage: bench/raw_streams_bench.sh [path to a Release reelkit-cli]
# Needs ffmpeg (libx264, libx265, libvpx), strace and hyperfine. The
# generated files live in a temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
CLI=${1:-build/reelkit-cli}
need_cli "$CLI"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-raw-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

ff="ffmpeg -hide_banner -loglevel error -y"
src="-f lavfi -i testsrc=size=352x288:rate=25 -t 10 -pix_fmt yuv420p"
$ff $src -c:v libx264 -preset ultrafast -b:v 800k -f h264 "$WORK/small.h264"
$ff $src -c:v libx265 -preset ultrafast -b:v 800k -x265-params log-level=error -f hevc "$WORK/small.hevc"
$ff $src -c:v mpeg4 -b:v 800k -f m4v "$WORK/small.m4v"
$ff $src -c:v libvpx -b:v 800k -f ivf "$WORK/small.ivf"
$ff -f lavfi -i testsrc=size=352x288:rate=25 -t 0.3 -pix_fmt yuv420p -f yuv4mpegpipe "$WORK/small.y4m"
# OpenDML AVI from ffmpeg: 2 frames of raw 640x480 pictures (~1 MB), and
# 2400 (~1.1 GB, written in full), where the main header counts only the
# frames of the first gigabyte and dmlh all of them.
avi="-f lavfi -i color=c=gray:size=640x480:rate=25 -c:v rawvideo -pix_fmt yuv420p -f avi"
$ff $avi -frames:v 2 "$WORK/small.avi"
$ff $avi -frames:v 2400 "$WORK/big.avi"
python3 - "$WORK/big.avi" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read(65536)
a, m = d.find(b"avih") + 8, d.find(b"dmlh") + 8
print("big.avi: main header", struct.unpack("<I", d[a + 16:a + 20])[0], "frames, dmlh",
      struct.unpack("<I", d[m:m + 4])[0])
PY
echo "ffprobe: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/big.avi") s"

status=0
for kind in h264 hevc m4v ivf y4m avi; do
  small="$WORK/small.$kind" big="$WORK/big.$kind"
  [ "$kind" = avi ] || sparse_copy "$small" "$big" 1G
  small_read=$(bytes_read "$small" "$CLI" "$small")
  big_read=$(bytes_read "$big" "$CLI" "$big")
  echo "== $kind: small file $(stat -c %s "$small") bytes, read $small_read; big file $(stat -c %s "$big") bytes, read $big_read"
  "$CLI" "$big" | grep -E "File Format|Duration|Video Info"
  small_against_big "$CLI" "$small" "$big" "$big_read" $((1024 * 1024)) 5 50 || status=1
  rm -f "$big"
done
exit $status
