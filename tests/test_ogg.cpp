// Ogg identifier: crafted pages for recognition, identification headers,
// comment packets across pages, play time from the last page, and hostile
// pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "containers/ogg.h"
#include "model/tracks.h"
#include "tests/support.h"

namespace {

const int kBos = 0x02;
const int kEos = 0x04;
const uint64_t kNoGranule = ~uint64_t(0);

uint32_t ogg_crc(const Bytes& page) {
    uint32_t crc = 0;
    for (unsigned char c : page) {
        crc ^= uint32_t(c) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// A page with the given lacing values and body, its checksum filled in.
Bytes raw_page(int flags, uint64_t granule, uint32_t serial, const std::vector<int>& lacing,
               const Bytes& body) {
    Bytes page = "OggS" + bytes({0, flags}) + le64(granule) + le32(serial) + le32(0) + le32(0) +
                 char(lacing.size());
    for (int l : lacing) page += char(l);
    page += body;
    Bytes crc = le32(ogg_crc(page));
    page.replace(22, 4, crc);
    return page;
}

// A page of whole packets.
Bytes page(int flags, uint64_t granule, uint32_t serial, const std::vector<Bytes>& packets) {
    std::vector<int> lacing;
    Bytes body;
    for (const Bytes& p : packets) {
        for (size_t n = p.size(); ; n -= 255) {
            lacing.push_back(n >= 255 ? 255 : int(n));
            if (n < 255) break;
        }
        body += p;
    }
    return raw_page(flags, granule, serial, lacing, body);
}

Bytes vorbis_id(int channels, uint32_t rate, int32_t nominal) {
    return "\x01vorbis" + le32(0) + char(channels) + le32(rate) + le32(0) + le32(uint32_t(nominal)) +
           le32(0) + bytes({0xB8, 0x01});
}

Bytes comments(const std::vector<std::string>& fields) {
    Bytes out = le32(6) + "vendor" + le32(uint32_t(fields.size()));
    for (const std::string& f : fields) out += le32(uint32_t(f.size())) + f;
    return out;
}

Bytes opus_head(int channels, int pre_skip) {
    return "OpusHead" + bytes({1, channels}) + le16(uint32_t(pre_skip)) + le32(44100) + le16(0) + char(0);
}

Bytes theora_id(int width, int height, uint32_t fps_num, uint32_t fps_den, int shift) {
    Bytes h = "\x80theora" + bytes({3, 2, 1}) + be16(uint32_t((width + 15) / 16)) +
              be16(uint32_t((height + 15) / 16));
    h += be32(uint32_t(width)).substr(1) + be32(uint32_t(height)).substr(1) + bytes({0, 0});
    h += be32(fps_num) + be32(fps_den) + be32(1).substr(1) + be32(1).substr(1) + char(0) +
         be32(0).substr(1);
    h += be16(uint32_t(shift << 5));
    return h;
}

using Identified = IdentifiedBy<identify_ogg>;

TEST(Ogg, RecognisedByAFirstPageAtTheStart) {
    Bytes first = page(kBos, 0, 1, {vorbis_id(2, 44100, 128000)});
    const std::pair<Bytes, bool> cases[] = {
        {first, true},
        {page(0, 0, 1, {vorbis_id(2, 44100, 128000)}), false},  // not a first page
        {first.substr(0, first.size() - 1), false},              // cut inside the page
        {Bytes("OggS\x01", 5) + first.substr(5), false},         // another version
        {zeros(1) + first, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Identified(c.first).recognised, c.second);
}

// Vorbis with its comment packet over two pages, data pages, and at the end
// a stray capture pattern that the checksum tells from a page.
TEST(Ogg, VorbisHeadersCommentsAndPlayTime) {
    std::string long_text = "DESCRIPTION=" + std::string(600, 'x');
    Bytes packet = "\x03vorbis" + comments({"title=Crafted", "ARTIST=Zo\xC3\xAB", long_text}) + char(1);
    // Two full segments of the packet on one page, the rest on the next.
    ASSERT_GT(packet.size(), 510u);
    Bytes file = page(kBos, 0, 7, {vorbis_id(1, 22050, 64000)});
    file += raw_page(0, kNoGranule, 7, {255, 255}, packet.substr(0, 510));
    std::vector<int> rest;
    for (size_t n = packet.size() - 510; ; n -= 255) {
        rest.push_back(n >= 255 ? 255 : int(n));
        if (n < 255) break;
    }
    file += raw_page(1, 0, 7, rest, packet.substr(510));
    file += page(0, 22050, 7, {zeros(300)});
    file += page(kEos, 3 * 22050, 7, {zeros(300)});
    Bytes stray = page(0, 1000 * 22050, 7, {zeros(10)});
    stray[30] ^= 1;  // a damaged copy: its checksum no longer matches
    file += stray + zeros(20);

    Identified id(file);
    ASSERT_TRUE(id.recognised);
    const IdentResult& r = id.record;
    EXPECT_EQ(r.has_audio, 1);
    EXPECT_EQ(r.audio_codec_id, 0x674Fu);
    EXPECT_EQ(r.sample_rate, 22050);
    EXPECT_EQ(r.channels, 1);
    EXPECT_EQ(r.audio_byte_rate, 8000);
    EXPECT_DOUBLE_EQ(r.duration, 3.0);
    EXPECT_EQ(meta(r, "Title"), "Crafted");
    EXPECT_EQ(meta(r, "Author"), local_text("Zo\xC3\xAB"));
    EXPECT_EQ(meta(r, "Description"), std::string(600, 'x'));
}

// The play time is read from the end, past 64 KiB of the start, and per
// stream: the longest stream gives it. Opus leaves out its pre-skip;
// Theora's granule holds the key frame number above its shift.
TEST(Ogg, PlayTimeOfSeveralStreamsFromTheEnd) {
    Bytes file = page(kBos, 0, 1, {theora_id(320, 240, 30000, 1001, 6)});
    file += page(kBos, 0, 2, {opus_head(2, 312)});
    for (int i = 0; i < 300; ++i) file += page(0, kNoGranule, 1, {zeros(500)});
    // Key frame 100 and 20 frames after it: 120 frames.
    file += page(0, uint64_t(100) << 6 | 20, 1, {zeros(100)});
    file += page(kEos, 48000 * 2 + 312, 2, {zeros(100)});
    Identified id(file);
    const IdentResult& r = id.record;
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);
    EXPECT_NEAR(r.frame_rate, 29.97, 0.001);
    EXPECT_EQ(r.video_codec_id, make_fourcc('T', 'H', 'E', 'O'));
    EXPECT_EQ(r.audio_codec_id, make_fourcc('O', 'p', 'u', 's'));
    EXPECT_EQ(r.sample_rate, 48000);
    EXPECT_EQ(r.channels, 2);
    // Opus: 2 s; Theora: 120 frames at 29.97 fps, 4.004 s.
    EXPECT_NEAR(r.duration, 120 / (30000.0 / 1001), 1e-9);
}

// Hostile pages: a header that is too short for its codec, comment lengths
// that run past the packet, a damaged last page. Each is handled quietly.
TEST(Ogg, HostileHeaders) {
    const Bytes files[] = {
        page(kBos, 0, 1, {vorbis_id(2, 44100, 0).substr(0, 20)}),
        page(kBos, 0, 1, {vorbis_id(2, 44100, 0)}) +
            page(0, 0, 1, {"\x03vorbis" + le32(0xFFFFFFF0u) + "v"}),
        page(kBos, 0, 1, {theora_id(64, 48, 0, 0, 31)}) + page(0, ~uint64_t(0) - 1, 1, {zeros(4)}),
        page(kBos, 0, 1, {opus_head(1, 60000)}) + page(kEos, 10, 1, {zeros(4)}),
    };
    for (const Bytes& file : files) {
        Identified id(file);
        EXPECT_TRUE(id.recognised);
        EXPECT_EQ(id.record.meta_count, 0);
        EXPECT_EQ(id.record.data_rate >= 0, true);
        for (size_t cut = 1; cut < file.size(); cut += 3) Identified(file.substr(0, cut));
    }
    EXPECT_EQ(Identified(files[0]).record.has_audio, 0);
    EXPECT_EQ(Identified(files[3]).record.duration, 0.0);  // the pre-skip is longer than the stream
}

// Every stream a first page begins is a track, its serial number its id;
// a stream of an unknown codec is a data track. The commented stream takes
// its title and language from the comments, the record its chapters from
// CHAPTERxx and CHAPTERxxNAME.
TEST(Ogg, TracksAndChapterComments) {
    Bytes opus = opus_head(6, 312);
    opus[18] = 1;  // channel mapping family 1: the Vorbis order
    Bytes file = page(kBos, 0, 0x1234, {vorbis_id(6, 48000, 256000)}) + page(kBos, 0, 5, {opus}) +
                 page(kBos, 0, 9, {"fishead" + zeros(57)}) +
                 page(kBos, 0, 11, {theora_id(64, 48, 25, 1, 6)});
    Bytes packet = "\x03vorbis" +
                   comments({"TITLE=Film sound", "language=ger", "CHAPTER01=00:00:00.000", "CHAPTER01NAME=Anfang",
                             "CHAPTER02=00:01:30.250", "CHAPTER2x=00:00:09.000", "CHAPTER1234567=00:00:01.000",
                             "CHAPTER03=01:02:03.5", "CHAPTER02NAME=Mitte", "CHAPTER04=bad"}) +
                   char(1);
    file += page(0, 0, 0x1234, {packet}) + page(0, 0, 5, {"OpusTags" + comments({})});
    Identified id(file);
    ASSERT_TRUE(id.recognised);
    const IdentResult& r = id.record;
    ASSERT_EQ(r.track_count, 4);
    const TrackInfo& vorbis = r.tracks[0];
    EXPECT_EQ(vorbis.kind, kTrackAudio);
    EXPECT_EQ(vorbis.id, 0x1234);
    EXPECT_EQ(vorbis.codec_id, 0x674Fu);
    EXPECT_STREQ(vorbis.title, "Film sound");
    EXPECT_STREQ(vorbis.language, "ger");
    EXPECT_EQ(vorbis.default_flag, -1);
    EXPECT_EQ(vorbis.sample_rate, 48000);
    EXPECT_STREQ(channel_layout_name(vorbis.channel_mask), "5.1");
    EXPECT_STREQ(channel_layout_name(r.tracks[1].channel_mask), "5.1");
    EXPECT_EQ(r.tracks[1].sample_rate, 48000);
    EXPECT_EQ(r.tracks[2].kind, kTrackData);
    EXPECT_EQ(r.tracks[2].id, 9);
    const TrackInfo& theora = r.tracks[3];
    EXPECT_EQ(theora.kind, kTrackVideo);
    EXPECT_EQ(theora.width, 64);
    EXPECT_EQ(theora.height, 48);
    EXPECT_DOUBLE_EQ(theora.frame_rate, 25.0);
    EXPECT_EQ(theora.dar_num * 3, theora.dar_den * 4);

    ASSERT_EQ(r.chapter_count, 3);
    EXPECT_DOUBLE_EQ(r.chapters[0].start, 0);
    EXPECT_STREQ(r.chapters[0].title, "Anfang");
    EXPECT_DOUBLE_EQ(r.chapters[1].start, 90.25);
    EXPECT_STREQ(r.chapters[1].title, "Mitte");
    EXPECT_DOUBLE_EQ(r.chapters[2].start, 3723.5);
    EXPECT_STREQ(r.chapters[2].title, "");
    EXPECT_LT(r.chapters[2].end, 0);
}

// Thousands of streams and of chapter comments end quietly at the bounds.
TEST(Ogg, HostileStreamAndChapterCounts) {
    std::vector<std::string> fields;
    for (int i = 0; i < 3000; ++i) fields.push_back("CHAPTER" + std::to_string(i % 100) + "=0:0:1");
    Bytes packet = "\x03vorbis" + comments(fields) + char(1);
    Bytes first = page(kBos, 0, 1, {vorbis_id(2, 44100, 128000)});
    Bytes many = first;
    for (uint32_t serial = 2; serial < 1000; ++serial) many += page(kBos, 0, serial, {opus_head(2, 0)});
    const struct {
        Bytes file;
        int tracks;
        int chapters;
    } cases[] = {
        {first + page(0, 0, 1, {packet}), 1, kMaxChapters},
        {many + page(0, 0, 1, {packet}), 64, 0},  // the comment packet lies past the window
    };
    for (const auto& c : cases) {
        Identified id(c.file);
        ASSERT_TRUE(id.recognised);
        EXPECT_EQ(id.record.track_count, c.tracks);
        EXPECT_EQ(id.record.chapter_count, c.chapters);
        EXPECT_EQ(id.record.channels, 2);
    }
}

}  // namespace
