#!/bin/sh
# Makes the small fixtures of the lossless and other audio files (CAF,
# Wave64, WavPack, TTA, AU, AMR, Musepack) with independent writers and
# records what ffprobe says about each one (<name>.probe, ffprobe's "flat"
# output) for the tests to compare with. DSF, DSDIFF, Monkey's Audio,
# Musepack SV7 and AMR-WB have no writer at hand: the tests craft them.
# Run from anywhere. Installs its writers from Debian when they are missing.
set -eu
cd "$(dirname "$0")"
need=""
command -v ffmpeg >/dev/null || need="$need ffmpeg"
command -v sox >/dev/null || need="$need sox libsox-fmt-all"
command -v wavpack >/dev/null || need="$need wavpack"
command -v mpcenc >/dev/null || need="$need musepack-tools"
if [ -n "$need" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $need
fi

ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
tone8k="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
$ff $tone8k -c:a pcm_s16le "$tmp/tone8k.wav"
$ff -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.25 -ac 2 -c:a pcm_s16le "$tmp/tone44k.wav"

# CAF. ffmpeg: big-endian PCM, and ALAC (whose packets vary, so the play
# time comes from the packet table); sox: 16-bit PCM.
$ff $tone8k -c:a pcm_s16be -f caf caf_ffmpeg_pcm.caf
$ff $tone8k -c:a alac -f caf caf_ffmpeg_alac.caf
sox "$tmp/tone8k.wav" caf_sox.caf

# Wave64. ffmpeg: 16-bit PCM, and IMA ADPCM (with a sample count); sox.
$ff $tone8k -c:a pcm_s16le -f w64 w64_ffmpeg.w64
$ff $tone8k -c:a adpcm_ima_wav -f w64 w64_ffmpeg_adpcm.w64
sox "$tmp/tone8k.wav" w64_sox.w64

# WavPack: ffmpeg's encoder and the wavpack program (stereo, 44.1 kHz).
$ff $tone8k -c:a wavpack -f wv wv_ffmpeg.wv
wavpack -q -y "$tmp/tone44k.wav" -o wv_wavpack.wv

# TTA from ffmpeg.
$ff $tone8k -c:a tta -f tta tta_ffmpeg.tta

# AU. ffmpeg: 16-bit PCM; sox: G.711 mu-law.
$ff $tone8k -c:a pcm_s16be -f au au_ffmpeg.au
sox "$tmp/tone8k.wav" -e u-law au_sox_ulaw.au

# AMR-NB from sox (the lowest mode, 4.75 kbit/s).
sox "$tmp/tone8k.wav" -t amr-nb amr_sox.amr

# Musepack SV8 from mpcenc.
mpcenc --silent --overwrite "$tmp/tone44k.wav" mpc_mpcenc.mpc

for f in caf_*.caf w64_*.w64 wv_*.wv tta_*.tta au_*.au amr_*.amr mpc_*.mpc; do
    ffprobe -v error -of flat -show_format -show_streams "$f" > "${f%.*}.probe"
done
