#!/bin/sh
# Makes the MPEG fixtures that show several tracks: a transport stream with
# H.264 (BT.709 colour, 4:3 samples), English stereo AAC and German 5.1
# AC-3, and a DVD-style program stream with MPEG-2 video (16:9), MPEG audio
# and 5.1 AC-3 in private stream 1. ffprobe's answer goes beside each.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
pic="-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4"
tone="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.4"

$ff $pic $tone $tone -map 0:v -map 1:a -map 2:a \
    -c:v libx264 -preset ultrafast -crf 45 -pix_fmt yuv420p -vf setsar=4/3 \
    -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv \
    -c:a:0 aac -b:a:0 32k -ac:a:0 2 -c:a:1 ac3 -b:a:1 192k -ac:a:1 6 \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger \
    -f mpegts tracks_ts_h264_aac_ac3.ts
$ff $pic $tone $tone -map 0:v -map 1:a -map 2:a \
    -c:v mpeg2video -q:v 31 -aspect 16:9 -c:a:0 mp2 -b:a:0 64k -ac:a:0 2 \
    -c:a:1 ac3 -b:a:1 192k -ac:a:1 6 -f vob tracks_ps_mpeg2_mp2_ac3.vob

for f in tracks_ts_h264_aac_ac3.ts tracks_ps_mpeg2_mp2_ac3.vob; do
    ffprobe -v error -of flat -show_format -show_streams -show_chapters "$f" > "${f%.*}.probe"
done
