#!/bin/sh
# Makes the small MXF and raw DV fixtures with ffmpeg's mxf, mxf_opatom,
# mxf_d10 and dv muxers and records what ffprobe says about each one
# (<name>.probe, ffprobe's "flat" output). D-10 and DV frames have fixed
# sizes, so those files hold one or two frames. Run from anywhere; needs
# ffmpeg with libx264.
set -eu
cd "$(dirname "$0")"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
tone="-f lavfi -i sine=frequency=440:sample_rate=48000"

# OP1a: MPEG-2 long GOP with 16-bit PCM; H.264 with 24-bit mono PCM;
# DNxHR; ProRes 422; JPEG 2000; DV 625/50 with PCM (separate fields).
$ff -f lavfi -i testsrc=size=64x48:rate=25:duration=0.12 $tone:duration=0.12 \
    -c:v mpeg2video -b:v 200k -c:a pcm_s16le -ac 2 mxf_mpeg2_pcm.mxf
$ff -f lavfi -i testsrc=size=128x96:rate=25:duration=0.12 $tone:duration=0.12 \
    -c:v libx264 -preset ultrafast -crf 40 -pix_fmt yuv420p -c:a pcm_s24le -ac 1 mxf_h264_pcm24.mxf
$ff -f lavfi -i testsrc=size=256x144:rate=25:duration=0.08 \
    -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p mxf_dnxhr.mxf
$ff -f lavfi -i testsrc=size=64x48:rate=25:duration=0.12 \
    -c:v prores -profile:v 2 -pix_fmt yuv422p10le mxf_prores.mxf
$ff -f lavfi -i testsrc=size=64x48:rate=25:duration=0.08 -c:v jpeg2000 mxf_jpeg2000.mxf
$ff -f lavfi -i testsrc=size=720x576:rate=25:duration=0.04 $tone:duration=0.04 \
    -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 mxf_dv_pcm.mxf
# OP1a written to a pipe: the header partition stays open and incomplete,
# and the footer holds no metadata either, so no play time is known.
$ff -f lavfi -i testsrc=size=64x48:rate=25:duration=0.12 $tone:duration=0.12 \
    -c:v mpeg2video -b:v 200k -c:a pcm_s16le -ac 2 -f mxf - > mxf_open_pipe.mxf
# OP-Atom: one track per file.
$ff -f lavfi -i testsrc=size=256x144:rate=25:duration=0.12 \
    -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -f mxf_opatom mxf_opatom_dnxhr.mxf
$ff $tone:duration=0.2 -c:a pcm_s24le -ac 1 -f mxf_opatom mxf_opatom_pcm.mxf
# D-10 (IMX 30, 625/50): one frame, four channels of sound.
$ff -f lavfi -i testsrc=size=720x608:rate=25:duration=0.04 $tone:duration=0.04 \
    -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 \
    -rc_init_occupancy 1200000 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -ps 1 \
    -qmin 1 -qmax 12 -top 1 -dc 10 -c:a pcm_s16le -ac 2 -d10_channelcount 4 -f mxf_d10 mxf_d10.mxf

# Raw DV: 625/50 4:3 (one frame), 525/60 16:9 (two frames), DVCPRO50 525/60
# (one frame).
$ff -f lavfi -i testsrc=size=720x576:rate=25:duration=0.04 $tone:duration=0.04 \
    -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f dv dv_pal.dv
$ff -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=0.067 $tone:duration=0.067 \
    -c:v dvvideo -pix_fmt yuv411p -aspect 16:9 -c:a pcm_s16le -ac 2 -f dv dv_ntsc_wide.dv
$ff -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=0.034 $tone:duration=0.034 \
    -c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16le -ac 2 -f dv dv_dvcpro50_ntsc.dv

for f in mxf_*.mxf dv_*.dv; do
    ffprobe -v error -of flat -show_format -show_streams "$f" > "${f%.*}.probe"
done
