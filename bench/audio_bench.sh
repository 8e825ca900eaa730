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
CLI=${1:-build/reelkit-cli}
[ -x "$CLI" ] || { echo "no executable $CLI (build the Release configuration first)" >&2; exit 1; }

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
copies=$(( GB / $(stat -c %s "$WORK/frames.mp3") ))
{ cat "$WORK/id3v2.bin"; for ((i = 0; i < copies; i++)); do cat "$WORK/frames.mp3"; done; cat "$WORK/id3v1.bin"; } \
    > "$WORK/big.mp3"

# FLAC: a real file of about 1 MB; the big one is the same file whose audio
# runs on to 1 GB (the rest held sparse on disk).
flac -s -f -0 -o "$WORK/small.flac" "$WORK/tone.wav"
cp "$WORK/small.flac" "$WORK/big.flac"
truncate -s "$GB" "$WORK/big.flac"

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

status=0
for kind in wav mp3 flac; do
    small="$WORK/small.$kind" big="$WORK/big.$kind"
    small_read=$(bytes_read "$small")
    big_read=$(bytes_read "$big")
    echo "== $kind"
    echo "small file: $(stat -c %s "$small") bytes, read $small_read"
    echo "big file:   $(stat -c %s "$big") bytes, read $big_read"
    "$CLI" "$big" | grep -E "File Format|Duration"
    hyperfine -N --warmup 5 --runs 50 --export-json "$WORK/times.json" "$CLI $small" "$CLI $big" > /dev/null
    python3 - "$WORK/times.json" "$big_read" <<'PY' || status=1
import json, sys
r = json.load(open(sys.argv[1]))["results"]
small, big = r[0]["mean"], r[1]["mean"]
read = int(sys.argv[2])
print(f"mean time: small {small * 1000:.3f} ms, big {big * 1000:.3f} ms, ratio {big / small:.2f}")
# 64 KiB from the start and 64 KiB from the end, read in the stream's blocks.
ok_read, ok_time = read <= 160 * 1024, big / small <= 2
print("bytes read  :", "PASS" if ok_read else "FAIL", f"({read} <= {160 * 1024})")
print("time ratio  :", "PASS" if ok_time else "FAIL", f"({big / small:.2f} <= 2)")
sys.exit(0 if ok_read and ok_time else 1)
PY
done
exit $status
