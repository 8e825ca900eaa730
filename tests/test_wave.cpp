// The WAVE identifier on crafted files: the three forms, the format and its
// extensible sub-format, durations, INFO texts and hostile chunk sizes.
#include <gtest/gtest.h>

#include <string>

#include "containers/wave.h"
#include "model/meta_text.h"
#include "tests/support.h"

namespace {

// RIFF chunks: a pad byte follows an odd-sized body.
Bytes chunk(const char* id, const Bytes& body) {
    Bytes out = Bytes(id, 4) + le32(uint32_t(body.size())) + body;
    if (body.size() % 2) out += '\0';
    return out;
}
Bytes sized_chunk(const char* id, uint32_t size, const Bytes& body) {
    return Bytes(id, 4) + le32(size) + body;
}
Bytes wave(const Bytes& chunks, const char* form = "RIFF") {
    return Bytes(form, 4) + le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}
Bytes fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t byte_rate, uint16_t bits = 16) {
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(byte_rate) + le16(2) + le16(bits));
}
// The extensible format with the given sub-format GUID.
Bytes fmt_extensible(const Bytes& guid) {
    return chunk("fmt ", le16(0xFFFE) + le16(6) + le32(48000) + le32(576000) + le16(12) + le16(16) +
                             le16(22) + le16(16) + le32(0x3F) + guid);
}
Bytes tag_guid(uint16_t tag) {
    return le16(tag) + bytes({0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
}

bool identify(const Bytes& file) { return identify_bytes(identify_wave, file); }

TEST(Wave, Forms) {
    const struct {
        Bytes file;
        const char* name;  // null: not recognised
    } cases[] = {
        {wave(""), "Waveform Audio (WAVE)"},
        {wave("", "RF64"), "RF64 Waveform Audio (RF64)"},
        {wave("", "BW64"), "Broadcast Wave 64 (BW64)"},
        {"RIFF" + le32(4) + "AVI ", nullptr},
        {"RIFX" + le32(4) + "WAVE", nullptr},
        {wave("").substr(0, 11), nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(identify(c.file), c.name != nullptr);
        if (c.name) {
            EXPECT_STREQ(ident_result.format.name, c.name);
        }
    }
    // Without a format chunk nothing but the format is reported.
    ASSERT_TRUE(identify(wave(chunk("data", zeros(100)))));
    EXPECT_EQ(ident_result.has_audio, 0);
    EXPECT_EQ(ident_result.duration, 0);
}

TEST(Wave, FormatDurationAndTexts) {
    // An odd-sized chunk and its pad byte before the format; INFO texts with
    // an odd-sized one among them, after the data.
    Bytes info =
        chunk("LIST", "INFO" + chunk("INAM", Bytes("Title\0", 6)) + chunk("ISFT", "odd") +
                          chunk("IART", "Caf\xE9") + chunk("ICOP", "(c)") + chunk("ICMT", "\xE2\x98\x95"));
    Bytes file = wave(chunk("junk", "abc") + fmt(1, 2, 8000, 32000) + chunk("data", zeros(16000)) + info);
    ASSERT_TRUE(identify(file));
    EXPECT_EQ(ident_result.has_audio, 1);
    EXPECT_EQ(ident_result.audio_codec_id, 0x0001u);
    EXPECT_EQ(ident_result.channels, 2);
    EXPECT_EQ(ident_result.sample_rate, 8000);
    EXPECT_EQ(ident_result.audio_byte_rate, 32000);
    EXPECT_DOUBLE_EQ(ident_result.duration, 0.5);
    EXPECT_EQ(ident_result.data_rate, int32_t(file.size() * 2));
    EXPECT_EQ(meta(kMetaTitle), "Title");
    EXPECT_EQ(meta(kMetaAuthor), local_text("Caf\xC3\xA9"));  // not UTF-8: ISO-8859-1
    EXPECT_EQ(meta(kMetaCopyright), "(c)");
    EXPECT_EQ(meta(kMetaDescription), local_text("\xE2\x98\x95"));
}

TEST(Wave, DurationsAndCodecs) {
    const struct {
        const char* what;
        Bytes chunks;
        uint32_t codec;
        double duration;
    } cases[] = {
        // Compressed data counts its samples in "fact"; plain samples do not.
        {"fact of a compressed format",
         fmt(0x0011, 1, 8000, 4055) + chunk("fact", le32(4000)) + chunk("data", zeros(2000)), 0x0011, 0.5},
        {"fact of plain samples is not used",
         fmt(1, 1, 8000, 16000) + chunk("fact", le32(1)) + chunk("data", zeros(8000)), 0x0001, 0.5},
        {"compressed without fact", fmt(0x0055, 1, 8000, 1000) + chunk("data", zeros(500)), 0x0055, 0.5},
        // A data size past the end of the file counts what is there.
        {"data cut short", fmt(1, 1, 8000, 16000) + sized_chunk("data", 0xFFFFFFFF, zeros(4000)), 0x0001,
         0.25},
        {"extensible: a registered tag", fmt_extensible(tag_guid(0x0003)) + chunk("data", zeros(576000)),
         0x0003, 1.0},
        {"extensible: AC-3",
         fmt_extensible(bytes({0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F,
                               0x6C, 0xBB, 0xEA})),
         0x2000, 0},
        {"extensible: E-AC-3",
         fmt_extensible(bytes({0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42, 0xA4, 0xD4, 0x05, 0xCD, 0x93,
                               0x84, 0x3B, 0xDD})),
         make_fourcc('e', 'c', '-', '3'), 0},
        {"extensible: an unknown GUID", fmt_extensible(Bytes(16, 'g')), 0xFFFE, 0},
        {"a short format chunk ends the walk", chunk("fmt ", zeros(14)) + fmt(1, 1, 8000, 16000), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(identify(wave(c.chunks)));
        EXPECT_EQ(ident_result.audio_codec_id, c.codec);
        EXPECT_DOUBLE_EQ(ident_result.duration, c.duration);
    }
}

// RF64 and BW64 hold the sizes of a big file in "ds64"; the 32-bit fields
// say 0xFFFFFFFF.
TEST(Wave, Ds64Sizes) {
    Bytes ds64 = chunk("ds64", le64(0) + le64(12000) + le64(0) + le32(0));
    for (const char* form : {"RF64", "BW64"}) {
        ASSERT_TRUE(
            identify(wave(ds64 + fmt(1, 1, 8000, 16000) + sized_chunk("data", 0xFFFFFFFF, zeros(12000)) +
                              chunk("LIST", "INFO" + chunk("INAM", "after")),
                          form)));
        EXPECT_DOUBLE_EQ(ident_result.duration, 0.75) << form;
        EXPECT_EQ(meta(kMetaTitle), "after") << form;
    }
    // A RIFF file's "ds64" means nothing.
    ASSERT_TRUE(identify(wave(ds64 + fmt(1, 1, 8000, 16000) + chunk("data", zeros(8000)))));
    EXPECT_DOUBLE_EQ(ident_result.duration, 0.5);
}

TEST(Wave, HostileSizes) {
    Bytes many;
    for (int i = 0; i < 1000; ++i) many += chunk("junk", "");
    const struct {
        const char* what;
        Bytes file;
        bool has_audio;
        const char* title;
    } cases[] = {
        // A text is cut at the end of what could be read.
        {"sizes far past the end",
         wave(sized_chunk("LIST", 0xFFFFFFF0, "INFO" + sized_chunk("INAM", 0xFFFFFFF0, "x"))), false, "x"},
        {"more chunks than are examined", wave(many + fmt(1, 1, 8000, 16000)), false, ""},
        {"a byte rate of 0", wave(fmt(1, 1, 8000, 0) + chunk("data", zeros(10))), true, ""},
        {"rates beyond 31 bits",
         wave(chunk("fmt ", le16(1) + le16(1) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(0)) +
              chunk("fact", le32(0xFFFFFFFF)) + chunk("data", zeros(10))),
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(identify(c.file));
        EXPECT_EQ(ident_result.has_audio, c.has_audio);
        EXPECT_EQ(ident_result.duration, 0);
        EXPECT_EQ(ident_result.data_rate, 0);
        EXPECT_EQ(meta(kMetaTitle), c.title);
    }
}

}  // namespace
