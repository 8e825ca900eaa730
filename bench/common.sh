# Shared by the benchmark scripts.

# best CMD...: the fastest of BEST_RUNS runs of CMD (five unless set), in
# seconds.
best() {
  local best=999 i
  for ((i = 0; i < ${BEST_RUNS:-5}; i++)); do
    local start end t
    start=$(date +%s.%N); "$@" > /dev/null; end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

# need_cli PATH: stops the script unless PATH is an executable.
need_cli() {
  [ -x "$1" ] || { echo "no executable $1 (build the Release configuration first)" >&2; exit 1; }
}

# bytes_read FILE CMD...: runs CMD under strace (its threads and children
# too) and prints the bytes read from FILE: the sum of what read() and
# pread() returned on the descriptor that opened it, until it is closed
# (the number may then name another file).
bytes_read() {
  local file=$1 log
  shift
  log=$(mktemp "${TMPDIR:-/tmp}/reelkit-strace-XXXXXX")
  strace -f -qq -e trace=openat,close,read,pread64,preadv -o "$log" "$@" > /dev/null
  awk -v name="$file" '
    { sub(/^[0-9]+ +/, "") }  # the thread id strace -f puts in front
    /openat\(/ && index($0, "\"" name "\"") { split($0, a, "= "); fd = a[length(a)] + 0; next }
    fd != "" && $0 ~ "^close\\(" fd "\\)" { fd = ""; next }
    fd != "" && ($0 ~ "^read\\(" fd "," || $0 ~ "^pread64\\(" fd "," || $0 ~ "^preadv\\(" fd ",") {
      split($0, a, "= "); n = a[length(a)] + 0; if (n > 0) total += n
    }
    END { print total + 0 }' "$log"
  rm -f "$log"
}

# repeat_to FILE SIZE: writes FILE as many whole times as fit in SIZE bytes
# to standard output.
repeat_to() {
  local file=$1 copies i
  copies=$(( $2 / $(stat -c %s "$file") ))
  for ((i = 0; i < copies; i++)); do cat "$file"; done
}

# sparse_copy SRC DEST SIZE: DEST is SRC run on to SIZE (as truncate takes
# it, such as 5G) with a hole, which takes no disk space.
sparse_copy() {
  cp "$1" "$2"
  truncate -s "$3" "$2"
}

# small_against_big CLI SMALL BIG BIG_READ READ_LIMIT WARMUP RUNS: the mean
# time of CLI on SMALL and on BIG (hyperfine, WARMUP and RUNS runs), then
# PASS or FAIL for BIG_READ, the bytes read from BIG, against READ_LIMIT and
# for the time ratio against 2. Returns 1 after a FAIL (or when the verdict
# cannot be made).
small_against_big() {
  local cli=$1 small=$2 big=$3 big_read=$4 limit=$5 warmup=$6 runs=$7 json status=0
  json=$(mktemp "${TMPDIR:-/tmp}/reelkit-times-XXXXXX")
  # A hyperfine that fails ends the script, whatever the caller does with
  # the verdict.
  hyperfine -N --warmup "$warmup" --runs "$runs" --export-json "$json" "$cli $small" "$cli $big" > /dev/null ||
    { rm -f "$json"; exit 1; }
  python3 - "$json" "$big_read" "$limit" <<'PY' || status=1
import json, sys
r = json.load(open(sys.argv[1]))["results"]
small, big = r[0]["mean"], r[1]["mean"]
read, limit = int(sys.argv[2]), int(sys.argv[3])
print(f"mean time: small {small * 1000:.3f} ms, big {big * 1000:.3f} ms, ratio {big / small:.2f}")
ok_read, ok_time = read <= limit, big / small <= 2
print("bytes read  :", "PASS" if ok_read else "FAIL", f"({read} <= {limit})")
print("time ratio  :", "PASS" if ok_time else "FAIL", f"({big / small:.2f} <= 2)")
sys.exit(0 if ok_read and ok_time else 1)
PY
  rm -f "$json"
  return $status
}
