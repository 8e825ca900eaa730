#!/bin/sh
# Makes a Matroska file of interlaced MPEG-2 video, top field first (the
# muxer writes FlagInterlaced and FieldOrder), then ffprobe's answer beside it.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
$ff -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -c:v mpeg2video -flags +ildct+ilme -top 1 \
    -b:v 200k mkv_interlaced_tt.mkv
ffprobe -v error -of flat -show_format -show_streams -show_chapters mkv_interlaced_tt.mkv > mkv_interlaced_tt.probe
