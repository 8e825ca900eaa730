#!/bin/sh
# Makes the small FLV fixtures with two independent writers (ffmpeg and
# GStreamer) and records what ffprobe says about each (<name>.probe,
# ffprobe's "flat" output). Run from anywhere; needs ffmpeg and
# gstreamer1.0-tools with the good plugins.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
video="-f lavfi -i testsrc=size=64x48:rate=10:duration=1"

# ffmpeg: Sorenson H.263 with MP3; H.264 with mono AAC.
$ff $video -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 \
    -c:v flv1 -b:v 30k -c:a libmp3lame -b:a 32k -ac 1 flv_flv1_mp3.flv
$ff -f lavfi -i testsrc=size=80x64:rate=25:duration=1 \
    -f lavfi -i sine=frequency=440:sample_rate=16000:duration=1 \
    -c:v libx264 -preset ultrafast -crf 40 -c:a aac -b:a 16k -ac 1 flv_h264_aac.flv
# ffmpeg without the onMetaData tag: everything from the tags themselves.
$ff $video -f lavfi -i sine=frequency=440:sample_rate=11025:duration=1 \
    -c:v flv1 -b:v 30k -c:a adpcm_swf -ac 1 -flvflags no_metadata flv_no_metadata.flv
# GStreamer: MP3 audio alone.
gst-launch-1.0 -q audiotestsrc num-buffers=10 samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=1 \
    ! lamemp3enc target=bitrate bitrate=32 ! mpegaudioparse ! flvmux ! filesink location=flv_gst_mp3.flv

for f in flv_flv1_mp3.flv flv_h264_aac.flv flv_no_metadata.flv flv_gst_mp3.flv; do
    ffprobe -v error -of flat -show_format -show_streams "$f" > "${f%.*}.probe"
done
