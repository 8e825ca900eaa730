#!/usr/bin/env bash
# Bytes each committed sample and fixture costs to identify, with the track
# and chapter lists against a build from before them (BASE, a commit), and
# with -T against without: the lists come from bytes that were read anyway,
# so every row should read the same. Needs strace.
#
#   bench/track_bytes_bench.sh [BASE]     (default: the commit before the lists)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
command -v strace >/dev/null || { echo "strace is needed: apt-get install -y strace"; exit 1; }
base=${1:-e05f653}
CLI=$PWD/build/reelkit-cli
need_cli "$CLI"
work=$(mktemp -d "${TMPDIR:-/tmp}/reelkit-trackbench-XXXXXX")
trap 'git worktree remove --force "$work/src" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
git worktree add -q --detach "$work/src" "$base"
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DREELKIT_TESTS=OFF > /dev/null
cmake --build "$work/build" -j"$(nproc)" --target reelkit-cli > /dev/null
OLD=$work/build/reelkit-cli

printf '%-44s %10s %10s %10s\n' file before now now-T
same=0 differ=0
for f in samples/* tests/data/*; do
  case "$f" in *.sh|*.probe|*.md|*.cdb|*/reports) continue ;; esac
  [ -f "$f" ] || continue
  a=$(bytes_read "$f" "$OLD" "$f")
  b=$(bytes_read "$f" "$CLI" "$f")
  c=$(bytes_read "$f" "$CLI" -T "$f")
  mark=""
  if [ "$a" = "$b" ] && [ "$b" = "$c" ]; then same=$((same + 1)); else differ=$((differ + 1)); mark="  <-"; fi
  printf '%-44s %10s %10s %10s%s\n' "${f#*/}" "$a" "$b" "$c" "$mark"
done
echo "files reading the same: $same; differing: $differ"
