#!/usr/bin/env bash
# Hostile library scan: reelkit-scan, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (LeakSanitizer included), over a tree of mutated
# fixtures (cut short, bits flipped, 16- and 32-bit fields set to extremes),
# files that vanish or shrink while the scan runs, and a FIFO. The scan must
# finish, write one entry per listed path, and report no sanitizer finding.
# The tree is made from a fixed seed, so a
# failing run can be repeated.
# Usage: tools/soak-scan.sh [mutants per fixture] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
per_fixture=${1:-12}
seed=${2:-22}
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELKIT_SANITIZE=ON -DREELKIT_TESTS=ON >/dev/null
cmake --build build-asan -j"$(nproc)" --target reelkit-scan >/dev/null
scan=build-asan/reelkit-scan

work=$(mktemp -d /tmp/reelkit-soak-XXXXXX)
cleanup() {
  [ -n "${churn_pid:-}" ] && kill "$churn_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
tree="$work/tree"
mkdir -p "$tree/volatile"

/usr/bin/python3 - "$tree" "$per_fixture" "$seed" tests/data/* samples/* tests/fuzz/seeds/* <<'PY'
import os, random, sys
tree, per, seed, sources = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
rng = random.Random(seed)
extremes = [b"\x00\x00\x00\x00", b"\xff\xff\xff\xff", b"\x7f\xff\xff\xff", b"\x80\x00\x00\x00",
            b"\x00\x00\x00\x01", b"\xff\xff", b"\x00\x00", b"\x7f\xff"]
n = 0
for src in sources:
    if not os.path.isfile(src) or src.endswith((".sh", ".md", ".probe", ".txt")):
        continue
    data = open(src, "rb").read()[:262144]
    if not data:
        continue
    base = os.path.basename(src)
    for k in range(per):
        b = bytearray(data)
        kind = k % 3
        if kind == 0:    # cut short
            b = b[:rng.randrange(1, len(b) + 1)]
        elif kind == 1:  # bits flipped, most of them in the headers
            for _ in range(rng.randrange(1, 16)):
                i = rng.randrange(min(len(b), 4096))
                b[i] ^= 1 << rng.randrange(8)
        else:            # sizes and counts set to extremes
            for _ in range(rng.randrange(1, 8)):
                v = rng.choice(extremes)
                if len(b) < len(v):
                    break
                i = rng.randrange(min(len(b), 4096) - len(v) + 1)
                b[i:i + len(v)] = v
        where = "volatile" if n % 10 == 0 else "."
        with open(os.path.join(tree, where, "m%05d-%s" % (n, base)), "wb") as f:
            f.write(b)
        n += 1
print(n, "mutated files")
PY
mkfifo "$tree/a-fifo.mpg"
find "$tree" -mindepth 1 \( -type f -o -type p \) | sort > "$work/list"
listed=$(wc -l < "$work/list")

# While the scan runs, files of volatile/ are cut short, emptied or removed.
(
  for f in "$tree"/volatile/*; do
    case $((RANDOM % 3)) in
      0) rm -f "$f" ;;
      1) : > "$f" ;;
      2) truncate -s $((RANDOM % 512)) "$f" 2>/dev/null || true ;;
    esac
    sleep 0.01
  done
) &
churn_pid=$!

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=77 ${ASAN_OPTIONS:-}"
status=0
timeout 600 "$scan" --json -j 2 --files-from "$work/list" > "$work/out" 2> "$work/err" || status=$?
wait "$churn_pid" || true
churn_pid=
entries=$(wc -l < "$work/out")
echo "soak: $listed paths listed, $entries entries written, scanner exit status $status"
fail=0
# Exit status 1 only says some file could not be opened or read.
if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then fail=1; fi
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error|SUMMARY' "$work/err"; then fail=1; fi
[ "$entries" -eq "$listed" ] || fail=1
if [ $fail -ne 0 ]; then
  echo "soak: FAILED"
  grep -E 'ERROR|runtime error|SUMMARY' "$work/err" | head -20
  exit 1
fi
echo "soak: passed"
