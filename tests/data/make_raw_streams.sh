#!/bin/sh
# Makes the small raw video stream fixtures with ffmpeg's h264, hevc, m4v,
# ivf and yuv4mpegpipe writers (x264, x265, the native MPEG-4 encoder,
# libvpx and libaom) and records what ffprobe says about each (<name>.probe,
# ffprobe's "flat" output). Run from anywhere; needs ffmpeg with those
# encoders.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
src="-f lavfi -i testsrc=size=64x48:rate=25:duration=0.2"

# H.264 and HEVC in Annex B: 8-bit 4:2:0, and a 10-bit stream of each.
$ff $src -pix_fmt yuv420p -c:v libx264 -preset ultrafast -crf 40 -f h264 raw_x264.h264
$ff $src -pix_fmt yuv422p10le -c:v libx264 -preset ultrafast -crf 40 -f h264 raw_x264_high422.264
$ff $src -pix_fmt yuv420p -c:v libx265 -preset ultrafast -crf 40 -x265-params log-level=error \
    -f hevc raw_x265.hevc
$ff $src -pix_fmt yuv420p10le -c:v libx265 -preset ultrafast -crf 40 -x265-params log-level=error \
    -f hevc raw_x265_main10.265
# MPEG-4 Part 2 at 10 frames a second: the layer states no fixed rate, so the
# rate comes from the picture time stamps.
$ff -f lavfi -i testsrc=size=64x48:rate=10:duration=0.3 -pix_fmt yuv420p -c:v mpeg4 -q:v 20 \
    -f m4v raw_mpeg4.m4v
# IVF with VP8, VP9 and AV1.
$ff $src -pix_fmt yuv420p -c:v libvpx -b:v 20k -f ivf ivf_vp8.ivf
$ff $src -pix_fmt yuv420p -c:v libvpx-vp9 -b:v 20k -f ivf ivf_vp9.ivf
$ff $src -pix_fmt yuv420p -c:v libaom-av1 -cpu-used 8 -b:v 20k -f ivf ivf_av1.ivf
# Y4M: 4:2:0, and 10-bit 4:2:2 at an NTSC rate with an odd chroma width.
$ff -f lavfi -i testsrc=size=32x16:rate=10:duration=0.3 -pix_fmt yuv420p -f yuv4mpegpipe y4m_420.y4m
$ff -f lavfi -i testsrc=size=30x16:rate=30000/1001:duration=0.1 -pix_fmt yuv422p10le -strict -1 \
    -f yuv4mpegpipe y4m_422p10.y4m

for f in raw_x264.h264 raw_x264_high422.264 raw_x265.hevc raw_x265_main10.265 raw_mpeg4.m4v \
    ivf_vp8.ivf ivf_vp9.ivf ivf_av1.ivf y4m_420.y4m y4m_422p10.y4m; do
    ffprobe -v error -of flat -show_format -show_streams "$f" > "${f%.*}.probe"
done
