#!/bin/bash
# Reading and time of reelkit-cli on ~1 GB Matroska, Ogg and FLV files
# against ~1 MB ones. Each identifier reads a window at the start and one at
# the end or at a SeekHead target, so the big file should cost the same
# bytes and about the same time.
#
# The files are sparse: the headers and the last page or tag of a real
# fixture (Ogg, FLV; the FLV one has no metadata, so its duration comes from
# the end), and for Matroska a crafted file whose SeekHead points to Tags
# behind the one big Cluster. They live in a temporary directory that is
# removed at the end.
#
# Usage: bench/mkv_ogg_flv_bench.sh [path to a Release reelkit-cli]
# Needs python3, strace and hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
CLI=${1:-build/reelkit-cli}
need_cli "$CLI"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-mkv-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" tests/data <<'PY'
import struct, sys
work, data = sys.argv[1], sys.argv[2]
MB, GB = 1 << 20, 1 << 30

def vint_size(n):  # 8-byte EBML size
    return b'\x01' + n.to_bytes(7, 'big')
def el(id_bytes, body):
    return id_bytes + vint_size(len(body)) + body
def uint(id_bytes, v):
    return el(id_bytes, v.to_bytes(8, 'big'))

def matroska(path, size):
    info = el(b'\x15\x49\xA9\x66', uint(b'\x2A\xD7\xB1', 1000000) +
              el(b'\x44\x89', struct.pack('>d', 60000.0)) + el(b'\x7B\xA9', b'Bench'))
    track = el(b'\xAE', uint(b'\x83', 1) + el(b'\x86', b'V_VP9') + uint(b'\x23\xE3\x83', 40000000) +
               el(b'\xE0', uint(b'\xB0', 640) + uint(b'\xBA', 360)))
    tracks = el(b'\x16\x54\xAE\x6B', track)
    tags = el(b'\x12\x54\xC3\x67', el(b'\x73\x73', el(b'\x63\xC0', b'') + el(b'\x67\xC8',
              el(b'\x45\xA3', b'ARTIST') + el(b'\x44\x87', b'At the end'))))
    seek = lambda i, p: el(b'\x4D\xBB', el(b'\x53\xAB', i) + uint(b'\x53\xAC', p))
    head = el(b'\x1A\x45\xDF\xA3', el(b'\x42\x82', b'matroska'))
    seekhead_len = len(el(b'\x11\x4D\x9B\x74', seek(b'\x15\x49\xA9\x66', 0) * 3))
    cluster_at = seekhead_len + len(info) + len(tracks)
    cluster_body = size - len(head) - 12 - cluster_at - 12 - len(tags)
    tags_at = cluster_at + 4 + 8 + cluster_body
    seekhead = el(b'\x11\x4D\x9B\x74', seek(b'\x15\x49\xA9\x66', seekhead_len) +
                  seek(b'\x16\x54\xAE\x6B', seekhead_len + len(info)) + seek(b'\x12\x54\xC3\x67', tags_at))
    segment_body_len = tags_at + len(tags)
    with open(path, 'wb') as f:
        f.write(head + b'\x18\x53\x80\x67' + vint_size(segment_body_len) + seekhead + info + tracks)
        f.write(b'\x1F\x43\xB6\x75' + vint_size(cluster_body))
        f.seek(cluster_body, 1)
        f.write(tags)

def head_and_tail(path, fixture, tail_len, size):
    whole = open(fixture, 'rb').read()
    with open(path, 'wb') as f:
        f.write(whole[:-tail_len])
        f.seek(size - tail_len)
        f.write(whole[-tail_len:])

def last_ogg_page(fixture):
    whole = open(fixture, 'rb').read()
    return len(whole) - whole.rfind(b'OggS')

def last_flv_tag(fixture):
    whole = open(fixture, 'rb').read()
    return struct.unpack('>I', whole[-4:])[0] + 4

for name, size in (('small', MB), ('big', GB)):
    matroska(f'{work}/{name}.mkv', size)
    ogg = f'{data}/ogg_oggenc_vorbis.ogg'
    head_and_tail(f'{work}/{name}.ogg', ogg, last_ogg_page(ogg), size)
    flv = f'{data}/flv_no_metadata.flv'
    head_and_tail(f'{work}/{name}.flv', flv, last_flv_tag(flv), size)
PY

for ext in mkv ogg flv; do
    small="$WORK/small.$ext" big="$WORK/big.$ext"
    small_read=$(bytes_read "$small" "$CLI" "$small")
    big_read=$(bytes_read "$big" "$CLI" "$big")
    echo "== $ext: small $(stat -c %s "$small") bytes, read $small_read; big $(stat -c %s "$big") bytes, read $big_read"
    "$CLI" "$big" | grep -E 'File Format|Duration|Author|Video Info|Audio Info' || true
    small_against_big "$CLI" "$small" "$big" "$big_read" $((3 * 65536)) 3 50 || true
done
