// The FLAC identifier on crafted files: STREAMINFO, Vorbis comments, an
// ID3v2 tag in front, and the walk over metadata blocks.
#include <gtest/gtest.h>

#include <string>

#include "containers/flac.h"
#include "model/meta_text.h"
#include "tests/support.h"

namespace {

// The header byte holds the last-block flag in bit 7 and the type below it, followed by the body
// length in three big-endian bytes. For example, a 200000-byte body gives the length bytes 0x03,
// 0x0D, 0x40.
Bytes block(int type, const Bytes& body, bool last = false) {
    uint32_t size = uint32_t(body.size());
    return bytes({(last ? 0x80 : 0) | type, int(size >> 16), int(size >> 8 & 0xFF), int(size & 0xFF)}) + body;
}
// STREAMINFO: block and frame sizes, then 20 bits of rate, 3 of channels - 1,
// 5 of bits - 1 and 36 of total samples, then the MD5 signature.
Bytes stream_info(uint32_t rate, uint32_t channels, uint64_t samples) {
    // Bits per sample are fixed at 16 (stored as 15). With stream_info(44100, 2, 441000) the play
    // time is 441000 / 44100 = 10 s.
    uint64_t packed = uint64_t(rate) << 44 | uint64_t(channels - 1) << 41 | uint64_t(15) << 36 | samples;
    return block(0, be16(4096) + be16(4096) + zeros(6) + be64(packed) + zeros(16));
}
// Vorbis comment lengths are little-endian, unlike the block header. The body is the vendor
// string, the field count, then each NAME=value field prefixed by its own length.
Bytes comments(std::initializer_list<const char*> fields) {
    Bytes body = le32(6) + "vendor" + le32(uint32_t(fields.size()));
    for (const char* f : fields) body += le32(uint32_t(Bytes(f).size())) + f;
    return body;
}

// Runs identify_flac on the bytes. The result is read from the global ident_result, and text
// fields through meta().
bool identify(const Bytes& file) { return identify_bytes(identify_flac, file); }

// The seek past the 200000-byte picture block must land exactly on the comments block. The first
// title wins over the later TITLE=second, field names match whatever their case, and Comment fills
// the description.
TEST(Flac, StreamInfoAndComments) {
    // A picture block before the comments is passed by seeking.
    Bytes file = "fLaC" + stream_info(44100, 2, 441000) + block(6, zeros(200000)) +
                 block(4, comments({"title=Tytuł", "ARTIST=Artysta", "Comment=uwaga", "TITLE=second"})) +
                 block(1, zeros(10), true) + zeros(1000);
    ASSERT_TRUE(identify(file));
    EXPECT_STREQ(ident_result.format.name, "Free Lossless Audio Codec (FLAC)");
    EXPECT_EQ(ident_result.audio_codec_id, make_fourcc('f', 'L', 'a', 'C'));
    EXPECT_EQ(ident_result.sample_rate, 44100);
    EXPECT_EQ(ident_result.channels, 2);
    EXPECT_DOUBLE_EQ(ident_result.duration, 10.0);
    // The data rate is the whole file size over the 10 s play time; the audio byte rate is left at
    // 0.
    EXPECT_EQ(ident_result.data_rate, int32_t(file.size() / 10));
    EXPECT_EQ(ident_result.audio_byte_rate, 0);
    EXPECT_EQ(meta(kMetaTitle), local_text("Tytuł"));
    EXPECT_EQ(meta(kMetaAuthor), "Artysta");
    EXPECT_EQ(meta(kMetaDescription), "uwaga");
}

TEST(Flac, SignatureAndWalk) {
    // A minimal ID3v2.3 tag whose size of 20 covers one TIT2 frame (10 header bytes plus the body
    // 0, "tag") and 6 bytes of padding.
    Bytes id3 =
        "ID3" + bytes({3, 0, 0, 0, 0, 0, 20}) + "TIT2" + be32(4) + bytes({0, 0, 0}) + "tag" + zeros(6);
    // Each streaminfo here is 8000 Hz mono with 4000 samples, so 0.5 s. The rows with duration 0
    // are still recognised: the walk ended at a last-block flag, the invalid type 127, or a size
    // past the end before STREAMINFO was reached.
    const struct {
        const char* what;
        Bytes file;
        bool recognised;
        double duration;
        const char* title;
    } cases[] = {
        {"behind an ID3v2 tag, whose title fills in", id3 + "fLaC" + stream_info(8000, 1, 4000), true, 0.5,
         "tag"},
        {"the comments come before the tag's",
         id3 + "fLaC" + stream_info(8000, 1, 4000) + block(4, comments({"TITLE=own"}), true), true, 0.5,
         "own"},
        {"no signature", "fLaX" + stream_info(8000, 1, 4000), false, 0, ""},
        {"an ID3v2 tag before other data", id3 + "RIFF", false, 0, ""},
        {"unknown total samples", "fLaC" + stream_info(8000, 1, 0), true, 0, ""},
        {"a block after the last one is not read",
         "fLaC" + block(1, zeros(4), true) + stream_info(8000, 1, 4000), true, 0, ""},
        {"the invalid block type ends the walk", "fLaC" + block(127, "") + stream_info(8000, 1, 4000), true,
         0, ""},
        {"a block size past the end", "fLaC" + bytes({1, 0xFF, 0xFF, 0xFF}) + stream_info(8000, 1, 4000),
         true, 0, ""},
        {"a comment count past the block",
         "fLaC" + block(4, le32(0) + le32(0xFFFFFFFF) + le32(7) + "TITLE=t"), true, 0, "t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(identify(c.file), c.recognised);
        // A refused file has no duration or title to compare.
        if (!c.recognised) continue;
        EXPECT_DOUBLE_EQ(ident_result.duration, c.duration);
        // In the last row, the comment count of 0xFFFFFFFF runs past the block, yet the one field
        // present is still read.
        EXPECT_EQ(meta(kMetaTitle), c.title);
    }
}

}  // namespace
