#!/bin/sh
# Makes the small Matroska and WebM fixtures with three independent writers
# (ffmpeg, mkvmerge, GStreamer) and records what ffprobe says about each
# (<name>.probe, ffprobe's "flat" output). Run from anywhere; needs ffmpeg,
# mkvtoolnix and gstreamer1.0-tools with the good plugins.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
video="-f lavfi -i testsrc=size=64x48:rate=10:duration=1"
tone="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1"
tone48="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ffmpeg: H.264 with mono AAC and tags, the title not plain ASCII.
$ff $video $tone -c:v libx264 -preset ultrafast -crf 40 -c:a aac -b:a 16k -ac 1 \
    -metadata title="Café ☕" -metadata artist="Reel Author" \
    -metadata copyright="(c) 2026 Reelkit" -metadata comment="Made for tests" \
    mkv_h264_aac_tags.mkv
# ffmpeg WebM: VP8 with stereo Vorbis at 25 fps; VP9 with Opus.
$ff -f lavfi -i testsrc=size=80x60:rate=25:duration=1 $tone48 -c:v libvpx -b:v 50k \
    -c:a libvorbis -ac 2 -b:a 48k webm_vp8_vorbis.webm
$ff $video $tone48 -c:v libvpx-vp9 -b:v 30k -deadline realtime -cpu-used 8 \
    -c:a libopus -b:a 16k -ac 1 webm_vp9_opus.webm
# ffmpeg: codecs without a Matroska id of their own, stored as Video for
# Windows and ACM codecs (WMV2 and Microsoft ADPCM).
$ff $video $tone -c:v wmv2 -b:v 30k -c:a adpcm_ms -ac 1 mkv_vfw_acm.mkv

# mkvmerge: an MPEG-4 part 2 video at 12.5 fps, a non-default MP3 track and
# a default AC-3 track after it, with a title and global tags.
$ff -f lavfi -i testsrc=size=96x64:rate=12.5:duration=0.8 -c:v mpeg4 -b:v 20k "$tmp/v.avi"
$ff -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.8 -c:a libmp3lame -b:a 32k \
    -ac 2 "$tmp/a.mp3"
$ff -f lavfi -i sine=frequency=330:sample_rate=16000:duration=0.8 -c:a ac3 -b:a 32k "$tmp/b.ac3"
cat > "$tmp/tags.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Tags>
  <Tag>
    <Targets><TargetTypeValue>50</TargetTypeValue></Targets>
    <Simple><Name>ARTIST</Name><String>Zoë Müller</String></Simple>
    <Simple><Name>DESCRIPTION</Name><String>Three tracks</String></Simple>
  </Tag>
</Tags>
XML
mkvmerge -q --no-date --disable-track-statistics-tags -o mkv_mkvmerge_mpeg4_mp3.mkv \
    --title "Merged title" --global-tags "$tmp/tags.xml" \
    "$tmp/v.avi" --default-track 0:no "$tmp/a.mp3" --default-track 0:yes "$tmp/b.ac3"

# GStreamer: VP8 and Vorbis into WebM, and a live recording (unknown
# element sizes, no duration) of Vorbis alone.
gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=10/1 \
    ! vp8enc target-bitrate=30000 ! webmmux name=m ! filesink location=webm_gst_vp8_vorbis.webm \
    audiotestsrc num-buffers=8 samplesperbuffer=1000 ! audio/x-raw,rate=8000,channels=1 \
    ! vorbisenc ! m.
gst-launch-1.0 -q audiotestsrc num-buffers=8 samplesperbuffer=1000 ! audio/x-raw,rate=8000,channels=1 \
    ! vorbisenc ! matroskamux streamable=true ! filesink location=mkv_gst_live_vorbis.mka

for f in mkv_h264_aac_tags.mkv webm_vp8_vorbis.webm webm_vp9_opus.webm mkv_vfw_acm.mkv \
         mkv_mkvmerge_mpeg4_mp3.mkv webm_gst_vp8_vorbis.webm mkv_gst_live_vorbis.mka; do
    ffprobe -v error -of flat -show_format -show_streams "$f" > "${f%.*}.probe"
done
