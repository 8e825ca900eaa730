#!/usr/bin/env bash
# The scanner on a cold page cache: a tree of distinct copies of the
# committed fixtures and samples (copies, not hard links, so that every file
# has pages of its own), the page cache dropped before each run, then
# reelkit-scan --json --files-from (default workers and -j 8) and
# file -b -f on the same list. Prints files per second, the bytes the
# device delivered (the kernel's disk statistics: every process's reads)
# and the program's own reads from the device (its block input count, which
# the work of other processes does not disturb). Needs root for the
# kernel's vm.drop_caches setting.
#
#   bench/cold_scan.sh [FILES]        (default 20000)
#   REELKIT_SCAN_BASE=/path/to/older/reelkit-scan bench/cold_scan.sh
#     adds a row for an older build, for a before-and-after table.
#   REELKIT_COLD_JOBS="2 4 8 16" bench/cold_scan.sh
#     the worker counts to run besides the default (default "2 8").
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
count=${1:-20000}
SCAN=$PWD/build/reelkit-scan
need_cli "$SCAN"
[ -w /proc/sys/vm/drop_caches ] || { echo "needs root: writes /proc/sys/vm/drop_caches" >&2; exit 1; }
command -v file >/dev/null || { echo "file(1) is needed: apt-get install -y file" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-cold-XXXXXX")
trap 'rm -rf "$work"' EXIT
sources=()
for f in samples/* tests/data/*; do
  [ -f "$f" ] || continue
  case "$f" in *.sh|*.probe|*.md|*.cdb|*.jsonl|*.txt) continue ;; esac
  sources+=("$f")
done
mkdir -p "$work/tree"
for ((i = 0; i < count; i++)); do
  src=${sources[i % ${#sources[@]}]}
  dir="$work/tree/d$((i / 500))"
  [ -d "$dir" ] || mkdir "$dir"
  cp "$src" "$dir/$i-$(basename "$src")"
done
find "$work/tree" -type f | sort > "$work/list"
tree_bytes=$(du -sb "$work/tree" | cut -f1)
device=$(basename "$(df --output=source "$work/tree" | tail -1)")
sectors() { awk -v d="$device" '$3 == d { print $6 }' /proc/diskstats; }
[ -n "$(sectors)" ] || { echo "no disk statistics for $device" >&2; exit 1; }

echo "cold tree: $count files, $tree_bytes bytes, device $device; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %12s %16s %10s %16s %10s\n' "program" "files/s" "device bytes" "of tree" "its own reads" "of tree"
run() {
  local label=$1
  shift
  sync
  echo 3 > /proc/sys/vm/drop_caches
  local before start end after blocks
  before=$(sectors)
  start=$(date +%s.%N)
  blocks=$( { /usr/bin/time -f %I "$@" > /dev/null 2> /dev/null; } 2>&1 | tail -1) || true
  end=$(date +%s.%N)
  after=$(sectors)
  local bytes=$(((after - before) * 512)) own=$((blocks * 512))
  printf '%-34s %12.0f %16d %9.1f%% %16d %9.1f%%\n' "$label" "$(echo "$count / ($end - $start)" | bc -l)" \
    "$bytes" "$(echo "100 * $bytes / $tree_bytes" | bc -l)" "$own" "$(echo "100 * $own / $tree_bytes" | bc -l)"
}
run "reelkit-scan --json" "$SCAN" --json --files-from "$work/list"
for jobs in ${REELKIT_COLD_JOBS:-2 8}; do
  run "reelkit-scan --json -j $jobs" "$SCAN" --json -j "$jobs" --files-from "$work/list"
done
if [ -n "${REELKIT_SCAN_BASE:-}" ]; then
  run "base reelkit-scan --json" "$REELKIT_SCAN_BASE" --json --files-from "$work/list"
  run "base reelkit-scan --json -j 8" "$REELKIT_SCAN_BASE" --json -j 8 --files-from "$work/list"
fi
run "file -b -f" file -b -f "$work/list"
