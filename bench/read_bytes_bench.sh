#!/usr/bin/env bash
# Bytes read per format (strace: what read, pread and preadv returned on the
# examined file's descriptor) by `reelkit-scan --json -j 1`, for a small
# file of the format, the same file run on to 1 GB and to 5 GB (sparse: the
# rest reads as zeros, as a file padded with zeros would), and a 1 GB file
# made of the small one repeated where the format allows it (MPEG program
# streams: the scan back from the end then stops at the last pack, as in a
# real recording). With REELKIT_SCAN_BASE=/path/to/an/older/reelkit-scan,
# its figures come first on each line, for a before-and-after table.
#
#   bench/read_bytes_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
SCAN=$PWD/build/reelkit-scan
need_cli "$SCAN"
command -v strace >/dev/null || { echo "strace is needed: apt-get install -y strace" >&2; exit 1; }
base=${REELKIT_SCAN_BASE:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-bytes-XXXXXX")
trap 'rm -rf "$work"' EXIT

files=(samples/sample.avi samples/rv10_ac3.rm samples/sample.wmv tests/data/qt_mpeg4_aac.mov
       samples/h264_aac.mp4 samples/mpeg1_sample.mpg samples/mpeg2_sample.vob tests/data/ts_hevc_ac3.ts
       tests/data/tracks_mkvmerge_multi.mkv tests/data/ogg_ffmpeg_theora_vorbis.ogv tests/data/flv_h264_aac.flv
       tests/data/mxf_d10.mxf tests/data/dv_pal.dv)

reads() {  # PROGRAM FILE
  bytes_read "$2" "$1" --json -j 1 "$2"
}
row() {  # PROGRAM FILE...: the bytes read from each
  local out=() f
  for f in "${@:2}"; do out+=("$(reads "$1" "$f")"); done
  echo "${out[@]}"
}

printf '%-30s %10s %10s %10s %12s\n' file small "1 GB" "5 GB" "1 GB whole"
for src in "${files[@]}"; do
  [ -f "$src" ] || continue
  name=$(basename "$src")
  sparse_copy "$src" "$work/1g-$name" 1G
  sparse_copy "$src" "$work/5g-$name" 5G
  whole=-
  case "$name" in
    *.mpg|*.vob) repeat_to "$src" $((1 << 30)) > "$work/whole-$name"; whole="$work/whole-$name" ;;
  esac
  targets=("$PWD/$src" "$work/1g-$name" "$work/5g-$name")
  [ "$whole" = - ] || targets+=("$whole")
  if [ -n "$base" ]; then
    printf '%-30s %s\n' "$name (before)" "$(row "$base" "${targets[@]}" | awk '{printf "%10s %10s %10s %12s", $1, $2, $3, ($4 == "" ? "-" : $4)}')"
  fi
  printf '%-30s %s\n' "$name" "$(row "$SCAN" "${targets[@]}" | awk '{printf "%10s %10s %10s %12s", $1, $2, $3, ($4 == "" ? "-" : $4)}')"
  rm -f "$work"/*
done
