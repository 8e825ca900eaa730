#!/bin/sh
# Makes the small Ogg fixtures with independent writers (oggenc, opusenc,
# ffmpeg, GStreamer) and records what ffprobe says about each (<name>.probe,
# ffprobe's "flat" output). Run from anywhere; needs vorbis-tools,
# opus-tools, ffmpeg and gstreamer1.0-tools with the good plugins.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
$ff -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1.5 -ac 2 "$tmp/tone22.wav"
$ff -f lavfi -i sine=frequency=440:sample_rate=16000:duration=1 "$tmp/tone16.wav"

# oggenc: stereo Vorbis with comments, the artist not plain ASCII.
oggenc -Q -b 32 -t "Ogg title" -a "Zoë Müller" -c "COPYRIGHT=(c) 2026 Reelkit" \
    -c "DESCRIPTION=Made for tests" -o ogg_oggenc_vorbis.ogg "$tmp/tone22.wav"
# opusenc: mono Opus (input at 16 kHz, decoded at 48 kHz) with a title.
opusenc --quiet --bitrate 12 --title "Opus title" --artist "Reel Author" \
    "$tmp/tone16.wav" ogg_opusenc_opus.opus
# ffmpeg: FLAC in Ogg; Theora video with Vorbis audio.
$ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a flac \
    -metadata title="FLAC title" ogg_ffmpeg_flac.oga
$ff -f lavfi -i testsrc=size=64x48:rate=10:duration=1 \
    -f lavfi -i sine=frequency=440:sample_rate=11025:duration=1 \
    -c:v libtheora -q:v 1 -c:a libvorbis -ac 1 ogg_ffmpeg_theora_vorbis.ogv
# GStreamer: Speex, and Theora alone at 15 fps.
gst-launch-1.0 -q audiotestsrc num-buffers=8 samplesperbuffer=1000 ! audio/x-raw,rate=8000,channels=1 \
    ! speexenc ! oggmux ! filesink location=ogg_gst_speex.spx
gst-launch-1.0 -q videotestsrc num-buffers=15 ! video/x-raw,width=48,height=32,framerate=15/1 \
    ! theoraenc bitrate=16 ! oggmux ! filesink location=ogg_gst_theora.ogv

for f in ogg_oggenc_vorbis.ogg ogg_opusenc_opus.opus ogg_ffmpeg_flac.oga \
         ogg_ffmpeg_theora_vorbis.ogv ogg_gst_speex.spx ogg_gst_theora.ogv; do
    ffprobe -v error -of flat -show_format -show_streams "$f" > "${f%.*}.probe"
done
