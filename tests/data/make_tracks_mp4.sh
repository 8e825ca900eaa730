#!/bin/sh
# Makes the QuickTime/MP4 files of many tracks: an MP4 with video, two AAC
# sound tracks (English stereo, German 5.1) with titles, a timed-text
# subtitle and chapters (ffmpeg writes them both as "chpl" and as a chapter
# track); an HEVC 10-bit MP4 with HDR colour, mastering display and content
# light, Opus and 4-channel FLAC beside it; a MOV with E-AC-3 5.1, 24-bit
# PCM, a timecode track and chapters in a chapter track only. Then ffprobe's
# answer beside each, and beside the older QuickTime fixtures that had none.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '1\n00:00:00,000 --> 00:00:00,500\nHello\n\n2\n00:00:00,500 --> 00:00:01,000\nWorld\n' > "$work/subs.srt"
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=400\ntitle=Opening\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=400\nEND=1000\ntitle=Zweiter Teil\n' > "$work/chapters.txt"
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=200\ntitle=Intro\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=200\nEND=500\ntitle=Fin\n' > "$work/chapters_mov.txt"

$ff -f lavfi -i testsrc=size=64x48:rate=10:duration=1 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 \
    -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=1,pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" \
    -i "$work/subs.srt" -f ffmetadata -i "$work/chapters.txt" \
    -map 0:v -map 1:a -map 2:a -map 3:s -map_chapters 4 \
    -c:v libx264 -preset ultrafast -crf 45 -pix_fmt yuv420p \
    -c:a aac -b:a 16k -ac:a:0 2 -c:s mov_text \
    -metadata:s:a:0 language=eng -metadata:s:a:0 title="Main stereo" \
    -metadata:s:a:1 language=ger -metadata:s:a:1 title="Deutsch 5.1" \
    -metadata:s:s:0 language=eng -disposition:a:1 0 \
    -movflags faststart tracks_mp4_many.mp4

$ff -f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 \
    -f lavfi -i "sine=frequency=330:sample_rate=44100:duration=0.5,pan=quad|c0=c0|c1=c0|c2=c0|c3=c0" \
    -map 0:v -map 1:a -map 2:a -c:a:0 libopus -b:a:0 16k -c:a:1 flac -strict -2 \
    -c:v libx265 -pix_fmt yuv420p10le \
    -x265-params "log-level=error:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400" \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -tag:v hvc1 \
    tracks_mp4_hdr.mp4

$ff -f lavfi -i testsrc=size=32x24:rate=25:duration=0.5 \
    -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=0.5,pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" \
    -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5 -f ffmetadata -i "$work/chapters_mov.txt" \
    -map 0:v -map 1:a -map 2:a -map_chapters 3 -c:v mjpeg -q:v 31 -c:a:0 eac3 -b:a:0 96k -c:a:1 pcm_s24le \
    -timecode 01:00:00:00 tracks_mov_tmcd.mov
# Only the chapter track keeps the chapters: the Nero list becomes free space.
perl -0777 -pi -e 's/chpl/free/' tracks_mov_tmcd.mov

for f in tracks_mp4_many.mp4 tracks_mp4_hdr.mp4 tracks_mov_tmcd.mov \
         qt_mpeg4_aac.mov qt_svq1_pcm.mov qt_mjpeg.mov mp4_h264_aac.mp4 mp4_mpeg4_ac3.mp4 m4a_aac.m4a; do
    ffprobe -v error -of flat -show_format -show_streams -show_chapters "$f" > "${f%.*}.probe"
done
