// The formats whose files hold one picture and one sound list them as
// tracks: each fixture's tracks agree with what ffprobe said of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "front/driver.h"
#include "model/tracks.h"
#include "tests/support.h"
#include "tests/track_probe.h"

namespace {

struct Case {
    const char* name;
    SkippedFields skipped;
};

// None of these formats has a default flag (ffprobe shows 0 for every
// stream). ffprobe also gives what only its decoders know: a colour range
// for uncompressed, IVF and MXF pictures, the aspect ratio of an AV1 or
// MPEG-4 Part 2 picture, and layouts these headers do not name (it derives
// them from the channel count).
const char* const kNoDefault = "disposition.default";
const Case kCases[] = {
    {"amr_sox.amr", {kNoDefault, "channel_layout"}},
    {"au_ffmpeg.au", {kNoDefault}},
    {"au_sox_ulaw.au", {kNoDefault}},
    {"caf_ffmpeg_alac.caf", {kNoDefault, "channel_layout"}},
    {"caf_ffmpeg_pcm.caf", {kNoDefault, "channel_layout"}},
    {"dv_dvcpro50_ntsc.dv", {kNoDefault}},
    {"dv_ntsc_wide.dv", {kNoDefault}},
    {"dv_pal.dv", {kNoDefault}},
    {"ivf_av1.ivf", {kNoDefault, "color_range", "display_aspect_ratio"}},
    {"ivf_vp9.ivf", {kNoDefault, "color_range"}},
    {"mpc_mpcenc.mpc", {kNoDefault, "channel_layout"}},
    {"mxf_d10.mxf", {kNoDefault, "color_range"}},
    {"mxf_h264_pcm24.mxf", {kNoDefault, "color_range"}},
    {"mxf_mpeg2_pcm.mxf", {kNoDefault, "color_range"}},
    {"mxf_opatom_pcm.mxf", {kNoDefault}},
    {"raw_mpeg4.m4v", {kNoDefault, "display_aspect_ratio"}},
    {"raw_x264.h264", {kNoDefault}},
    {"raw_x265_main10.265", {kNoDefault}},
    {"tta_ffmpeg.tta", {kNoDefault}},
    {"w64_sox.w64", {kNoDefault}},
    {"wv_wavpack.wv", {kNoDefault, "channel_layout"}},
    {"y4m_420.y4m", {kNoDefault, "color_range"}},
    {"y4m_422p10.y4m", {kNoDefault, "color_range"}},
};

TEST(NewFormatTracks, AgreeWithProbe) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FILE* f = fopen(test_data(c.name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        IdentResult record = {};
        EXPECT_EQ(identify_file(f, &record, default_chain_settings()), kRecognised);
        fclose(f);
        EXPECT_GT(record.track_count, 0);
        expect_tracks_agree(record, probe_of(c.name), c.skipped);
        clear_ident_result(&record);
    }
}

// DV: a track per stereo pair, the aspect ratio the control pack states and
// interlaced pictures; MXF: the descriptor's depth, layout and sound bits.
TEST(NewFormatTracks, WhatTheHeadersAddToTheRecord) {
    struct Expect {
        const char* name;
        int32_t tracks, dar_num, dar_den, bit_depth, bits_per_sample;
        ScanType scan;
    };
    const Expect kExpect[] = {
        {"dv_dvcpro50_ntsc.dv", 3, 4, 3, 8, 16, kScanInterlaced},
        {"dv_ntsc_wide.dv", 2, 16, 9, 8, 16, kScanInterlaced},
        {"mxf_h264_pcm24.mxf", 2, 4, 3, 8, 24, kScanProgressive},
        {"y4m_422p10.y4m", 1, 15, 8, 10, 0, kScanProgressive},
    };
    for (const Expect& e : kExpect) {
        SCOPED_TRACE(e.name);
        FILE* f = fopen(test_data(e.name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        IdentResult record = {};
        ASSERT_EQ(identify_file(f, &record, default_chain_settings()), kRecognised);
        fclose(f);
        ASSERT_EQ(record.track_count, e.tracks);
        const TrackInfo& video = record.tracks[0];
        EXPECT_EQ(video.kind, kTrackVideo);
        EXPECT_EQ(video.dar_num, e.dar_num);
        EXPECT_EQ(video.dar_den, e.dar_den);
        EXPECT_EQ(video.bit_depth, e.bit_depth);
        EXPECT_EQ(video.scan, e.scan);
        if (e.tracks > 1) {
            EXPECT_EQ(record.tracks[1].bits_per_sample, e.bits_per_sample);
        }
        EXPECT_DOUBLE_EQ(video.duration, record.duration);
        clear_ident_result(&record);
    }
}

}  // namespace
