#!/bin/sh
# Stores the report of the Linux build of reelkit-cli on every bundled sample,
# as reports/<sample>.report. The suite compares every build's report with
# these (the Windows build's with CR LF line ends). Run after a change that
# is meant to change a sample's report; give the program's path if it is not
# build/reelkit-cli.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
cli="${1:-$here/../../build/reelkit-cli}"
for sample in "$here"/../../samples/*; do
    "$cli" "$sample" > "$here/reports/$(basename "$sample").report"
done
