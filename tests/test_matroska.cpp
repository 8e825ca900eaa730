// Matroska and WebM identifier: crafted EBML files for recognition, track
// choice, codec ids held in CodecPrivate, the SeekHead, unknown sizes and
// hostile sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "containers/matroska.h"
#include "model/tracks.h"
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

// An element with a one-byte size, as compact writers store small ones.
Bytes small(uint32_t id, const Bytes& body) { return id_bytes(id) + char(0x80 | body.size()) + body; }

Bytes chapter_atom(uint64_t start_ns, int64_t end_ns, const std::vector<std::string>& strings) {
    Bytes body = uint_element(0x91, start_ns);
    if (end_ns >= 0) body += uint_element(0x92, uint64_t(end_ns));
    for (const std::string& text : strings) body += element(0x80, element(0x85, text) + element(0x437C, "eng"));
    return element(0xB6, body);
}

// Every TrackEntry becomes a track in file order, with its number, kind,
// codec, language (LanguageBCP47 before Language, "eng" when neither is
// there), name, flags, picture, colour and sound; a TrackType of 0 is no
// track. The chapters are the default edition's top-level atoms.
TEST(Matroska, TracksAndChapters) {
    Bytes mastering;
    const double chroma[] = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
    for (int i = 0; i < 8; ++i) mastering += float_element(0x55D1 + uint32_t(i), chroma[i]);
    mastering += float_element(0x55D9, 1000) + float_element(0x55DA, 0.0001);
    Bytes colour = uint_element(0x55B1, 9) + uint_element(0x55B2, 10) + uint_element(0x55B9, 1) +
                   uint_element(0x55BA, 16) + uint_element(0x55BB, 9) + uint_element(0x55BC, 1000) +
                   uint_element(0x55BD, 400) + element(0x55D0, mastering);
    Bytes video = uint_element(0xD7, 1) + uint_element(0x83, 1) + element(0x86, "V_MPEGH/ISO/HEVC") +
                  element(0x536E, "Main picture") + element(0x22B59C, "ger") + element(0x22B59D, "de-CH") +
                  uint_element(0x23E383, 40000000) +
                  element(0xE0, uint_element(0xB0, 720) + uint_element(0xBA, 576) + uint_element(0x54B0, 16) +
                                    uint_element(0x54BA, 9) + uint_element(0x54B2, 3) + uint_element(0x9A, 1) +
                                    element(0x55B0, colour));
    Bytes opus_head = "OpusHead" + bytes({1, 2}) + le16(312) + le32(48000) + le16(0) + char(0);
    Bytes entries = element(0xAE, video) +
                    element(0xAE, uint_element(0xD7, 2) + uint_element(0x73C5, 77) + uint_element(0x83, 2) + element(0x86, "A_FLAC") +
                                      uint_element(0x88, 0) +
                                      element(0xE1, float_element(0xB5, 96000) + uint_element(0x9F, 6) +
                                                        uint_element(0x6264, 24))) +
                    element(0xAE, uint_element(0xD7, 3) + uint_element(0x83, 2) + element(0x86, "A_OPUS") +
                                      element(0x22B59C, "fre") + element(0x63A2, opus_head) +
                                      element(0xE1, float_element(0xB5, 48000) + uint_element(0x9F, 2))) +
                    element(0xAE, uint_element(0xD7, 4) + uint_element(0x83, 17) + element(0x86, "S_TEXT/UTF8") +
                                      element(0x22B59C, "jpn") + uint_element(0x55AA, 1) + uint_element(0x88, 0)) +
                    element(0xAE, uint_element(0xD7, 5) + uint_element(0x83, 0x12) + element(0x86, "B_VOBBTN")) +
                    element(0xAE, uint_element(0xD7, 6) + element(0x86, "V_VP9")) +
                    element(0xAE, uint_element(0xD7, 7) + uint_element(0x83, 2) + element(0x86, "A_AAC/MPEG4/LC") +
                                      element(0xE1, float_element(0xB5, 48000) + uint_element(0x9F, 6)));
    // The first edition is not the default; the second is, and its atoms
    // replace the first's. An atom nested in an atom is passed over.
    Bytes chapters = element(
        0x1043A770,
        element(0x45B9, chapter_atom(0, -1, {"First edition"}) + chapter_atom(1000000000, -1, {"Other"})) +
            element(0x45B9, chapter_atom(0, 2500000000, {"Intro", "Einleitung"}) + uint_element(0x45DB, 1) +
                                element(0xB6, uint_element(0x91, 2500000000) + element(0x80, element(0x85, "Main")) +
                                                  chapter_atom(3000000000, -1, {"Nested"}))) +
            element(0x45B9, uint_element(0x45DB, 1) + chapter_atom(0, -1, {"Second default"})));
    // A track's play time and bit rate, as its tags give them.
    Bytes track_tags = tags(tag(uint_element(0x63C5, 77), simple_tag("DURATION", "01:00:02.500000000") +
                                                               simple_tag("BPS", "1411200")));
    Bytes file = ebml_header("matroska") + segment(info(10000) + tracks(entries) + chapters + track_tags);
    Identified id(file);
    ASSERT_TRUE(id.recognised);
    const IdentResult& r = id.record;
    ASSERT_EQ(r.track_count, 6);

    const TrackInfo& v = r.tracks[0];
    EXPECT_EQ(v.kind, kTrackVideo);
    EXPECT_EQ(v.id, 1);
    EXPECT_EQ(v.codec_id, make_fourcc('h', 'v', 'c', '1'));
    EXPECT_STREQ(v.codec_text, "V_MPEGH/ISO/HEVC");
    EXPECT_STREQ(v.language, "de-CH");
    EXPECT_STREQ(v.title, "Main picture");
    EXPECT_EQ(v.default_flag, 1);
    EXPECT_EQ(v.forced_flag, 0);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 576);
    EXPECT_DOUBLE_EQ(v.frame_rate, 25.0);
    EXPECT_EQ(v.dar_num * 9, v.dar_den * 16);
    EXPECT_EQ(v.scan, kScanInterlaced);
    EXPECT_EQ(v.colour_matrix, 9);
    EXPECT_EQ(v.colour_transfer, 16);
    EXPECT_EQ(v.colour_primaries, 9);
    EXPECT_EQ(v.colour_range, 0);
    EXPECT_EQ(v.bit_depth, 10);
    EXPECT_EQ(track_hdr_flags(v), kHdr10);
    ASSERT_TRUE(v.has_content_light);
    EXPECT_EQ(v.max_cll, 1000);
    EXPECT_EQ(v.max_fall, 400);
    ASSERT_TRUE(v.has_mastering);
    EXPECT_DOUBLE_EQ(v.mastering.red_x, 0.68);
    EXPECT_DOUBLE_EQ(v.mastering.green_y, 0.69);
    EXPECT_DOUBLE_EQ(v.mastering.white_y, 0.329);
    EXPECT_DOUBLE_EQ(v.mastering.max_luminance, 1000);
    EXPECT_DOUBLE_EQ(v.mastering.min_luminance, 0.0001);

    const TrackInfo& flac = r.tracks[1];
    EXPECT_EQ(flac.kind, kTrackAudio);
    EXPECT_STREQ(flac.language, "eng");
    EXPECT_EQ(flac.default_flag, 0);
    EXPECT_EQ(flac.sample_rate, 96000);
    EXPECT_EQ(flac.channels, 6);
    EXPECT_EQ(flac.bits_per_sample, 24);
    EXPECT_STREQ(channel_layout_name(flac.channel_mask), "5.1");
    EXPECT_DOUBLE_EQ(flac.duration, 3602.5);
    EXPECT_DOUBLE_EQ(flac.bit_rate_kbps, 1411.2);
    const TrackInfo& opus = r.tracks[2];
    EXPECT_STREQ(opus.language, "fre");
    EXPECT_STREQ(channel_layout_name(opus.channel_mask), "stereo");

    const TrackInfo& text = r.tracks[3];
    EXPECT_EQ(text.kind, kTrackSubtitle);
    EXPECT_EQ(text.codec_section, nullptr);
    EXPECT_STREQ(text.codec_text, "S_TEXT/UTF8");
    EXPECT_EQ(text.forced_flag, 1);
    EXPECT_EQ(text.default_flag, 0);
    EXPECT_EQ(r.tracks[4].kind, kTrackData);
    EXPECT_EQ(r.tracks[4].id, 5);
    // An AAC CodecID that names the profile: the channel count is the
    // channel configuration.
    EXPECT_STREQ(channel_layout_name(r.tracks[5].channel_mask), "5.1");

    ASSERT_EQ(r.chapter_count, 2);
    EXPECT_DOUBLE_EQ(r.chapters[0].start, 0);
    EXPECT_DOUBLE_EQ(r.chapters[0].end, 2.5);
    EXPECT_STREQ(r.chapters[0].title, "Intro");
    EXPECT_DOUBLE_EQ(r.chapters[1].start, 2.5);
    EXPECT_LT(r.chapters[1].end, 0);
    EXPECT_STREQ(r.chapters[1].title, "Main");
}

// Tens of thousands of track entries, chapter atoms and editions: the
// lists keep their bounds, promptly.
TEST(Matroska, HostileTrackAndChapterCounts) {
    Bytes entry = small(0xAE, small(0x83, "\x02"));
    Bytes entries;
    for (int i = 0; i < 30000; ++i) entries += entry;
    Bytes atom = small(0xB6, small(0x91, Bytes(1, '\0')));
    Bytes atoms;
    for (int i = 0; i < 12000; ++i) atoms += atom;
    Bytes editions;
    for (int i = 0; i < 3000; ++i) editions += small(0x45B9, small(0x45DB, "\x01") + atom + atom);
    for (const Bytes& chapters : {element(0x45B9, atoms), editions}) {
        Bytes file = ebml_header("matroska") + segment(element(0x1043A770, chapters) + tracks(entries));
        Identified id(file);
        ASSERT_TRUE(id.recognised);
        EXPECT_EQ(id.record.track_count, kMaxTracks);
        EXPECT_EQ(id.record.has_audio, 1);
        EXPECT_EQ(id.record.chapter_count, chapters.size() > 60000 ? kMaxChapters : 2);
    }
}

}  // namespace
