#!/bin/sh
# Makes the MPEG transport stream test files: a second of synthetic picture
# and tone, tiny sizes and low rates, from two writers (ffmpeg and
# GStreamer), then the ffprobe answer beside each.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
pic() { echo "-f lavfi -i testsrc=size=$1:rate=$2:duration=1"; }
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1:duration=1"; }
x264="-c:v libx264 -preset ultrafast -crf 45 -pix_fmt yuv420p"

# 188-byte packets, MPEG-2 video at 25 fps with MPEG-1 layer II audio.
$ff $(pic 96x64 25) $(tone 44100) -c:v mpeg2video -q:v 31 -c:a mp2 -b:a 64k -ac 2 ts_mpeg2_mp2.ts
# 188-byte packets, H.264 at 30000/1001 fps with mono AAC in ADTS.
$ff $(pic 96x64 30000/1001) $(tone 48000) $x264 -c:a aac -b:a 16k -ac 1 ts_h264_aac.ts
# 188-byte packets, HEVC at 24 fps with AC-3 (both under a registration descriptor).
$ff $(pic 128x96 24) $(tone 48000) -c:v libx265 -preset ultrafast -crf 45 -pix_fmt yuv420p \
    -x265-params log-level=none -c:a ac3 -b:a 64k -ac 2 ts_hevc_ac3.ts
# 192-byte packets (M2TS, HDMV registration), H.264 at 25 fps with E-AC-3.
$ff $(pic 96x64 25) $(tone 48000) $x264 -c:a eac3 -b:a 64k -ac 2 \
    -mpegts_m2ts_mode 1 -f mpegts m2ts_h264_eac3.m2ts
# 188-byte packets, mono AAC in LATM alone.
$ff $(tone 44100) -c:a aac -b:a 24k -ac 1 -mpegts_flags latm ts_aac_latm.ts
# 188-byte packets, DTS alone (stream type 0x82 without a registration).
$ff -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.1 -ac 2 -c:a dca -strict -2 ts_dts.ts

# GStreamer: 192-byte packets with H.264 at 15 fps and mono MP3 at 22.05 kHz.
gst-launch-1.0 -q mpegtsmux name=mux m2ts-mode=true ! filesink location=gst_h264_mp3.m2ts \
    videotestsrc num-buffers=15 ! video/x-raw,width=96,height=64,framerate=15/1 \
    ! x264enc speed-preset=ultrafast quantizer=50 pass=quant ! h264parse ! mux. \
    audiotestsrc num-buffers=20 samplesperbuffer=1102 ! audio/x-raw,rate=22050,channels=1 \
    ! lamemp3enc target=bitrate bitrate=32 cbr=true ! mpegaudioparse ! mux.
# GStreamer: 188-byte packets with HEVC at 10 fps and stereo AAC at 32 kHz.
gst-launch-1.0 -q mpegtsmux name=mux ! filesink location=gst_hevc_aac.ts \
    videotestsrc num-buffers=10 ! video/x-raw,width=128,height=72,framerate=10/1 \
    ! x265enc speed-preset=ultrafast qp=51 ! h265parse ! mux. \
    audiotestsrc num-buffers=20 samplesperbuffer=1600 ! audio/x-raw,rate=32000,channels=2 \
    ! voaacenc bitrate=32000 ! aacparse ! mux.

for f in ts_mpeg2_mp2.ts ts_h264_aac.ts ts_hevc_ac3.ts ts_aac_latm.ts ts_dts.ts m2ts_h264_eac3.m2ts \
         gst_h264_mp3.m2ts gst_hevc_aac.ts; do
    ffprobe -v error -of flat -show_format -show_streams "$f" > "${f%.*}.probe"
done
