// FLV identifier: crafted files for recognition, the onMetaData tag among
// other script values, the first tags when metadata is missing, enhanced
// FLV FourCCs, the last tag's time stamp and hostile script data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "containers/flv.h"
#include "tests/support.h"

namespace {

Bytes flv_header(int flags) { return "FLV" + bytes({1, flags}) + be32(9) + be32(0); }

// A tag and the back pointer after it.
Bytes tag(int type, uint32_t time_ms, const Bytes& data) {
    Bytes t = char(type) + be32(uint32_t(data.size())).substr(1) + be32(time_ms << 8).substr(0, 3) +
              char(time_ms >> 24) + zeros(3) + data;
    return t + be32(uint32_t(t.size()));
}

Bytes amf_string(const std::string& s) { return be16(uint32_t(s.size())) + s; }
Bytes amf_number(double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    return char(0) + be64(bits);
}
Bytes amf_bool(bool v) { return bytes({1, v ? 1 : 0}); }
Bytes end_marker() { return bytes({0, 0, 9}); }

Bytes on_meta_data(const Bytes& properties) {
    return char(2) + amf_string("onMetaData") + char(8) + be32(0) + properties + end_marker();
}

using Identified = IdentifiedBy<identify_flv>;

TEST(Flv, RecognisedByItsHeader) {
    const std::pair<Bytes, bool> cases[] = {
        {flv_header(5), true},
        {"FLV" + bytes({2, 5}) + be32(9), false},  // another version
        {"FLV" + bytes({1, 5}) + be32(8), false},  // a header shorter than itself
        {Bytes("FLV\x01", 4), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Identified(c.first).recognised, c.second);
}

// The metadata, behind values of every kind the reader passes over.
TEST(Flv, MetadataAmongOtherValues) {
    Bytes nested = char(3) + amf_string("inner") + char(10) + be32(2) + amf_number(1) + char(5) +
                   end_marker();
    Bytes properties = amf_string("encoder") + char(2) + amf_string("crafted") +
                       amf_string("nested") + nested + amf_string("when") + char(11) + zeros(10) +
                       amf_string("duration") + amf_number(12.5) + amf_string("width") +
                       amf_number(320) + amf_string("height") + amf_number(240) +
                       amf_string("framerate") + amf_number(29.97) + amf_string("videocodecid") +
                       amf_number(4) + amf_string("audiocodecid") + amf_number(10) +
                       amf_string("audiosamplerate") + amf_number(48000) + amf_string("stereo") +
                       amf_bool(false) + amf_string("audiodatarate") + amf_number(62.5);
    Bytes file = flv_header(5) + tag(18, 0, on_meta_data(properties)) +
                 tag(8, 0, bytes({0x2F, 0x00})) + tag(9, 0, bytes({0x12, 0x00}));
    Identified id(file);
    const IdentResult& r = id.record;
    EXPECT_DOUBLE_EQ(r.duration, 12.5);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);
    EXPECT_DOUBLE_EQ(r.frame_rate, 29.97);
    // The metadata's codec ids win over the tags' (MP3, Sorenson H.263).
    EXPECT_EQ(r.video_codec_id, make_fourcc('V', 'P', '6', 'F'));
    EXPECT_EQ(r.audio_codec_id, make_fourcc('m', 'p', '4', 'a'));
    EXPECT_EQ(r.sample_rate, 48000);
    EXPECT_EQ(r.channels, 1);
    EXPECT_EQ(r.audio_byte_rate, 8000);
}

// Without metadata: codec ids, rate and channels from the first tags (an
// AAC sequence header's configuration over the tag's fixed 44 kHz stereo),
// and the play time from the last tag's time stamp, 70 KiB from the start.
TEST(Flv, FirstTagsAndLastTimeStamp) {
    // AAC LC, 22050 Hz (index 7), 1 channel.
    Bytes aac_config = bytes({0x13, 0x88});
    Bytes file = flv_header(5) + tag(9, 0, bytes({0x17, 0x00, 0, 0, 0})) +
                 tag(8, 0, bytes({0xAF, 0x00}) + aac_config);
    for (uint32_t t = 40; file.size() < 70 * 1024; t += 40) file += tag(9, t, zeros(1000));
    file += tag(8, 0x01000000 + 2500, bytes({0xAF, 0x01, 0}));  // time stamp above 24 bits
    Identified id(file);
    const IdentResult& r = id.record;
    EXPECT_EQ(r.video_codec_id, make_fourcc('a', 'v', 'c', '1'));
    EXPECT_EQ(r.audio_codec_id, make_fourcc('m', 'p', '4', 'a'));
    EXPECT_EQ(r.sample_rate, 22050);
    EXPECT_EQ(r.channels, 1);
    EXPECT_DOUBLE_EQ(r.duration, (0x01000000 + 2500) / 1000.0);
}

// Enhanced FLV: FourCCs in the tags and, as a big-endian number, in the
// metadata.
TEST(Flv, EnhancedFourccs) {
    Bytes file = flv_header(5) +
                 tag(18, 0, on_meta_data(amf_string("videocodecid") + amf_number(0x68766331))) +
                 tag(9, 0, bytes({0x90}) + "av01") + tag(8, 0, bytes({0x90}) + "Opus");
    Identified id(file);
    EXPECT_EQ(id.record.video_codec_id, make_fourcc('h', 'v', 'c', '1'));
    EXPECT_EQ(id.record.audio_codec_id, make_fourcc('O', 'p', 'u', 's'));
}

// Hostile script data: deep nesting, counts and lengths beyond the tag,
// huge numbers. The walk ends quietly and the tags after it still count.
TEST(Flv, HostileScriptData) {
    Bytes deep;
    for (int i = 0; i < 5000; ++i) deep += char(10) + be32(1);
    const Bytes scripts[] = {
        on_meta_data(amf_string("x") + deep),
        on_meta_data(amf_string("x") + char(10) + be32(0xFFFFFFFFu) + amf_number(1)),
        on_meta_data(amf_string("x") + char(12) + be32(0xFFFFFFF0u) + "abc"),
        on_meta_data(amf_string("width") + amf_number(1e300) + amf_string("duration") +
                     amf_number(-5) + amf_string("audiosamplerate") + amf_number(0.0 / 0.0)),
        char(2) + amf_string("onMetaData") + char(8),
    };
    for (const Bytes& script : scripts) {
        Bytes file = flv_header(4) + tag(18, 0, script) + tag(8, 0, bytes({0x2E}));
        Identified id(file);
        EXPECT_TRUE(id.recognised);
        EXPECT_EQ(id.record.width, 0);
        EXPECT_EQ(id.record.audio_codec_id, 0x0055u);
        EXPECT_EQ(id.record.sample_rate, 44100);
        for (size_t cut = 1; cut < file.size(); cut += 1 + file.size() / 300) Identified(file.substr(0, cut));
    }
}

}  // namespace

namespace {

// Without metadata, a Sorenson H.263 picture header gives the picture size:
// start code, version 0, temporal reference 0, then the size code.
TEST(Flv, SorensonPictureSize) {
    const struct {
        Bytes header;
        int32_t width, height;
    } cases[] = {
        // Code 0: 8-bit width 64 and height 48.
        {bytes({0x00, 0x00, 0x80, 0x00, 0x20, 0x18, 0x00}), 64, 48},
        // Code 1: 16-bit width 1000 and height 600.
        {bytes({0x00, 0x00, 0x80, 0x00, 0x81, 0xF4, 0x01, 0x2C, 0x00}), 1000, 600},
        // Code 5: 320 x 240.
        {bytes({0x00, 0x00, 0x80, 0x02, 0x80}), 320, 240},
        // Cut before the height, and no start code.
        {bytes({0x00, 0x00, 0x80, 0x00, 0x81, 0xF4, 0x01}), 0, 0},
        {bytes({0x00, 0x01, 0x80, 0x02, 0x80}), 0, 0},
    };
    for (const auto& c : cases) {
        Identified id(flv_header(1) + tag(9, 0, char(0x12) + c.header));
        EXPECT_EQ(id.record.width, c.width);
        EXPECT_EQ(id.record.height, c.height);
    }
}

}  // namespace
