#!/usr/bin/env bash
# reelkit-cli's time per file on each bundled sample: CPU time (user and
# system, which a busy shared machine disturbs less than wall time) and wall
# time, averaged over RUNS runs. The codec database is read on every lookup,
# so the samples with codec lookups show its reading cost.
# Usage: bench/cli_per_file.sh [BINARY] [RUNS]   (BINARY's directory must hold
# reelkit.cdb; default: the Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-}
runs=${2:-300}
if [ -z "$bin" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j2 --target reelkit-cli >/dev/null
  bin=build/reelkit-cli
fi
for f in samples/*; do
  out=$( { /usr/bin/time -f '%U %S %e' bash -c 'for ((i = 0; i < '"$runs"'; i++)); do "$0" "$1" > /dev/null; done' "$bin" "$f"; } 2>&1 )
  read -r user sys wall <<< "$out"
  printf '%-20s cpu %6.3f ms   wall %6.3f ms per file\n' "$(basename "$f")" \
    "$(echo "($user + $sys) * 1000 / $runs" | bc -l)" "$(echo "$wall * 1000 / $runs" | bc -l)"
done
