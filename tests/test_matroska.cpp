// Matroska and WebM identifier: crafted EBML files for recognition, track
// choice, codec ids held in CodecPrivate, the SeekHead, unknown sizes and
// hostile sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "containers/matroska.h"
#include "tests/support.h"

namespace {

// An element id as it is written: its bytes with the length marker kept.
Bytes id_bytes(uint32_t id) {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) || !out.empty()) out += char(id >> shift);
    return out;
}

// A size in 8 bytes (the marker 0x01, then 56 value bits).
Bytes size8(uint64_t size) { return "\x01" + be64(size).substr(1); }

Bytes element(uint32_t id, const Bytes& body) { return id_bytes(id) + size8(body.size()) + body; }
Bytes unknown_size(uint32_t id, const Bytes& body) {
    return id_bytes(id) + bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + body;
}
Bytes uint_element(uint32_t id, uint64_t value) { return element(id, be64(value)); }
Bytes float_element(uint32_t id, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return element(id, be64(bits));
}

Bytes ebml_header(const char* doc_type) {
    return element(0x1A45DFA3, uint_element(0x4286, 1) + element(0x4282, doc_type));
}

Bytes info(double duration, const char* title = nullptr) {
    Bytes body = uint_element(0x2AD7B1, 1000000) + float_element(0x4489, duration);
    if (title) body += element(0x7BA9, title);
    return element(0x1549A966, body);
}

Bytes video_track(const char* codec, uint64_t width, uint64_t height, uint64_t frame_ns,
                  int flag_default = -1, const Bytes& priv = "") {
    Bytes body = uint_element(0x83, 1) + element(0x86, codec) + uint_element(0x23E383, frame_ns) +
                 element(0xE0, uint_element(0xB0, width) + uint_element(0xBA, height));
    if (flag_default >= 0) body += uint_element(0x88, uint64_t(flag_default));
    if (!priv.empty()) body += element(0x63A2, priv);
    return element(0xAE, body);
}

Bytes audio_track(const char* codec, double rate, uint64_t channels, int flag_default = -1,
                  const Bytes& priv = "") {
    Bytes body = uint_element(0x83, 2) + element(0x86, codec) +
                 element(0xE1, float_element(0xB5, rate) + uint_element(0x9F, channels));
    if (flag_default >= 0) body += uint_element(0x88, uint64_t(flag_default));
    if (!priv.empty()) body += element(0x63A2, priv);
    return element(0xAE, body);
}

Bytes tracks(const Bytes& entries) { return element(0x1654AE6B, entries); }

Bytes simple_tag(const char* name, const char* value) {
    return element(0x67C8, element(0x45A3, name) + element(0x4487, value));
}
Bytes tag(const Bytes& targets, const Bytes& simple_tags) {
    return element(0x7373, element(0x63C0, targets) + simple_tags);
}
Bytes tags(const Bytes& tag_elements) { return element(0x1254C367, tag_elements); }

Bytes seek(uint32_t id, uint64_t position) {
    return element(0x4DBB, element(0x53AB, id_bytes(id)) + uint_element(0x53AC, position));
}

Bytes segment(const Bytes& children) { return element(0x18538067, children); }

std::string format_line(const Bytes& file) {
    TempFile temp(file);
    std::string report = run_driver({temp.path()}).output;
    size_t at = report.find(" File Format:");
    return report.substr(at, report.find('\n', at) - at);
}

using Identified = IdentifiedBy<identify_matroska>;

TEST(Matroska, RecognisedByTheDocType) {
    const Bytes body = segment(info(1000));
    const std::pair<Bytes, const char*> cases[] = {
        {ebml_header("matroska") + body, " File Format:  Matroska"},
        {ebml_header("webm") + body, " File Format:  WebM"},
        // Another EBML document, and an EBML header without a DocType.
        {ebml_header("notmkv") + body, " File Format:  unknown"},
        {element(0x1A45DFA3, uint_element(0x4286, 1)) + body, " File Format:  unknown"},
        // A header whose size runs past the file.
        {Bytes("\x1A\x45\xDF\xA3\x88\x00\x00\x00\x00\x00\x10\x00", 12) + element(0x4282, "webm"),
         " File Format:  unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_line(c.first), c.second);
}

TEST(Matroska, PlayerTrackCodecsAndTags) {
    // A WAVEFORMATEX: MP3, 2 channels, 44100 Hz, 16000 bytes per second.
    Bytes wave = le16(0x0055) + le16(2) + le32(44100) + le32(16000) + le16(1) + le16(0) + le16(0);
    Bytes file = ebml_header("matroska") +
                 segment(info(10000, "Segment title") +
                         tracks(video_track("V_MPEG4/ISO/AVC", 320, 240, 40000000, 0) +
                                video_track("V_VP9", 640, 360, 33366667) +
                                audio_track("A_MS/ACM", 44100, 2, -1, wave) +
                                audio_track("A_OPUS", 48000, 6)) +
                         tags(tag(uint_element(0x63C5, 77), simple_tag("TITLE", "Track title")) +
                              tag("", simple_tag("ARTIST", "Someone") + simple_tag("TITLE", "Tag title") +
                                          simple_tag("COMMENT", "Notes"))));
    Identified id(file);
    ASSERT_TRUE(id.recognised);
    const IdentResult& r = id.record;
    EXPECT_DOUBLE_EQ(r.duration, 10.0);
    EXPECT_EQ(r.data_rate, int32_t(file.size() / 10));
    // The first video track is not the default: the second one is picked.
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 360);
    EXPECT_NEAR(r.frame_rate, 29.97, 0.001);
    EXPECT_EQ(r.video_codec_id, make_fourcc('v', 'p', '0', '9'));
    // Neither audio track says it is not the default: the first is picked,
    // its format tag taken from the WAVEFORMATEX.
    EXPECT_EQ(r.audio_codec_id, 0x0055u);
    EXPECT_EQ(r.sample_rate, 44100);
    EXPECT_EQ(r.channels, 2);
    // The segment title wins over the tag's; a track's tag is not the file's.
    EXPECT_EQ(meta(r, "Title"), "Segment title");
    EXPECT_EQ(meta(r, "Author"), "Someone");
    EXPECT_EQ(meta(r, "Description"), "Notes");
}

TEST(Matroska, CodecIdsFromCodecPrivate) {
    Bytes bitmap = le32(40) + le32(64) + le32(48) + le16(1) + le16(24) + "DIVX" + zeros(20);
    Bytes sample_description = be32(86) + "SVQ3" + zeros(20);
    const struct {
        Bytes track;
        uint32_t expected;  // 0: no codec id
    } cases[] = {
        {video_track("V_MS/VFW/FOURCC", 64, 48, 0, -1, bitmap), make_fourcc('D', 'I', 'V', 'X')},
        {video_track("V_QUICKTIME", 64, 48, 0, -1, sample_description), make_fourcc('S', 'V', 'Q', '3')},
        {video_track("V_MS/VFW/FOURCC", 64, 48, 0, -1, bitmap.substr(0, 19)), 0},
        {video_track("V_MS/VFW/FOURCC", 64, 48, 0), 0},
        {video_track("V_NOT/A/CODEC", 64, 48, 0), 0},
    };
    for (const auto& c : cases) {
        Identified id(ebml_header("matroska") + segment(tracks(c.track)));
        EXPECT_EQ(id.record.has_video, 1);
        EXPECT_EQ(id.record.has_video_codec_id, c.expected != 0);
        EXPECT_EQ(id.record.video_codec_id, c.expected);
    }
}

// Info, Tracks and Tags behind 100 KiB of filler, found through the
// SeekHead; and the same through a second SeekHead that the first lists.
// Every element here is written with 8-byte sizes and numbers, so a
// SeekHead's size does not depend on the positions in it.
TEST(Matroska, SeekHeadLeadsPastTheStartWindow) {
    const Bytes filler = element(0xEC, zeros(100 * 1024));
    const Bytes far_info = info(2500);
    const Bytes far_tracks = tracks(audio_track("A_VORBIS", 22050, 1));
    const Bytes far_tags = tags(tag("", simple_tag("ARTIST", "Far away")));
    auto seek_head = [](uint64_t info_at, uint64_t tracks_at, uint64_t tags_at) {
        return element(0x114D9B74, seek(0x1549A966, info_at) + seek(0x1654AE6B, tracks_at) +
                                       seek(0x1254C367, tags_at));
    };
    uint64_t at = seek_head(0, 0, 0).size() + filler.size();
    Bytes file = ebml_header("webm") +
                 segment(seek_head(at, at + far_info.size(), at + far_info.size() + far_tracks.size()) +
                         filler + far_info + far_tracks + far_tags);
    Identified id(file);
    EXPECT_DOUBLE_EQ(id.record.duration, 2.5);
    EXPECT_EQ(id.record.sample_rate, 22050);
    EXPECT_EQ(id.record.audio_codec_id, 0x674Fu);
    EXPECT_EQ(meta(id.record, "Author"), "Far away");

    // The first SeekHead lists only a second one, which lies at the end.
    Bytes first = element(0x114D9B74, seek(0x114D9B74, 0));
    uint64_t second_at = first.size() + filler.size() + far_info.size();
    first = element(0x114D9B74, seek(0x114D9B74, second_at));
    Bytes second = element(0x114D9B74, seek(0x1549A966, first.size() + filler.size()));
    Identified through_second(ebml_header("matroska") + segment(first + filler + far_info + second));
    EXPECT_DOUBLE_EQ(through_second.record.duration, 2.5);
}

// A live recording: the Segment, Info and Cluster sizes are unknown; each
// unknown-size element ends at the first element that is not its child.
TEST(Matroska, UnknownSizes) {
    Bytes info_body = uint_element(0x2AD7B1, 1000000) + element(0x7BA9, "Live");
    Bytes file = ebml_header("matroska") +
                 unknown_size(0x18538067, unknown_size(0x1549A966, info_body) +
                                              tracks(video_track("V_VP8", 160, 90, 40000000)) +
                                              unknown_size(0x1F43B675, zeros(64)));
    Identified id(file);
    EXPECT_EQ(meta(id.record, "Title"), "Live");
    EXPECT_EQ(id.record.width, 160);
    EXPECT_EQ(id.record.frame_rate, 25.0);
    EXPECT_EQ(id.record.duration, 0.0);
}

// Sizes that claim more than the file holds, malformed size bytes and
// hostile values end the walk quietly with what was read before.
TEST(Matroska, HostileSizesAndValues) {
    Bytes good_tracks = tracks(video_track("V_VP8", 160, 90, 40000000));
    const struct {
        Bytes segment_body;
        int32_t width;
        double duration;
    } cases[] = {
        // Tracks whose size claims 2^55 bytes: read as far as the file goes.
        {id_bytes(0x1654AE6B) + size8(uint64_t(1) << 55) + video_track("V_VP8", 160, 90, 1), 160, 0},
        // A size byte of 0 (no length marker), then a track never reached.
        {info(1) + Bytes("\x16\x54\xAE\x6B\x00", 5) + good_tracks, 0, 0.001},
        // A width beyond 32 bits, a NaN duration and a sampling rate of 1e300.
        {info(std::nan("")) + tracks(video_track("V_VP8", uint64_t(1) << 40, 90, 0) +
                                     audio_track("A_OPUS", 1e300, 1)),
         0, 0},
        // A SeekHead position beyond any file, and one past this file's end.
        {element(0x114D9B74, seek(0x1654AE6B, uint64_t(1) << 60) + seek(0x1254C367, 1 << 20)), 0, 0},
    };
    for (const auto& c : cases) {
        Bytes file = ebml_header("matroska") + segment(c.segment_body);
        Identified id(file);
        EXPECT_TRUE(id.recognised);
        EXPECT_EQ(id.record.width, c.width);
        EXPECT_EQ(id.record.sample_rate, 0);
        EXPECT_EQ(id.record.duration, c.duration);
        // Cut anywhere, the file is still handled quietly.
        for (size_t cut = 1; cut < file.size(); cut += 7) Identified(file.substr(0, cut));
    }
}

}  // namespace
