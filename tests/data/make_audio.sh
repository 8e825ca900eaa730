#!/bin/sh
# Makes the small audio fixtures (WAVE, AIFF, FLAC, MP3/MP2, AAC, AC-3) with
# several independent writers and records what ffprobe says about each one
# (<name>.probe, ffprobe's "flat" output) for the tests to compare with.
# Run from anywhere. Installs its writers from Debian when they are missing.
set -eu
cd "$(dirname "$0")"
need=""
command -v ffmpeg >/dev/null || need="$need ffmpeg"
command -v sox >/dev/null || need="$need sox libsox-fmt-mp3"
command -v lame >/dev/null || need="$need lame"
command -v flac >/dev/null || need="$need flac"
command -v gst-launch-1.0 >/dev/null || need="$need gstreamer1.0-tools gstreamer1.0-plugins-base \
    gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly"
if [ -n "$need" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $need
fi

ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
tone8k="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5"
tone16k="-f lavfi -i sine=frequency=440:sample_rate=16000:duration=1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
$ff -f lavfi -i sine=frequency=440:sample_rate=16000:duration=1 -c:a pcm_s16le "$tmp/tone16k.wav"
$ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5 -c:a pcm_s16le "$tmp/tone8k.wav"

# WAVE. ffmpeg: 8-bit PCM with LIST/INFO texts in Greek; an RF64 form; IMA
# ADPCM (compressed, so the play time comes from "fact"); an extensible
# format (more than two channels are written that way).
$ff $tone8k -c:a pcm_u8 -metadata title="Ελληνική μελωδία" -metadata artist="Καλλιτέχνης" \
    -metadata copyright="© 2026 Ρήλκιτ" -metadata comment="Σχόλιο" wave_ffmpeg_info.wav
$ff $tone8k -c:a pcm_s16le -rf64 always wave_ffmpeg_rf64.wav
$ff $tone8k -c:a adpcm_ima_wav wave_ffmpeg_adpcm.wav
$ff $tone8k -t 0.25 -ac 3 -c:a pcm_u8 wave_ffmpeg_extensible.wav
# sox: 16-bit mono; GStreamer: 16-bit mono.
sox "$tmp/tone8k.wav" -b 16 wave_sox.wav
gst-launch-1.0 -q audiotestsrc num-buffers=4 samplesperbuffer=1000 ! \
    audio/x-raw,format=S16LE,rate=8000,channels=1 ! wavenc ! filesink location=wave_gst.wav

# AIFF. ffmpeg: AIFF with NAME/AUTH/(c)/ANNO texts in Russian, and AIFF-C
# with G.711 mu-law; sox: AIFF and AIFF-C; GStreamer: AIFF.
$ff $tone8k -c:a pcm_s16be -metadata title="Русская мелодия" -metadata author="Исполнитель" \
    -metadata copyright="© 2026 Рилкит" -metadata comment="Примечание" aiff_ffmpeg_texts.aiff
$ff $tone8k -c:a pcm_mulaw -f aiff aiff_ffmpeg_ulaw.aifc
sox "$tmp/tone8k.wav" aiff_sox.aiff
sox "$tmp/tone8k.wav" -t aifc aiff_sox_c.aifc
gst-launch-1.0 -q audiotestsrc num-buffers=4 samplesperbuffer=1000 ! \
    audio/x-raw,format=S16BE,rate=8000,channels=1 ! aiffmux ! filesink location=aiff_gst.aiff

# FLAC. flac: Vorbis comments in Japanese; ffmpeg; sox; GStreamer; and
# ffmpeg's FLAC behind an ID3v2 tag.
flac -s -f --best -T "TITLE=日本の旋律" -T "ARTIST=演奏者" -T "COPYRIGHT=© 2026 リールキット" \
    -T "DESCRIPTION=説明" -o flac_flac_comments.flac "$tmp/tone8k.wav"
$ff $tone8k -c:a flac flac_ffmpeg.flac
sox "$tmp/tone8k.wav" flac_sox.flac
gst-launch-1.0 -q audiotestsrc num-buffers=4 samplesperbuffer=1000 ! \
    audio/x-raw,format=S16LE,rate=8000,channels=1 ! flacenc ! filesink location=flac_gst.flac
{ printf 'ID3\003\000\000\000\000\000\036'; printf 'TIT2\000\000\000\015\000\000\000ID3 in front'; \
  printf '\000\000\000\000\000\000\000'; cat flac_ffmpeg.flac; } > flac_id3_front.flac

# MPEG audio. lame: CBR with an ID3v2.3 tag in UTF-16 (Chinese), VBR with a
# Xing header and an ID3v1 tag (Latin-1), CBR without any header (-t);
# ffmpeg: MP3 with an ID3v2.4 tag (UTF-8, Ukrainian), MP2; sox: MP3;
# GStreamer: MP3 with an ID3v2.4 tag and no Xing header, MP2 (TwoLAME).
lame --quiet -b 32 --id3v2-only --id3v2-utf16 --tt "中文歌曲" --ta "歌手" --tc "评论" \
    "$tmp/tone16k.wav" mp3_lame_id3v23.mp3
# lame converts the texts from the locale's encoding to ISO-8859-1 for ID3v1.
LC_ALL=C.UTF-8 lame --quiet -V 5 --id3v1-only --tt "Café crème" --ta "Angélique" --tc "déjà vu" \
    "$tmp/tone16k.wav" mp3_lame_vbr_id3v1.mp3
lame --quiet -b 24 -t "$tmp/tone16k.wav" mp3_lame_noheader.mp3
$ff $tone16k -c:a libmp3lame -b:a 32k -metadata title="Українська пісня" -metadata artist="Виконавець" \
    -metadata copyright="© 2026 Рілкіт" -metadata comment="Коментар" mp3_ffmpeg_id3v24.mp3
$ff -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -c:a mp2 -b:a 32k mp2_ffmpeg.mp2
sox "$tmp/tone16k.wav" -C 32 mp3_sox.mp3
gst-launch-1.0 -q audiotestsrc num-buffers=16 samplesperbuffer=1000 ! \
    audio/x-raw,format=S16LE,rate=16000,channels=1 ! lamemp3enc target=bitrate bitrate=32 cbr=true ! \
    id3v2mux ! filesink location=mp3_gst.mp3
gst-launch-1.0 -q audiotestsrc num-buffers=22 samplesperbuffer=1000 ! \
    audio/x-raw,format=S16LE,rate=22050,channels=1 ! twolamemp2enc bitrate=32 ! \
    filesink location=mp2_gst.mp2

# AAC in ADTS, AC-3 and E-AC-3 from ffmpeg.
$ff $tone16k -c:a aac -b:a 24k aac_ffmpeg.aac
$ff -f lavfi -i sine=frequency=440:sample_rate=32000:duration=1 -c:a ac3 -b:a 32k ac3_ffmpeg.ac3
$ff -f lavfi -i sine=frequency=440:sample_rate=32000:duration=1 -c:a eac3 -b:a 32k eac3_ffmpeg.eac3

for f in wave_*.wav aiff_*.aiff aiff_*.aifc flac_*.flac mp3_*.mp3 mp2_*.mp2 aac_*.aac ac3_*.ac3 \
         eac3_*.eac3; do
    ffprobe -v error -of flat -show_format -show_streams "$f" > "${f%.*}.probe"
done
