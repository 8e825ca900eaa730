#!/usr/bin/env bash
# Runs the README's first command exactly as written, in this checkout, and
# fails unless the reports it prints describe the samples' codecs the way the
# shipped database does. A new user runs that command first; without the
# database beside the program its reports show bare codec identifiers.
set -euo pipefail
cd "$(dirname "$0")/.."

# The first indented (code) line of the README.
cmd=$(awk '/^    [^ ]/ { sub(/^    /, ""); print; exit }' README.md)
[ -n "$cmd" ] || { echo "README.md shows no command"; exit 1; }
out=$(mktemp /tmp/reelkit-first-run-XXXXXX)
trap 'rm -f "$out"' EXIT
echo "== $cmd"
bash -c "$cmd" | tee "$out"

# The name the shipped database gives an entry: the value of the first "N:"
# or "Name:" detail line below the key line, cut at ";" and at 64 characters.
db_name() {
  awk -v key="$1" '
    { sub(/\r$/, "") }
    found && !/^[ \t]/ { exit }
    found && /^[ \t]+(N|Name):[ \t]/ {
      sub(/^[ \t]+(N|Name):[ \t]+/, ""); sub(/;.*/, ""); print substr($0, 1, 64); exit
    }
    $0 == key { found = 1 }' data/reelkit.cdb
}

# The report of one sample: from its file-name line to the next one.
report_of() {
  awk -v name="   File Name:  $1" '
    /^   File Name:  / { inside = ($0 == name) }
    inside' "$out"
}

status=0
# sample, report label, database key line
while IFS='|' read -r sample label key; do
  name=$(db_name "$key")
  if [ -z "$name" ]; then
    echo "FAIL: the shipped database has no name for \"$key\""
    status=1
  elif ! report_of "$sample" | grep -qxF "$label:  $name"; then
    echo "FAIL: $sample: no \"$label:  $name\" (database entry \"$key\")"
    status=1
  fi
done <<'TABLE'
sample.avi|Video Format|msvid: XVID
sample.avi|Audio Format|msaud: 0x0001
sample.wmv|Video Format|msvid: WMV2
sample.wmv|Audio Format|msaud: 0x0161
h264_aac.mp4|Video Format|qtvid: avc1
h264_aac.mp4|Audio Format|qtaud: mp4a
TABLE
[ $status -eq 0 ] && echo "First run: every checked codec is described from the shipped database."
exit $status
