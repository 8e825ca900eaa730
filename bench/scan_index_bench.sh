#!/usr/bin/env bash
# reelkit-scan --index on a tree of FILES hard links (default 20000) of the
# committed media files in folders of 100, warm cache, best of five:
#  1. the first --index run (a new index each time) against a plain --json
#     scan: at most 1.3 times as long;
#  2. a second run with nothing changed: at least 10 times as fast as the
#     first;
#  3. a run after 1 % of the files changed (each replaced by a copy, so that
#     the other links of the same media file stay as they were): it examines
#     exactly those files.
# Usage: bench/scan_index_bench.sh [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
files=${1:-20000}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target reelkit-scan >/dev/null
scan=$PWD/build/reelkit-scan
dir=$(mktemp -d /tmp/reelkit-index-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT

media=()
for f in samples/* tests/data/*; do
  [ -f "$f" ] || continue
  case "$f" in *.sh|*.probe|*.md|*.cdb) continue ;; esac
  media+=("$PWD/$f")
done
# The tree as scan_bench.sh makes it (tree/dN/fI.EXT, 100 to a folder), in
# one process rather than one ln per file.
tree=$dir/tree
/usr/bin/python3 - "$tree" "$files" "${media[@]}" <<'PY'
import os, sys
tree, n, media = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
for i in range(n):
    sub = os.path.join(tree, "d%d" % (i // 100))
    os.makedirs(sub, exist_ok=True)
    src = media[i % len(media)]
    os.link(src, os.path.join(sub, "f%d.%s" % (i, src.rsplit(".", 1)[-1])))
PY
db=$dir/library.db
"$scan" --json "$tree" > /dev/null  # warm the cache

first_run() { rm -f "$db" "$db-wal" "$db-shm"; "$scan" --json --index "$db" "$tree"; }
# cpu CMD...: the processor time (user and system) of one run of CMD.
cpu() {
  local TIMEFORMAT='%U %S'
  { time "$@" > /dev/null 2>&1; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }'
}

echo "== $files files (${#media[@]} distinct media files, hard links), warm cache, best of five"
t_plain=$(best "$scan" --json "$tree")
c_plain=$(cpu "$scan" --json "$tree")
t_first=$(best first_run)
c_first=$(cpu first_run)
t_second=$(best "$scan" --json --index "$db" "$tree")
c_second=$(cpu "$scan" --json --index "$db" "$tree")
printf '%-36s %8.3f s  (CPU %s s)\n' "plain --json" "$t_plain" "$c_plain"
printf '%-36s %8.3f s  (CPU %s s)\n' "first --index run" "$t_first" "$c_first"
printf '%-36s %8.3f s  (CPU %s s)\n' "second run, nothing changed" "$t_second" "$c_second"
echo "index: $(stat -c %s "$db") bytes"

status=0
verdict() {  # NAME OK DETAIL
  if [ "$2" = 1 ]; then echo "$1: PASS ($3)"; else echo "$1: FAIL ($3)"; status=1; fi
}
r1=$(echo "$t_first / $t_plain" | bc -l)
verdict "first run / plain" "$(echo "$r1 <= 1.3" | bc -l)" "$(printf '%.2f' "$r1") <= 1.3"
r2=$(echo "$t_first / $t_second" | bc -l)
verdict "first / second run" "$(echo "$r2 >= 10" | bc -l)" "$(printf '%.1f' "$r2") >= 10"

# 1 %: every 100th file replaced by a copy of itself with a new time.
changed=$dir/changed
: > "$changed"
/usr/bin/python3 - "$tree" "$files" "$changed" <<'PY'
import glob, os, shutil, sys, time
tree, n, changed = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(changed, "w") as out:
    for i in range(0, n, 100):
        f = glob.glob(os.path.join(tree, "d%d" % (i // 100), "f%d.*" % i))[0]
        shutil.copyfile(f, f + ".tmp")
        os.replace(f + ".tmp", f)
        later = time.time() + 60
        os.utime(f, (later, later))
        out.write(f + "\n")
PY
start=$(date +%s.%N)
"$scan" --json --index "$db" "$tree" > "$dir/third.json"
end=$(date +%s.%N)
examined=$(python3 -c 'import json, sys; print("\n".join(json.loads(l)["path"] for l in open(sys.argv[1])))' "$dir/third.json")
printf '%-36s %8.3f s, %d entries\n' "run after 1 % changed" "$(echo "$end - $start" | bc -l)" "$(wc -l < "$dir/third.json")"
if [ "$(sort <<< "$examined")" = "$(sort "$changed")" ]; then
  verdict "1 % changed" 1 "examined exactly the $(wc -l < "$changed") changed files"
else
  verdict "1 % changed" 0 "examined files differ from the changed ones"
fi
exit $status
