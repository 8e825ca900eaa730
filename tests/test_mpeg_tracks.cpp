// The tracks of MPEG program and transport streams: real files from ffmpeg
// and GStreamer compared with ffprobe's answers (make_tracks_mpeg.sh,
// make_transport_stream.sh), crafted program tables for the descriptors,
// and hostile counts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "front/report.h"
#include "model/tracks.h"
#include "mpeg/mpeg.h"
#include "mpeg/transport_stream.h"
#include "tests/support.h"
#include "tests/track_probe.h"

namespace {

// Looks for a system stream behind other data in the first 64 KB, as a run does.
bool identify_ps(FILE* file, IdentResult* record) { return identify_mpeg(file, record, 65536, 0) != kMpegNone; }

std::string track_codec_name(const TrackInfo& t) {
    if (!t.codec_section) return "";
    char text[16];
    if (is_printable_fourcc(t.codec_id)) return fourcc_text(t.codec_id, text);
    snprintf(text, sizeof text, "0x%04lX", (unsigned long)t.codec_id);
    return text;
}

struct FixtureCase {
    const char* name;
    bool transport;
    SkippedFields skipped;
};

TEST(MpegTracks, RealFilesAgreeWithProbe) {
    // Program and transport streams have no default flag: ffprobe says 0
    // for every stream, the tracks leave it unknown.
    const FixtureCase cases[] = {
        {"tracks_ps_mpeg2_mp2_ac3.vob", false, {"disposition.default"}},
        {"mpeg2_program.vob", false, {"disposition.default"}},
        {"mpeg1_system.mpg", false, {"disposition.default"}},
        {"audio_only.mpg", false, {"disposition.default"}},
        {"junk_front.mpg", false, {"disposition.default"}},
        {"mpeg1_video.m1v", false, {"disposition.default"}},
        {"mpeg2_video.m2v", false, {"disposition.default"}},
        {"tracks_ts_h264_aac_ac3.ts", true, {"disposition.default"}},
        {"ts_mpeg2_mp2.ts", true, {"disposition.default"}},
        {"ts_h264_aac.ts", true, {"disposition.default"}},
        {"ts_hevc_ac3.ts", true, {"disposition.default"}},
        {"ts_aac_latm.ts", true, {"disposition.default"}},
        {"ts_dts.ts", true, {"disposition.default"}},
        {"m2ts_h264_eac3.m2ts", true, {"disposition.default"}},
        {"gst_h264_mp3.m2ts", true, {"disposition.default"}},
        {"gst_hevc_aac.ts", true, {"disposition.default"}},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fields probe = probe_of(c.name);
        ASSERT_FALSE(probe.empty());
        Bytes file = read_file(test_data(c.name));
        if (c.transport) {
            IdentifiedBy<identify_transport_stream> id(file);
            ASSERT_TRUE(id.recognised);
            expect_tracks_agree(id.record, probe, c.skipped);
        } else {
            IdentifiedBy<identify_ps> id(file);
            ASSERT_TRUE(id.recognised);
            expect_tracks_agree(id.record, probe, c.skipped);
        }
    }
}

// --- Crafted transport streams ------------------------------------------

const int kPmtPid = 0x1000;

Bytes ts_packet(int pid, bool unit_start, const Bytes& payload) {
    Bytes field;
    size_t room = 184 - payload.size();
    if (room > 0) field = Bytes(1, char(room - 1)) + (room > 1 ? Bytes(1, '\0') : Bytes()) + Bytes(room > 2 ? room - 2 : 0, '\xFF');
    int control = (field.empty() ? 0 : 2) | (payload.empty() ? 0 : 1);
    return bytes({0x47, (unit_start ? 0x40 : 0) | (pid >> 8), pid & 0xFF, control << 4}) + field + payload;
}

Bytes section(int table_id, const Bytes& body) {
    size_t length = 5 + body.size() + 4;
    return bytes({0x00, table_id, 0xB0 | int(length >> 8), int(length & 0xFF), 0, 1, 0xC1, 0x00, 0x00}) + body +
           zeros(4);
}

struct Es {
    int type;
    int pid;
    Bytes descriptors;
};

// A section (pointer field first) over as many packets as it needs.
Bytes section_packets(int pid, const Bytes& s) {
    Bytes out;
    for (size_t at = 0; at < s.size(); at += 184) out += ts_packet(pid, at == 0, s.substr(at, 184));
    return out;
}

Bytes program(const std::vector<Es>& streams) {
    Bytes body = be16(0xFFFFu) + be16(0xF000u);
    for (const Es& es : streams)
        body += Bytes(1, char(es.type)) + be16(0xE000u | es.pid) + be16(0xF000u | es.descriptors.size()) +
                es.descriptors;
    return ts_packet(0, true, section(0x00, be16(1) + be16(0xE000u | kPmtPid))) +
           section_packets(kPmtPid, section(0x02, body)) + ts_packet(0x1FFF, false, zeros(184));
}

Bytes descriptor(int tag, const Bytes& body) { return bytes({tag, int(body.size())}) + body; }

TEST(MpegTracks, ProgramMapDescriptors) {
    // Languages from ISO 639, DVB subtitling and teletext descriptors; a
    // Dolby Vision descriptor on HEVC (profile 8, level 6, RPU and BL,
    // compatibility 1) and one without a base layer (its dependency PID
    // stands before the compatibility id); a stream type no table names.
    const Bytes dv = bytes({1, 0, 0x10, 0x35, 0x10});
    const Bytes dv_enhancement = bytes({1, 0, 0x0E, 0x36, 0xE1, 0x00, 0x20});
    Bytes file = program({
        {0x24, 0x100, descriptor(0xB0, dv)},
        {0x0F, 0x101, descriptor(0x0A, Bytes("eng") + '\0')},
        {0x81, 0x102, descriptor(0x0A, Bytes("ger") + '\0') + descriptor(0x0A, Bytes("fra") + '\0')},
        {0x06, 0x103, descriptor(0x59, Bytes("jpn") + bytes({0x10, 0, 1, 0, 1}))},
        {0x06, 0x104, descriptor(0x56, Bytes("swe") + bytes({0x09, 0x88}))},
        {0x24, 0x105, descriptor(0xB0, dv_enhancement)},
        {0x0F, 0x106, descriptor(0x0A, bytes({0xFF, 0x20, 0x41, 0}))},
        {0xFE, 0x107, ""},
    });
    IdentifiedBy<identify_transport_stream> id(file);
    ASSERT_TRUE(id.recognised);
    ASSERT_EQ(id.record.track_count, 8);
    const TrackInfo* t = id.record.tracks;
    const struct {
        TrackKind kind;
        const char* language;
    } expected[] = {{kTrackVideo, ""},    {kTrackAudio, "eng"},    {kTrackAudio, "ger"}, {kTrackSubtitle, "jpn"},
                    {kTrackSubtitle, "swe"}, {kTrackVideo, ""}, {kTrackAudio, ""}, {kTrackData, ""}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].kind, expected[i].kind);
        EXPECT_STREQ(t[i].language, expected[i].language);
        EXPECT_TRUE(t[i].has_id);
        EXPECT_EQ(t[i].id, 0x100 + i);
    }
    EXPECT_EQ(track_codec_name(t[0]), "hvc1");
    EXPECT_EQ(track_codec_name(t[2]), "ac-3");
    ASSERT_TRUE(t[0].has_dolby_vision);
    EXPECT_EQ(t[0].dolby_vision.profile, 8);
    EXPECT_EQ(t[0].dolby_vision.level, 6);
    EXPECT_EQ(t[0].dolby_vision.rpu, 1);
    EXPECT_EQ(t[0].dolby_vision.el, 0);
    EXPECT_EQ(t[0].dolby_vision.bl, 1);
    EXPECT_EQ(t[0].dolby_vision.compatibility_id, 1);
    EXPECT_EQ(track_hdr_flags(t[0]), kDolbyVision);
    ASSERT_TRUE(t[5].has_dolby_vision);
    EXPECT_EQ(t[5].dolby_vision.profile, 7);
    EXPECT_EQ(t[5].dolby_vision.el, 1);
    EXPECT_EQ(t[5].dolby_vision.bl, 0);
    EXPECT_EQ(t[5].dolby_vision.compatibility_id, 2);
}

TEST(MpegTracks, FullProgramMapIsBounded) {
    // A section of the largest size full of streams with descriptors cut
    // short: every whole entry is a track, the cut one ends the list.
    std::vector<Es> streams;
    for (int i = 0; i < 250; ++i) streams.push_back({0x0F, 0x100 + i, ""});
    Bytes file = program(streams);
    auto start = std::chrono::steady_clock::now();
    IdentifiedBy<identify_transport_stream> id(file);
    EXPECT_TRUE(id.recognised);
    EXPECT_EQ(id.record.track_count, 0);  // longer than a section may be: no table
    streams.resize(200);
    streams.back().descriptors = descriptor(0x0A, "en");  // too short for a language
    Bytes fits = program(streams);
    IdentifiedBy<identify_transport_stream> id2(fits);
    EXPECT_EQ(id2.record.track_count, 200);
    EXPECT_STREQ(id2.record.tracks[199].language, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// --- Crafted program streams --------------------------------------------

// An MPEG-2 pack header (mux rate 1000 units) and a packet of a stream with
// a bare header.
Bytes pack() { return bytes({0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x00, 0x0F, 0xA3, 0xF8}); }
Bytes packet(int stream_id, const Bytes& data) {
    return bytes({0, 0, 1, stream_id}) + be16(uint32_t(3 + data.size())) + bytes({0x81, 0x00, 0x00}) + data;
}

TEST(MpegTracks, ProgramStreamIdsAndSubstreams) {
    // Video, two MPEG audio streams, AC-3 5.1 and DTS stereo and LPCM in
    // private stream 1, and a subpicture stream; a second packet of each
    // adds nothing.
    const Bytes ac3 = bytes({0x80, 1, 0, 1, 0x0B, 0x77, 0, 0, 0x1C, 0x40, 0xE1, 0});
    const Bytes dts = bytes({0x88, 1, 0, 1, 0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB0, 0xB6, 0xC0, 0x01});
    const Bytes lpcm = bytes({0xA0, 1, 0, 1, 0, 0x55, 0x80});  // 20-bit 96 kHz, 6 channels
    Bytes body = pack() + packet(0xE0, zeros(8)) + packet(0xC0, bytes({0xFF, 0xFD, 0xA4, 0x00})) +
                 packet(0xC1, bytes({0xFF, 0xF3, 0x80, 0xC0})) + packet(0xBD, ac3) + packet(0xBD, dts) +
                 packet(0xBD, lpcm) + packet(0xBD, bytes({0x20, 0, 0})) + pack() + packet(0xE0, zeros(8)) +
                 packet(0xBD, ac3) + packet(0xC1, zeros(8));
    IdentifiedBy<identify_ps> id(body);
    ASSERT_TRUE(id.recognised);
    ASSERT_EQ(id.record.track_count, 7);
    const TrackInfo* t = id.record.tracks;
    const struct {
        TrackKind kind;
        int64_t id;
        int32_t rate, channels;
        const char* layout;
    } expected[] = {
        {kTrackVideo, 0x1E0, 0, 0, nullptr},          {kTrackAudio, 0x1C0, 48000, 2, "stereo"},
        {kTrackAudio, 0x1C1, 22050, 1, "mono"},       {kTrackAudio, 0x80, 48000, 6, "5.1(side)"},
        {kTrackAudio, 0x88, 48000, 2, "stereo"},      {kTrackAudio, 0xA0, 96000, 6, nullptr},
        {kTrackSubtitle, 0x20, 0, 0, nullptr},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].kind, expected[i].kind);
        EXPECT_EQ(t[i].id, expected[i].id);
        EXPECT_EQ(t[i].sample_rate, expected[i].rate);
        EXPECT_EQ(t[i].channels, expected[i].channels);
        EXPECT_STREQ(channel_layout_name(t[i].channel_mask), expected[i].layout);
    }
    EXPECT_EQ(t[5].bits_per_sample, 20);
    EXPECT_EQ(track_codec_name(t[1]), "0x0050");
    EXPECT_EQ(track_codec_name(t[2]), "0x0055");
    EXPECT_EQ(track_codec_name(t[3]), "ac-3");
    EXPECT_EQ(track_codec_name(t[4]), "dtsc");
    // The described fields come from the first video and audio as before.
    EXPECT_EQ(id.record.sample_rate, 48000);
}

TEST(MpegTracks, EveryStreamIdIsBoundedAndPrompt) {
    // Ten thousand packets over every stream id and substream id: a track
    // for each video and audio stream (48) and each subpicture, AC-3, DTS
    // and LPCM substream (56), once.
    Bytes body = pack();
    for (int round = 0; round < 10000 / 304; ++round) {
        for (int i = 0xC0; i <= 0xEF; ++i) body += packet(i, zeros(4));
        for (int sub = 0; sub < 256; ++sub) body += packet(0xBD, Bytes(1, char(sub)) + zeros(3));
    }
    auto start = std::chrono::steady_clock::now();
    IdentifiedBy<identify_ps> id(body);
    ASSERT_TRUE(id.recognised);
    EXPECT_EQ(id.record.track_count, 48 + 56);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(MpegTracks, CliListsTheTracks) {
    RunResult run = run_program(REELKIT_CLI, {"-T", test_data("tracks_ts_h264_aac_ac3.ts")});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.output.find("Tracks:  3"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ger"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("5.1(side)"), std::string::npos) << run.output;
}

}  // namespace
