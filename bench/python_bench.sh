#!/usr/bin/env bash
# The Python package's speed (bench/python_bench.py says what it measures):
# reelkit.scan against reelkit-scan --json on a tree of FILES hard links
# (default 20000) of the committed media files, 100 to a folder, as
# scan_bench.sh builds it; then the 1 GB files over HTTP from an nginx of its
# own. The package is installed into a fresh virtual environment of Debian's
# Python, as tools/test-python.sh does.
# Usage: bench/python_bench.sh [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-20000}
for m in fsspec:python3-fsspec aiohttp:python3-aiohttp; do
  /usr/bin/python3 -c "import ${m%%:*}" 2>/dev/null || { echo "${m#*:} is needed"; exit 1; }
done
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "nginx is needed"; exit 1; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target reelkit-scan libreelkit >/dev/null
dir=$(mktemp -d /tmp/reelkit-python-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$dir/venv"
cp -r python "$dir/src"
"$dir/venv/bin/pip" install -q --no-index --no-build-isolation "$dir/src"

media=()
for f in samples/* tests/data/*; do
  [ -f "$f" ] || continue
  case "$f" in *.sh|*.probe|*.md|*.cdb) continue ;; esac
  media+=("$PWD/$f")
done
for ((i = 0; i < files; i++)); do
  sub="$dir/tree/d$((i / 100))"
  [ -d "$sub" ] || mkdir -p "$sub"
  src=${media[$((i % ${#media[@]}))]}
  ln "$src" "$sub/f$i.${src##*.}"
done
find "$dir/tree" -type f | sort > "$dir/list"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
REELKIT_LIBRARY=$PWD/build/libreelkit.so.1 \
  "$dir/venv/bin/python" bench/python_bench.py "$PWD/build/reelkit-scan" "$dir/list" "$PWD"
