#!/bin/sh
# Makes the MP4 and 3GP test files of today's writers: long headers
# (version 1), mono AAC, AMR, and fragmented files from ffmpeg and
# GStreamer, then the ffprobe answer beside each.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
x264="-c:v libx264 -preset ultrafast -crf 45 -pix_fmt yuv420p"

# Time scales of 2e9 make 3 seconds overflow 32 bits, so the writer uses
# version 1 movie and media headers.
$ff -f lavfi -i testsrc=size=96x64:rate=10:duration=3 $x264 \
    -movie_timescale 2000000000 -video_track_timescale 2000000000 -movflags faststart mp4_v1_h264.mp4
for atom in mvhd mdhd; do
    # The version byte follows the atom type.
    version=$(od -An -tx1 -v mp4_v1_h264.mp4 | tr -d ' \n' | sed "s/.*$(printf %s $atom | od -An -tx1 | tr -d ' \n')\(..\).*/\1/")
    [ "$version" = 01 ] || { echo "$atom is not version 1" >&2; exit 1; }
done

# Mono AAC: the sample entry says 2 channels, the decoder configuration 1.
$ff -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -c:a aac -b:a 16k -ac 1 mp4_aac_mono.mp4

# AMR narrowband from GStreamer's 3GP writer (which writes 1 channel), and
# the same stream rewritten by ffmpeg (which writes the fixed 2).
gst-launch-1.0 -q audiotestsrc num-buffers=25 samplesperbuffer=320 ! audio/x-raw,rate=8000,channels=1 \
    ! amrnbenc ! 3gppmux ! filesink location=3gp_amr_gst.3gp
$ff -i 3gp_amr_gst.3gp -c copy 3gp_amr_ffmpeg.3gp

# Fragmented: ffmpeg with an empty movie atom (no fragment duration, sample
# durations in each run), GStreamer with a fragment duration and the video
# track's first fragment after the audio's.
$ff -f lavfi -i testsrc=size=96x64:rate=12:duration=1 -f lavfi -i sine=frequency=440:sample_rate=24000:duration=1 \
    $x264 -g 6 -c:a aac -b:a 16k -ac 2 -movflags frag_keyframe+empty_moov mp4_frag_ffmpeg.mp4
gst-launch-1.0 -q mp4mux name=mux fragment-duration=500 streamable=false ! filesink location=mp4_frag_gst.mp4 \
    videotestsrc num-buffers=12 ! video/x-raw,width=96,height=64,framerate=12/1 \
    ! x264enc speed-preset=ultrafast quantizer=50 pass=quant key-int-max=6 ! h264parse ! mux. \
    audiotestsrc num-buffers=20 samplesperbuffer=1200 ! audio/x-raw,rate=24000,channels=1 \
    ! voaacenc bitrate=16000 ! aacparse ! mux.

for f in mp4_v1_h264.mp4 mp4_aac_mono.mp4 3gp_amr_gst.3gp 3gp_amr_ffmpeg.3gp \
         mp4_frag_ffmpeg.mp4 mp4_frag_gst.mp4; do
    ffprobe -v error -of flat -show_format -show_streams "$f" > "${f%.*}.probe"
done
