#!/usr/bin/env bash
# reelkit-scan --ffprobe against ffprobe itself on the same fixtures, one
# process per file each, side by side in one run; then the scanner's batch
# rate on the whole fixture tree.
# Usage: bench/ffprobe_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scan=$build/reelkit-scan
data=tests/data
files=()
for probe in "$data"/*.probe; do
  base=${probe%.probe}
  for f in "$base".*; do
    case $f in *.probe|*.sh) ;; *) files+=("$f"); break ;; esac
  done
done
n=${#files[@]}
now() { date +%s%N; }
t0=$(now)
for f in "${files[@]}"; do "$scan" --ffprobe "$f" >/dev/null || true; done
t1=$(now)
for f in "${files[@]}"; do
  ffprobe -v quiet -print_format json -show_format -show_streams -show_chapters "$f" >/dev/null || true
done
t2=$(now)
t3=$(now)
"$scan" --ffprobe "$data" >/dev/null || true
t4=$(now)
batch=$(find "$data" -type f | wc -l)
awk -v n="$n" -v r="$((t1 - t0))" -v f="$((t2 - t1))" -v b="$((t4 - t3))" -v bn="$batch" 'BEGIN {
  printf "files: %d\n", n
  printf "reelkit-scan --ffprobe: %.2f ms per file\n", r / n / 1e6
  printf "ffprobe:                %.2f ms per file\n", f / n / 1e6
  printf "ratio:                  %.1fx\n", f / r
  printf "batch (one reelkit-scan --ffprobe over %d files): %.0f files/s\n", bn, bn / (b / 1e9)
}'
