#!/bin/sh
# Makes the small many-track Matroska and Ogg fixtures (mkvmerge and
# ffmpeg) and records what ffprobe says about each, chapters included
# (<name>.probe, ffprobe's "flat" output). Run from anywhere; needs ffmpeg
# with libx264 and libx265, and mkvtoolnix.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# mkvmerge: H.264 with BT.2020/PQ colour, mastering display and content
# light levels; English stereo AAC; German 5.1 FLAC with a title; English
# subtitles and forced Japanese ones, titled; two chapters.
$ff -f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 -c:v libx264 -preset ultrafast \
    -crf 45 -pix_fmt yuv420p "$tmp/v.h264"
$ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5 -ac 2 -c:a aac -b:a 16k "$tmp/en.m4a"
$ff -f lavfi -i sine=frequency=330:sample_rate=8000:duration=0.5 -ac 6 -c:a flac "$tmp/de.flac"
cat > "$tmp/en.srt" <<'SRT'
1
00:00:00,000 --> 00:00:00,400
Hello
SRT
cat > "$tmp/ja.srt" <<'SRT'
1
00:00:00,100 --> 00:00:00,400
こんにちは
SRT
cat > "$tmp/chapters.txt" <<'TXT'
CHAPTER01=00:00:00.000
CHAPTER01NAME=Opening
CHAPTER02=00:00:00.250
CHAPTER02NAME=Zweiter Teil – Schluss
TXT
mkvmerge -q --no-date --disable-track-statistics-tags -o tracks_mkvmerge_multi.mkv \
    --title "Many tracks" --chapters "$tmp/chapters.txt" \
    --default-duration 0:10fps --track-name 0:Picture \
    --color-matrix-coefficients 0:9 --color-bits-per-channel 0:10 --color-range 0:1 \
    --color-transfer-characteristics 0:16 --color-primaries 0:9 \
    --max-content-light 0:1000 --max-frame-light 0:400 \
    --chromaticity-coordinates 0:0.708,0.292,0.170,0.797,0.131,0.046 \
    --white-color-coordinates 0:0.3127,0.3290 --max-luminance 0:1000 --min-luminance 0:0.005 \
    "$tmp/v.h264" \
    --language 0:en --track-name 0:"English stereo" --default-track-flag 0:yes "$tmp/en.m4a" \
    --language 0:de --track-name 0:"Deutsch 5.1" --default-track-flag 0:no "$tmp/de.flac" \
    --language 0:en --track-name 0:"English" "$tmp/en.srt" \
    --language 0:ja --track-name 0:"Signs" --forced-display-flag 0:yes --default-track-flag 0:no \
    "$tmp/ja.srt"

# ffmpeg: 10-bit HEVC with its colour description (HDR10), Opus 5.1 in a
# language of its own, no language on the second sound track.
$ff -f lavfi -i testsrc=size=64x64:rate=10:duration=0.3 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.3 \
    -f lavfi -i sine=frequency=660:sample_rate=44100:duration=0.3 \
    -map 0 -map 1 -map 2 -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le \
    -x265-params "log-level=error:crf=45:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400" \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -color_range tv \
    -c:a:0 libopus -b:a:0 32k -ac:a:0 6 -c:a:1 pcm_s16le -ac:a:1 1 \
    -metadata:s:a:0 language=fra -metadata:s:a:0 title="Français 5.1" -metadata:s:v:0 title="HDR10" \
    -disposition:a:1 0 tracks_ffmpeg_hdr10.mkv

# ffmpeg: 5.1 Vorbis in Ogg with a title and three chapters as CHAPTERxx
# and CHAPTERxxNAME comments.
$ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5 -ac 6 -c:a libvorbis -b:a 64k \
    -metadata:s:a:0 title=Chaptered \
    -metadata:s:a:0 CHAPTER01=00:00:00.000 -metadata:s:a:0 CHAPTER01NAME=Start \
    -metadata:s:a:0 CHAPTER02=00:00:00.200 -metadata:s:a:0 "CHAPTER02NAME=Middle part" \
    -metadata:s:a:0 CHAPTER03=00:00:00.400 -metadata:s:a:0 CHAPTER03NAME=Début \
    tracks_ffmpeg_chapters.ogg

for f in tracks_mkvmerge_multi.mkv tracks_ffmpeg_hdr10.mkv tracks_ffmpeg_chapters.ogg; do
    ffprobe -v error -of flat -show_format -show_streams -show_chapters "$f" > "${f%.*}.probe"
done
