#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for its share of a fixed time:
# the whole chain (fuzz_identify), each family of identifiers reading from
# memory (fuzz_riff, fuzz_quicktime, fuzz_mpeg, fuzz_ts, fuzz_matroska,
# fuzz_ogg_flv, fuzz_audio, fuzz_mxf_dv) and the codec database. Seeded with the
# test fixtures, samples, crafted seeds (tests/fuzz/seeds/: an OpenDML AVI
# header, IVF with millisecond ticks, Y4M with frame header fields) and saved
# regressions. Any finding fails the run and leaves its reproducer in the
# printed directory; save it under
# tests/fuzz/regressions/ (prefix "cdb-" for codec database inputs).
# Usage: tools/fuzz.sh [seconds]: the targets share twice that time (the
# whole chain and the database each take a fifth of it, the families the
# rest), so that CI's run takes as long as when there were two targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
families="riff quicktime mpeg ts matroska ogg_flv audio mxf_dv"
total=$((2 * seconds))
chain_seconds=$((total / 5))
family_seconds=$(((total - 2 * chain_seconds) / 8))
[ "$family_seconds" -ge 1 ] || family_seconds=1
[ "$chain_seconds" -ge 1 ] || chain_seconds=1
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang libclang-rt-14-dev
fi
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELKIT_FUZZ=ON -DREELKIT_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_identify fuzz_codec_db \
  $(for f in $families; do printf 'fuzz_%s ' "$f"; done)

work=$(mktemp -d /tmp/reelkit-fuzz-XXXXXX)
mkdir -p "$work/identify" "$work/codec_db" "$work/artifacts"
for f in tests/data/* samples/* tests/fuzz/seeds/* tests/fuzz/regressions/*; do
  [ -f "$f" ] || continue
  case "$f" in *.sh|*.md) continue ;; esac
  case "$(basename "$f")" in
    cdb-*) cp "$f" "$work/codec_db/" ;;
    *) cp "$f" "$work/identify/" ;;
  esac
done
# A slice of the shipped database: the whole file would slow every run.
head -c 4096 data/reelkit.cdb > "$work/codec_db/shipped-slice.cdb"
cp tests/data/*.cdb "$work/codec_db/" 2>/dev/null || true

status=0
for target in identify codec_db $families; do
  corpus="$work/$target"
  target_seconds=$family_seconds
  case "$target" in
    identify|codec_db) target_seconds=$chain_seconds ;;
    # A family starts from the fixtures too; each keeps a corpus of its own.
    *) mkdir -p "$corpus"; cp "$work"/identify/* "$corpus"/ ;;
  esac
  echo "== fuzz_$target for ${target_seconds}s"
  if ! ./build-fuzz/fuzz_$target "$corpus" -dict=tests/fuzz/formats.dict \
        -max_total_time="$target_seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" \
        2> "$work/$target.log"; then
    status=1
    echo "fuzz_$target found a fault; reproducers in $work/artifacts:"
    ls -l "$work/artifacts"
    grep -E 'ERROR|runtime error|SUMMARY' "$work/$target.log" | head -20
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|cov:' "$work/$target.log" | tail -4
done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
