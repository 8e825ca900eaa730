#!/bin/bash
# Reading and time of reelkit-cli on ~1 GB CAF, Wave64, WavPack, TTA, AU,
# AMR, Musepack, Monkey's Audio, DSF and DSDIFF files against ~1 MB ones.
# These identifiers read their headers in the first 64 KiB (WavPack, CAF and
# Wave64 also in the last 64 KiB) and never walk the audio, so the big files
# should cost no more bytes and about the same time. Each big file is its
# small file run on to 1 GB with a hole (held sparse on disk).
#
# Usage: bench/lossless_audio_bench.sh [path to a Release reelkit-cli]
# Needs ffmpeg, sox, wavpack, mpcenc, strace, hyperfine and python3. The
# generated files live in a temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
CLI=${1:-build/reelkit-cli}
need_cli "$CLI"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-lossless-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
GB=$((1024 * 1024 * 1024))
ff="ffmpeg -hide_banner -loglevel error -y"

# About 1 MB of each (the lossy Musepack less): 8 kHz PCM for the sample formats, noise at 44.1 kHz
# stereo for the coded ones (it compresses little), speech-rate AMR.
$ff -f lavfi -i sine=frequency=440:sample_rate=8000 -t 65 -c:a pcm_s16le "$WORK/pcm.wav"
$ff -f lavfi -i anoisesrc=sample_rate=44100:amplitude=0.5 -t 12 -ac 2 -c:a pcm_s16le "$WORK/noise.wav"
$ff -i "$WORK/pcm.wav" -c:a pcm_s16be -f caf "$WORK/small.caf"
$ff -i "$WORK/pcm.wav" -f w64 "$WORK/small.w64"
$ff -i "$WORK/pcm.wav" -c:a pcm_s16be -f au "$WORK/small.au"
$ff -i "$WORK/noise.wav" -c:a tta -f tta "$WORK/small.tta"
wavpack -q -y "$WORK/noise.wav" -o "$WORK/small.wv"
mpcenc --silent --overwrite --insane "$WORK/noise.wav" "$WORK/small.mpc"
$ff -f lavfi -i sine=frequency=440:sample_rate=8000 -t 600 -c:a pcm_s16le "$WORK/speech.wav"
sox "$WORK/speech.wav" -t amr-nb -C 7 "$WORK/small.amr"

# Monkey's Audio, DSF and DSDIFF have no writer here: their headers are
# written, and the rest of the 1 MB is (silent) audio.
python3 - "$WORK" <<'PY'
import struct, sys
MB = 1024 * 1024
w = sys.argv[1]
def write(name, head):
    with open(f"{w}/small.{name}", "wb") as f:
        f.write(head)
        f.truncate(MB)
desc = b"MAC " + struct.pack("<HHIIIIIII", 3990, 0, 52, 24, 0, 0, MB - 76, 0, 0) + bytes(16)
write("ape", desc + struct.pack("<HHIIIHHI", 2000, 0, 73728 * 4, 1000, 1, 16, 2, 44100))
samples = (MB - 92) * 8 // 2
write("dsf", b"DSD " + struct.pack("<QQQ", 28, MB, 0) + b"fmt " +
      struct.pack("<QIIIIIIQII", 52, 1, 0, 2, 2, 2822400, 1, samples, 4096, 0) + b"data" + struct.pack("<Q", MB - 80))
def chunk(cid, body):
    return cid + struct.pack(">Q", len(body)) + body + (b"\0" if len(body) % 2 else b"")
prop = chunk(b"PROP", b"SND " + chunk(b"FS  ", struct.pack(">I", 2822400)) + chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT"))
body = chunk(b"FVER", struct.pack(">I", 0x01050000)) + prop
sound = MB - 16 - len(body) - 12
write("dff", b"FRM8" + struct.pack(">Q", MB - 12) + b"DSD " + body + b"DSD " + struct.pack(">Q", sound))
PY

status=0
for kind in caf w64 wv tta au amr mpc ape dsf dff; do
    small="$WORK/small.$kind" big="$WORK/big.$kind"
    sparse_copy "$small" "$big" "$GB"
    small_read=$(bytes_read "$small" "$CLI" "$small")
    big_read=$(bytes_read "$big" "$CLI" "$big")
    echo "== $kind"
    echo "small file: $(stat -c %s "$small") bytes, read $small_read"
    echo "big file:   $(stat -c %s "$big") bytes, read $big_read"
    "$CLI" "$big" | grep -E "File Format|Duration"
    # 64 KiB from the start and 64 KiB from the end, read in the stream's
    # blocks, and what the identifiers before these read.
    small_against_big "$CLI" "$small" "$big" "$big_read" $((160 * 1024)) 5 50 || status=1
done
exit $status
