#!/bin/sh
# Makes a phone-style MP4 whose track header matrix turns the picture a
# quarter turn (the muxer writes the "rotate" tag of a stream copy as the
# matrix), then ffprobe's answer beside it: the Display Matrix side data
# with its rotation.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
tmp="$(mktemp -d)"
$ff -f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 -c:v libx264 -preset ultrafast -crf 45 \
    -pix_fmt yuv420p "$tmp/upright.mp4"
$ff -i "$tmp/upright.mp4" -c copy -metadata:s:v:0 rotate=90 mp4_rotated.mp4
rm -r "$tmp"
ffprobe -v error -of flat -show_format -show_streams -show_chapters mp4_rotated.mp4 > mp4_rotated.probe
