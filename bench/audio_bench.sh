#!/bin/bash
# Reading and time of reelkit-cli on ~1 GB WAVE, MP3 and FLAC files against
# ~1 MB ones. The audio identifiers read a few headers at the start and a
# tag at the end and seek over the audio, so the big files should cost no
# more bytes and about the same time.
#
# Usage: bench/audio_bench.sh [path to a Release reelkit-cli]
# Needs ffmpeg, lame, flac, strace, hyperfine and python3. The generated
# files live in a temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
CLI=${1:-build/reelkit-cli}
need_cli "$CLI"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-audio-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
GB=$((1024 * 1024 * 1024))
ff="ffmpeg -hide_banner -loglevel error -y"

# WAVE: 16-bit stereo PCM at 44.1 kHz, INFO texts after the data. The big
# file's data is silence, held sparse on disk.
make_wave() {  # size in bytes of the data, output file
    python3 - "$1" "$2" <<'PY'
import struct, sys
size, path = int(sys.argv[1]), sys.argv[2]
info = b"INFO" + b"INAM" + struct.pack("<I", 6) + b"Bench\0"
fmt = struct.pack("<HHIIHH", 1, 2, 44100, 176400, 4, 16)
body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", size)
with open(path, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 4 + len(body) - 4 + size + 8 + len(info)) + body)
    f.seek(size, 1)
    f.write(b"LIST" + struct.pack("<I", len(info)) + info)
PY
}
make_wave $((1024 * 1024)) "$WORK/small.wav"
make_wave $((GB - 1024 * 1024)) "$WORK/big.wav"

# MP3: constant-rate frames without a Xing header (the play time then
# comes from the size), an ID3v2 tag in front and an ID3v1 tag at the end.
# The big file repeats the small file's frames: still one valid stream.
$ff -f lavfi -i sine=frequency=440:sample_rate=44100 -t 65 "$WORK/tone.wav"
lame --quiet -b 128 -t "$WORK/tone.wav" "$WORK/frames.mp3"
python3 - "$WORK" <<'PY'
import struct, sys
frame = b"TIT2" + struct.pack(">I", 6) + b"\0\0" + b"\0Bench"
tag = frame + b"\0" * 1024  # padding, as taggers leave
with open(sys.argv[1] + "/id3v2.bin", "wb") as f:
    f.write(b"ID3\3\0\0" + bytes((len(tag) >> s) & 0x7F for s in (21, 14, 7, 0)) + tag)
with open(sys.argv[1] + "/id3v1.bin", "wb") as f:
    f.write(b"TAG" + b"Bench".ljust(125, b"\0"))
PY
cat "$WORK/id3v2.bin" "$WORK/frames.mp3" "$WORK/id3v1.bin" > "$WORK/small.mp3"
{ cat "$WORK/id3v2.bin"; repeat_to "$WORK/frames.mp3" "$GB"; cat "$WORK/id3v1.bin"; } > "$WORK/big.mp3"

# FLAC: a real file of about 1 MB; the big one is the same file whose audio
# runs on to 1 GB (the rest held sparse on disk).
flac -s -f -0 -o "$WORK/small.flac" "$WORK/tone.wav"
sparse_copy "$WORK/small.flac" "$WORK/big.flac" "$GB"

status=0
for kind in wav mp3 flac; do
    small="$WORK/small.$kind" big="$WORK/big.$kind"
    small_read=$(bytes_read "$small" "$CLI" "$small")
    big_read=$(bytes_read "$big" "$CLI" "$big")
    echo "== $kind"
    echo "small file: $(stat -c %s "$small") bytes, read $small_read"
    echo "big file:   $(stat -c %s "$big") bytes, read $big_read"
    "$CLI" "$big" | grep -E "File Format|Duration"
    # 64 KiB from the start and 64 KiB from the end, read in the stream's blocks.
    small_against_big "$CLI" "$small" "$big" "$big_read" $((160 * 1024)) 5 50 || status=1
done
exit $status
