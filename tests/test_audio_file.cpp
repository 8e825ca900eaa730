// The audio elementary file identifier (MP3/MP2, ADTS, AC-3) and the ID3
// tag reader, on crafted files: strict recognition, durations from the frame
// count or the size, and tags of every version.
#include <gtest/gtest.h>

#include <string>

#include "front/driver.h"
#include "model/meta_text.h"
#include "mpeg/audio_file.h"
#include "mpeg/id3.h"
#include "tests/support.h"

namespace {

// MPEG-1 layer III, 128 kbit/s, 48 kHz, mono: 384 bytes a frame.
const Bytes kMp3Header = bytes({0xFF, 0xFB, 0x94, 0xC4});
const size_t kMp3FrameLength = 384;
Bytes mp3_frame(const Bytes& body = "") {
    return kMp3Header + body + zeros(kMp3FrameLength - 4 - body.size());
}
Bytes mp3_frames(int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out += mp3_frame();
    return out;
}

// AAC LC in ADTS, 48 kHz, stereo, no CRC, one raw block.
Bytes adts_frame(uint32_t length) {
    Bytes out = bytes({0xFF, 0xF1, (1 << 6) | (3 << 2), int(2 << 6 | length >> 11), int((length >> 3) & 0xFF),
                       int((length & 7) << 5 | 0x1F), 0xFC});
    return out + zeros(length - 7);
}

// AC-3 at 48 kHz, 64 kbit/s (256 bytes a frame), stereo.
Bytes ac3_frame() { return bytes({0x0B, 0x77, 0, 0, 0x08, 0x08 << 3, 0x40, 0}) + zeros(248); }

// An ID3v2 tag of the version with the given frames and flags.
Bytes syncsafe(uint32_t v) {
    return bytes({int(v >> 21 & 0x7F), int(v >> 14 & 0x7F), int(v >> 7 & 0x7F), int(v & 0x7F)});
}
Bytes id3v2(int version, const Bytes& frames, int flags = 0) {
    return "ID3" + bytes({version, 0, flags}) + syncsafe(uint32_t(frames.size())) + frames;
}
Bytes frame23(const char* id, const Bytes& body, int format_flags = 0) {
    return Bytes(id, 4) + be32(uint32_t(body.size())) + bytes({0, format_flags}) + body;
}
Bytes frame24(const char* id, const Bytes& body, int format_flags = 0) {
    return Bytes(id, 4) + syncsafe(uint32_t(body.size())) + bytes({0, format_flags}) + body;
}
Bytes frame22(const char* id, const Bytes& body) {
    return Bytes(id, 3) + bytes({0, int(body.size() >> 8), int(body.size() & 0xFF)}) + body;
}
Bytes latin1(const char* text) { return bytes({0}) + text; }

Bytes id3v1(const char* title, const char* artist, const char* comment) {
    auto field = [](const char* text, size_t width) {
        Bytes f(text);
        return f + zeros(width - f.size());
    };
    return "TAG" + field(title, 30) + field(artist, 30) + zeros(30) + zeros(4) + field(comment, 28) +
           bytes({0, 7, 12});
}

bool identify(const Bytes& file) { return identify_bytes(identify_audio_file, file); }

TEST(AudioFile, RecognitionIsStrict) {
    Bytes second_rate = bytes({0xFF, 0xFB, 0x98, 0xC4}) + zeros(kMp3FrameLength - 4);  // 32 kHz
    const struct {
        const char* what;
        Bytes file;
        bool recognised;
    } cases[] = {
        {"a stray 0xFF", bytes({0xFF}) + zeros(2000), false},
        {"a sync word and garbage", kMp3Header + Bytes(2000, 'x'), false},
        {"one frame alone", mp3_frame(), false},
        {"the second header one byte off", mp3_frame() + "x" + mp3_frames(2), false},
        {"a second header of another stream", mp3_frame() + second_rate, false},
        {"frames behind leading bytes", "x" + mp3_frames(3), false},
        {"two frames", mp3_frames(2), true},
        {"two ADTS frames", adts_frame(300) + adts_frame(280), true},
        {"an ADTS frame alone", adts_frame(300) + zeros(300), false},
        {"two AC-3 frames", ac3_frame() + ac3_frame(), true},
        {"an ID3v2 tag alone", id3v2(3, frame23("TIT2", latin1("only a tag"))), true},
        {"an ID3v2 tag larger than the file",
         "ID3" + bytes({3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}) + mp3_frames(2), true},
        {"an ID3v2 tag, padding, frames", id3v2(4, zeros(64)) + zeros(100) + mp3_frames(2), true},
        {"a malformed ID3v2 header", "ID3" + bytes({3, 0, 0, 0x80, 0, 0, 0}) + mp3_frames(2), false},
    };
    for (const auto& c : cases) EXPECT_EQ(identify(c.file), c.recognised) << c.what;
}

TEST(AudioFile, DurationAndRates) {
    // A Xing header of a mono MPEG-1 frame stands after 17 bytes of side
    // information; VBRI 32 bytes after the header.
    Bytes xing = zeros(17) + "Xing" + be32(3) + be32(100) + be32(48000);
    Bytes info = zeros(17) + "Info" + be32(1) + be32(50);
    Bytes slow = bytes({0xFF, 0xFB, 0x54, 0xC4}) + zeros(188);  // 64 kbit/s
    Bytes vbri = zeros(32) + "VBRI" + be16(1) + be16(0) + be16(75) + be32(96000) + be32(200);
    const struct {
        const char* what;
        Bytes file;
        const char* format;
        double duration;
        int32_t byte_rate;
    } cases[] = {
        // 10 frames of 384 bytes at 16000 bytes/s; the ID3 tags are no audio.
        {"constant rate", mp3_frames(10), "MPEG Audio Layer III (MP3)", 3840 / 16000.0, 16000},
        {"constant rate, tags",
         id3v2(3, frame23("TIT2", latin1("t"))) + mp3_frames(10) + id3v1("a", "b", "c"),
         "MPEG Audio Layer III (MP3)", 3840 / 16000.0, 16000},
        {"Xing: frames and bytes", mp3_frame(xing) + mp3_frames(3), "MPEG Audio Layer III (MP3)", 2.4, 20000},
        {"Info: a constant rate", mp3_frame(info) + mp3_frames(3), "MPEG Audio Layer III (MP3)", 1.2, 16000},
        {"VBRI", mp3_frame(vbri) + mp3_frames(3), "MPEG Audio Layer III (MP3)", 4.8, 20000},
        // Without a header, a rate that varies is averaged over the frames
        // read: 128 and 64 kbit/s frames, 288 bytes a frame of 24 ms.
        {"variable rate without a header", mp3_frame() + slow + mp3_frame() + slow,
         "MPEG Audio Layer III (MP3)", 1152 / 12000.0, 12000},
        {"layer II",
         Bytes(bytes({0xFF, 0xFD, 0x84, 0xC4}) + zeros(380)) + bytes({0xFF, 0xFD, 0x84, 0xC4}) + zeros(380),
         "MPEG Audio Layer II (MP2)", 768 / 16000.0, 16000},
        // ADTS: the average frame length of the frames read gives the rate.
        {"ADTS", adts_frame(300) + adts_frame(200), "Advanced Audio Coding, ADTS (AAC)", 2 * 1024 / 48000.0,
         250 * 48000 / 1024},
        {"AC-3", ac3_frame() + ac3_frame() + ac3_frame(), "Dolby Digital (AC-3)", 768 / 8000.0, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(identify(c.file));
        EXPECT_STREQ(ident_result.format.name, c.format);
        EXPECT_NEAR(ident_result.duration, c.duration, 1e-9);
        EXPECT_EQ(ident_result.audio_byte_rate, c.byte_rate);
        EXPECT_EQ(ident_result.has_audio, 1);
        EXPECT_EQ(ident_result.has_audio_codec_id, 1);
    }
    ASSERT_TRUE(identify(mp3_frames(2)));
    EXPECT_EQ(ident_result.sample_rate, 48000);
    EXPECT_EQ(ident_result.channels, 1);
    EXPECT_EQ(ident_result.audio_codec_id, 0x0055u);
    ASSERT_TRUE(identify(adts_frame(300) + adts_frame(200)));
    EXPECT_EQ(ident_result.channels, 2);
    EXPECT_EQ(ident_result.audio_codec_id, 0x00FFu);
    ASSERT_TRUE(identify(ac3_frame() + ac3_frame()));
    EXPECT_EQ(ident_result.audio_codec_id, 0x2000u);
    EXPECT_EQ(ident_result.channels, 2);
}

// The chain: MPEG streams known by their first bytes still reach the MPEG
// identifier, and a stray sync byte stays unknown.
TEST(AudioFile, ChainKeepsMpegStreamsAndUnknownFiles) {
    TempFile stray(bytes({0xFF, 0xFB}) + zeros(3000));
    EXPECT_NE(run_driver({stray.path()}).output.find("File Format:  unknown"), std::string::npos);
    std::string mpeg = run_driver({test_data("audio_only.mpg")}).output;
    EXPECT_EQ(mpeg.find("MP3"), std::string::npos);
    EXPECT_NE(mpeg.find("File Format:  MPEG"), std::string::npos);
}

TEST(Id3, TagSizes) {
    const struct {
        Bytes header;
        int64_t size;
    } cases[] = {
        {"ID3" + bytes({3, 0, 0}) + syncsafe(1000), 1010},
        {"ID3" + bytes({4, 0, 0x10}) + syncsafe(1000), 1020},  // footer
        {"ID3" + bytes({3, 0, 0x10}) + syncsafe(1000), 0},     // no such flag in 2.3
        {"ID3" + bytes({5, 0, 0}) + syncsafe(1000), 0},
        {"ID3" + bytes({3, 0, 0}) + bytes({0, 0, 0x80, 0}), 0},
        {"ID3" + bytes({2, 0, 0}) + syncsafe(0x0FFFFFFF), 10 + 0x0FFFFFFF},
        {"ID3" + bytes({3, 0, 0}), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(id3v2_tag_size(reinterpret_cast<const unsigned char*>(c.header.data()), c.header.size()),
                  c.size);
    }
}

TEST(Id3, FramesOfEveryVersion) {
    const Bytes utf16_title = bytes({1, 0xFF, 0xFE, 0x1F, 0x04, 0x40, 0x04, 0, 0});  // "Пр"
    const struct {
        const char* what;
        Bytes tag;
        const char* title;
        const char* author;
        const char* description;
    } cases[] = {
        {"2.2 frames",
         id3v2(2, frame22("TT2", latin1("Caf\xE9")) + frame22("TP1", latin1("me")) +
                      frame22("COM", latin1("eng") + Bytes(1, '\0') + "note")),
         "Caf\xC3\xA9", "me", "note"},
        {"2.3, UTF-16 with a mark", id3v2(3, frame23("TIT2", utf16_title)), "\xD0\x9F\xD1\x80", "", ""},
        {"2.4, UTF-8 and UTF-16BE",
         id3v2(4, frame24("TIT2", bytes({3}) + "\xE2\x98\x95") +
                      frame24("TPE1", bytes({2, 0x00, 'h', 0x04, 0x30}))),
         "\xE2\x98\x95", "h\xD0\xB0", ""},
        // Unsynchronisation: the 0x00 after each 0xFF is not part of the text.
        // A whole tag so coded counts its frame sizes after decoding.
        {"2.3 tag unsynchronised", id3v2(3, "TIT2" + be32(4) + bytes({0, 0, 0, 'a', 0xFF, 0x00, 'b'}), 0x80),
         "a\xC3\xBF"
         "b",
         "", ""},
        {"2.4 frame unsynchronised, with a data length",
         id3v2(4, frame24("TIT2", be32(4) + bytes({0, 'a', 0xFF, 0x00, 'b'}), 0x03)),
         "a\xC3\xBF"
         "b",
         "", ""},
        {"compressed and encrypted frames are passed",
         id3v2(3, frame23("TIT2", latin1("zipped"), 0x80) + frame23("TPE1", latin1("locked"), 0x40) +
                      frame23("TIT2", latin1("plain"))),
         "plain", "", ""},
        {"a described comment is a program's note; a user text named comment is the comment",
         id3v2(3, frame23("COMM", latin1("eng") + "iTunNORM" + Bytes(1, '\0') + "x") +
                      frame23("TXXX", latin1("comment") + Bytes(1, '\0') + "the comment")),
         "", "", "the comment"},
        {"an extended header (2.3) is passed",
         id3v2(3, be32(6) + zeros(6) + frame23("TIT2", latin1("after")), 0x40), "after", "", ""},
        {"a frame running past the tag ends the walk",
         id3v2(3,
               frame23("TPE1", latin1("first")) + Bytes("TIT2") + be32(5000) + bytes({0, 0}) + latin1("x")),
         "", "first", ""},
        {"padding ends the walk",
         id3v2(3, frame23("TIT2", latin1("t")) + zeros(20) + frame23("TPE1", latin1("no"))), "t", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_ident_result(&ident_result);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(c.tag.data());
        read_id3v2_frames(p, p + kId3v2HeaderBytes, c.tag.size() - kId3v2HeaderBytes, &ident_result);
        EXPECT_EQ(meta(kMetaTitle), local_text(c.title));
        EXPECT_EQ(meta(kMetaAuthor), local_text(c.author));
        EXPECT_EQ(meta(kMetaDescription), local_text(c.description));
    }
}

// A large picture before the texts is passed by seeking; tags in a row are
// all passed, and the ID3v1 tag fills what the ID3v2 tag lacks.
TEST(Id3, FileTags) {
    Bytes picture = frame23("APIC", zeros(300000));
    Bytes file = id3v2(3, picture + frame23("TIT2", latin1("after the picture"))) +
                 id3v2(4, frame24("TCOP", latin1("second tag"))) + mp3_frames(3) +
                 id3v1("v1 title", "v1 artist", "v1 comment");
    ASSERT_TRUE(identify(file));
    EXPECT_STREQ(ident_result.format.name, "MPEG Audio Layer III (MP3)");
    EXPECT_EQ(meta(kMetaTitle), "after the picture");
    EXPECT_EQ(meta(kMetaCopyright), "second tag");
    EXPECT_EQ(meta(kMetaAuthor), "v1 artist");
    EXPECT_EQ(meta(kMetaDescription), "v1 comment");
    EXPECT_NEAR(ident_result.duration, 3 * 384 / 16000.0, 1e-9);
}

}  // namespace
