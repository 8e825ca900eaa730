#!/bin/bash
# Reading and time of reelkit-cli on ~1 GB MXF and DV files against ~1 MB
# ones. The MXF identifier reads the header metadata at the start (at most
# 256 KiB) and, for a header left open, the footer partition and random
# index pack at the end (at most 64 KiB); the DV identifier reads the first
# two DIF sequences and takes the play time from the size. So the big files
# should cost the same bytes and about the same time.
#
# The files are sparse copies of fixtures: a closed MXF file and a DV file
# run on to the size with a hole, and an MXF file written to a pipe (open
# header) whose footer and random index pack are moved to the end, the
# index pack's offset of the footer set to match.
#
# Usage: bench/mxf_dv_bench.sh [path to a Release reelkit-cli]
# Needs python3, strace and hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
CLI=${1:-build/reelkit-cli}
need_cli "$CLI"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-mxf-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
MB=$((1024 * 1024))
GB=$((1024 * MB))

for name in small:$MB big:$GB; do
    sparse_copy tests/data/mxf_mpeg2_pcm.mxf "$WORK/${name%%:*}.mxf" "${name#*:}"
    sparse_copy tests/data/dv_pal.dv "$WORK/${name%%:*}.dv" "${name#*:}"
done

python3 - "$WORK" tests/data/mxf_open_pipe.mxf <<'PY'
import struct, sys
work, fixture = sys.argv[1], sys.argv[2]
whole = open(fixture, 'rb').read()
footer_key = bytes.fromhex('060e2b34020501010d010201010404')
rip_key = bytes.fromhex('060e2b34020501010d01020101110100')
footer = whole.rfind(footer_key)
rip = whole.rfind(rip_key)
assert footer > 0 and rip > footer
tail = bytearray(whole[footer:])
for name, size in (('small', 1 << 20), ('big', 1 << 30)):
    at = size - len(tail)
    # The last entry of the index pack (BodySID, offset) names the footer.
    struct.pack_into('>Q', tail, len(tail) - 4 - 8, at)
    # The footer partition pack's own position (ThisPartition).
    struct.pack_into('>Q', tail, 16 + 4 + 8, at)
    with open(f'{work}/{name}-open.mxf', 'wb') as f:
        f.write(whole[:footer])
        f.seek(at)
        f.write(tail)
PY

status=0
for kind in mxf open.mxf dv; do
    case $kind in open.mxf) small="$WORK/small-open.mxf" big="$WORK/big-open.mxf" ;;
                  *) small="$WORK/small.$kind" big="$WORK/big.$kind" ;; esac
    small_read=$(bytes_read "$small" "$CLI" "$small")
    big_read=$(bytes_read "$big" "$CLI" "$big")
    echo "== $kind: small $(stat -c %s "$small") bytes, read $small_read; big $(stat -c %s "$big") bytes, read $big_read"
    "$CLI" "$big" | grep -E 'File Format|Duration|Video Info|Audio Info' || true
    # The identifiers before them read some 200 KiB of a file none of them
    # takes (the MPEG identifier's search for an embedded pack alone reads
    # 128 KiB); then at most 256 KiB of MXF header metadata and 64 KiB at
    # the end, or two DIF sequences, in the stream's blocks.
    small_against_big "$CLI" "$small" "$big" "$big_read" $((512 * 1024)) 3 50 || status=1
done
exit $status
