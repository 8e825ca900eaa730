#!/bin/sh
# Stores the JSON of the Linux build of reelkit-scan on the bundled samples,
# as scan/samples.jsonl (run from the source folder, so the paths read
# "samples/..."). The Linux suite checks that it still equals the scanner's
# output; the Windows suite compares reelkit-scan.exe's with it, but for the
# path separators. Run after a change that is meant to change that JSON;
# give the program's path if it is not build/reelkit-scan.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
scan="$(realpath "${1:-$here/../../build/reelkit-scan}")"
cd "$here/../.."
"$scan" --json -j 1 samples > "$here/scan/samples.jsonl"
