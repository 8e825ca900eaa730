#!/bin/sh
# Makes the small fixtures of the track lists of AVI, ASF, WAVE, FLAC, MP3
# and AC-3 files (several streams, languages, stream names, 5.1 and 7.1
# sound, ID3v2 chapters) and records what ffprobe says about each one,
# chapters included (<name>.probe). Run from anywhere; needs ffmpeg.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
video="-f lavfi -i testsrc=size=64x48:rate=10:duration=0.5"
tone="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5"
six="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# AVI: MPEG-4 video and two sound streams, stereo MP3 and 5.1 PCM (which
# takes the extensible format and its channel mask); the streams are named.
$ff $video $tone $six -map 0 -map 1 -map 2 -c:v mpeg4 -vtag XVID -b:v 20k \
    -c:a:0 libmp3lame -b:a:0 32k -ac:a:0 2 -c:a:1 pcm_s16le -ac:a:1 6 \
    -metadata:s:v:0 title="Picture" -metadata:s:a:0 title="Commentary" \
    -metadata:s:a:1 title="Surround" tracks_avi_two_audio.avi
# ASF: Windows Media Video 8 with two Windows Media Audio 2 streams in
# English and German (this writer stores languages, not stream names).
$ff $video $tone $tone -map 0 -map 1 -map 2 -c:v wmv2 -b:v 20k -c:a wmav2 -b:a 24k \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger tracks_asf_two_audio.wmv
# WAVE: 5.1 and 7.1 16-bit PCM, a tenth of a second.
$ff $six -c:a pcm_s16le -ac 6 tracks_wave_51.wav
$ff $six -c:a pcm_s16le -ac 8 tracks_wave_71.wav
# FLAC: six channels in 5.1(side), the layout the format's own channel
# order gives six channels, and in 5.1 (back), which is not, so the writer
# states its channel mask in a comment.
$ff $six -af "aformat=channel_layouts=5.1(side)" -c:a flac tracks_flac_51side.flac
$ff $six -af "aformat=channel_layouts=5.1" -c:a flac tracks_flac_51_mask.flac
# MP3 with three chapters from an ffmetadata file (written as ID3v2 CHAP
# frames with their titles, and a table of contents).
cat > "$tmp/chapters.txt" <<'META'
;FFMETADATA1
title=Chaptered
[CHAPTER]
TIMEBASE=1/1000
START=0
END=200
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=200
END=350
title=Middle
[CHAPTER]
TIMEBASE=1/1000
START=350
END=500
title=Schluss ü
META
$ff $tone -i "$tmp/chapters.txt" -map 0 -map_metadata 1 -map_chapters 1 \
    -c:a libmp3lame -b:a 32k tracks_mp3_chapters.mp3
# AC-3, 5.1, as an elementary stream.
$ff -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.1 \
    -c:a ac3 -b:a 192k -ac 6 tracks_ac3_51.ac3

for f in tracks_avi_two_audio.avi tracks_asf_two_audio.wmv tracks_wave_51.wav tracks_wave_71.wav \
         tracks_flac_51side.flac tracks_flac_51_mask.flac \
         tracks_mp3_chapters.mp3 tracks_ac3_51.ac3; do
    ffprobe -v error -of flat -show_format -show_streams -show_chapters "$f" > "${f%.*}.probe"
done

# ffprobe's answers for the RealMedia files that make_realmedia.sh makes.
for f in rm_rv10_ac3.rm rm_rv20_ra144.rm; do
    ffprobe -v error -of flat -show_format -show_streams -show_chapters "$f" > "${f%.*}.probe"
done
