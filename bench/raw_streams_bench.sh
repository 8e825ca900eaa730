#!/bin/bash
# Reading and time of reelkit-cli on ~1 GB raw video streams (H.264, HEVC,
# MPEG-4 Part 2), IVF and Y4M files and an OpenDML AVI whose dmlh counts
# the frames past its first gigabyte, each against a ~1 MB file that starts
# the same. The identifiers read a window at the start only (the AVI walk
# its header list), so the big files should cost no more bytes and about
# the same time. The big files are sparse: the small one run on with a hole.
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
# An OpenDML AVI header: 250 frames in the main header, 30000 in dmlh.
python3 - "$WORK/small.avi" <<'PY'
import struct, sys
def chunk(id, body): return id + struct.pack("<I", len(body)) + body + b"\0" * (len(body) & 1)
def lst(kind, body): return chunk(b"LIST", kind + body)
avih = chunk(b"avih", struct.pack("<IIIIIIIIII", 40000, 0, 0, 0, 250, 0, 1, 0, 352, 288) + b"\0" * 16)
strl = lst(b"strl", chunk(b"strh", b"vidsDIVX" + b"\0" * 48) + chunk(b"strf", b"\0" * 40))
odml = lst(b"odml", chunk(b"dmlh", struct.pack("<I", 30000) + b"\0" * 244))
body = b"AVI " + lst(b"hdrl", avih + strl + odml) + lst(b"movi", b"\0" * (1 << 20))
open(sys.argv[1], "wb").write(chunk(b"RIFF", body))
PY

status=0
for kind in h264 hevc m4v ivf y4m avi; do
  small="$WORK/small.$kind" big="$WORK/big.$kind"
  sparse_copy "$small" "$big" 1G
  small_read=$(bytes_read "$small" "$CLI" "$small")
  big_read=$(bytes_read "$big" "$CLI" "$big")
  echo "== $kind: small file $(stat -c %s "$small") bytes, read $small_read; big file $(stat -c %s "$big") bytes, read $big_read"
  "$CLI" "$big" | grep -E "File Format|Duration|Video Info"
  small_against_big "$CLI" "$small" "$big" "$big_read" $((1024 * 1024)) 5 50 || status=1
  rm -f "$big"
done
exit $status
