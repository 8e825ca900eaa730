#!/usr/bin/env bash
# reelkit-scan on a whole library:
#  1. speed: a tree of FILES hard links (default 20000) of the committed media
#     files in folders of 100, warm cache; `reelkit-scan --json` against
#     `file -b -f list` over the same files, side by side, best of five;
#  2. memory: peak RSS of `reelkit-scan --json` on 1,000 and on FILES files;
#  3. bytes read: a 1 GB file and a 5 GB sparse file of each of three formats
#     against the small original, counted with strace.
# Usage: bench/scan_bench.sh [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
files=${1:-20000}
command -v strace >/dev/null || { echo "strace is needed: apt-get install -y strace"; exit 1; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target reelkit-scan >/dev/null
scan=$PWD/build/reelkit-scan
dir=$(mktemp -d /tmp/reelkit-scan-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT

media=()
for f in samples/* tests/data/*; do
  [ -f "$f" ] || continue
  case "$f" in *.sh|*.probe|*.md|*.cdb) continue ;; esac
  media+=("$PWD/$f")
done

# A tree of n hard links, 100 to a folder.
make_tree() {
  local root=$1 n=$2 i
  for ((i = 0; i < n; i++)); do
    local sub="$root/d$((i / 100))"
    [ -d "$sub" ] || mkdir -p "$sub"
    local src=${media[$((i % ${#media[@]}))]}
    ln "$src" "$sub/f$i.${src##*.}"
  done
}

echo "== speed: $files files (${#media[@]} distinct media files, hard links), warm cache"
make_tree "$dir/big" "$files"
find "$dir/big" -type f | sort > "$dir/list"
cat $(sort -u "$dir/list" | head -50) > /dev/null
"$scan" --json "$dir/big" > /dev/null; file -b -f "$dir/list" > /dev/null
t_file=$(best file -b -f "$dir/list")
t_scan=$(best "$scan" --json --files-from "$dir/list")
t_scan1=$(best "$scan" --json -j 1 --files-from "$dir/list")
t_walk=$(best "$scan" --json "$dir/big")
printf '%-40s %8.3f s %10.0f files/s\n' "file -b -f list" "$t_file" "$(echo "$files / $t_file" | bc -l)"
printf '%-40s %8.3f s %10.0f files/s\n' "reelkit-scan --json --files-from list" "$t_scan" "$(echo "$files / $t_scan" | bc -l)"
printf '%-40s %8.3f s %10.0f files/s\n' "reelkit-scan --json -j 1 --files-from" "$t_scan1" "$(echo "$files / $t_scan1" | bc -l)"
printf '%-40s %8.3f s %10.0f files/s\n' "reelkit-scan --json DIR (walking)" "$t_walk" "$(echo "$files / $t_walk" | bc -l)"
printf 'reelkit-scan is %.1f times as fast as file\n' "$(echo "$t_file / $t_scan" | bc -l)"

echo "== memory: peak RSS"
make_tree "$dir/small" 1000
rss() { /usr/bin/time -f %M "$scan" --json "$1" 2>&1 >/dev/null | tail -1; }
small_kb=$(rss "$dir/small")
big_kb=$(rss "$dir/big")
echo "1000 files: ${small_kb} KB   $files files: ${big_kb} KB   difference: $((big_kb - small_kb)) KB"

echo "== bytes read from the examined file (strace)"
scan_read() { bytes_read "$1" "$scan" --json -j 1 "$1"; }
for src in samples/sample.avi samples/h264_aac.mp4 samples/mpeg1_sample.mpg; do
  name=$(basename "$src")
  # The 1 GB file is written out in full, the 5 GB one is sparse.
  cp "$src" "$dir/1g-$name"; dd if=/dev/zero bs=1M count=1024 status=none >> "$dir/1g-$name"
  sparse_copy "$src" "$dir/5g-$name" 5G
  printf '%-20s small %9s   1 GB %9s   5 GB sparse %9s bytes read\n' "$name" \
    "$(scan_read "$PWD/$src")" "$(scan_read "$dir/1g-$name")" "$(scan_read "$dir/5g-$name")"
  rm -f "$dir/1g-$name" "$dir/5g-$name"
done
