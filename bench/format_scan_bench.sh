#!/usr/bin/env bash
# The warm scan per format: for each format a tree of FILES hard links (default
# 5000) of the committed samples and fixtures of that format, page cache
# warm, then `reelkit-scan --json --files-from list` (default workers) and
# `file -b -f list` over the same list, best of three each, in one run.
# Prints files per second and the ratio; with REELKIT_SCAN_BASE=/path/to/an
# older reelkit-scan a column for it too, for a before-and-after table.
#
#   bench/format_scan_bench.sh [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
count=${1:-5000}
SCAN=$PWD/build/reelkit-scan
need_cli "$SCAN"
command -v file >/dev/null || { echo "file(1) is needed: apt-get install -y file" >&2; exit 1; }
base=${REELKIT_SCAN_BASE:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-formats-XXXXXX")
trap 'rm -rf "$work"' EXIT

# label and the patterns of the files that make its tree
formats=(
  "AVI:samples/*.avi tests/data/*.avi"
  "RealMedia:samples/*.rm tests/data/*.rm"
  "ASF:samples/*.wmv tests/data/*.wmv tests/data/*.wma"
  "QuickTime .mov:tests/data/*.mov"
  "MP4:samples/*.mp4 tests/data/*.mp4"
  "MPEG-1 PS:samples/*.mpg tests/data/*.mpg"
  "MPEG-2 VOB:samples/*.vob tests/data/*.vob"
  "MPEG-TS:tests/data/*.ts tests/data/*.m2ts"
  "Matroska:tests/data/*.mkv tests/data/*.webm"
  "Ogg:tests/data/*.ogg tests/data/*.ogv tests/data/*.oga tests/data/*.opus"
  "FLV:tests/data/*.flv"
  "WAVE:tests/data/*.wav"
  "MP3:tests/data/*.mp3"
  "FLAC:tests/data/*.flac"
  "MXF:tests/data/*.mxf"
)

echo "warm trees of $count hard links per format; load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$base" ]; then
  printf '%-16s %12s %12s %12s %8s %8s\n' format "base files/s" "files/s" "file files/s" "base x" "x file"
else
  printf '%-16s %12s %12s %8s\n' format "files/s" "file files/s" "x file"
fi
n=0
for entry in "${formats[@]}"; do
  label=${entry%%:*}
  sources=()
  for f in ${entry#*:}; do [ -f "$f" ] && sources+=("$PWD/$f"); done
  [ ${#sources[@]} -gt 0 ] || continue
  n=$((n + 1))
  tree="$work/t$n"
  for ((i = 0; i < count; i++)); do
    sub="$tree/d$((i / 500))"
    [ -d "$sub" ] || mkdir -p "$sub"
    src=${sources[i % ${#sources[@]}]}
    ln "$src" "$sub/f$i.${src##*.}"
  done
  find "$tree" -type f | sort > "$work/list$n"
  "$SCAN" --json --files-from "$work/list$n" > /dev/null
  t_scan=$(BEST_RUNS=3 best "$SCAN" --json --files-from "$work/list$n")
  t_file=$(BEST_RUNS=3 best file -b -f "$work/list$n")
  rate() { echo "$count / $1" | bc -l; }
  if [ -n "$base" ]; then
    t_base=$(BEST_RUNS=3 best "$base" --json --files-from "$work/list$n")
    printf '%-16s %12.0f %12.0f %12.0f %8.1f %8.1f\n' "$label" "$(rate "$t_base")" "$(rate "$t_scan")" \
      "$(rate "$t_file")" "$(echo "$t_file / $t_base" | bc -l)" "$(echo "$t_file / $t_scan" | bc -l)"
  else
    printf '%-16s %12.0f %12.0f %8.1f\n' "$label" "$(rate "$t_scan")" "$(rate "$t_file")" \
      "$(echo "$t_file / $t_scan" | bc -l)"
  fi
  rm -rf "$tree"
done
