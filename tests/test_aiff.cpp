// The AIFF identifier on crafted files: the 80-bit sample rate, the common
// chunk of AIFF and AIFF-C, text chunks and the sound data's size.
#include <gtest/gtest.h>

#include <string>

#include "containers/aiff.h"
#include "model/meta_text.h"
#include "tests/support.h"

namespace {

// A chunk is its 4-byte id, a big-endian body size and the body, with one zero byte after an
// odd-sized body. The size counts the body only, so "Odd" has size 3 but takes 12 bytes.
Bytes chunk(const char* id, const Bytes& body) {
    Bytes out = Bytes(id, 4) + be32(uint32_t(body.size())) + body;
    if (body.size() % 2) out += '\0';
    return out;
}
Bytes form(const char* type, const Bytes& chunks) {
    // The FORM size covers the 4-byte form type plus the chunks.
    return "FORM" + be32(uint32_t(4 + chunks.size())) + type + chunks;
}
// An 80-bit extended number: sign and exponent, then the mantissa.
Bytes extended(uint16_t sign_exponent, uint64_t mantissa) { return be16(sign_exponent) + be64(mantissa); }
// Exponent 0x400E less the bias 0x3FFF is 15, and the mantissa's top 16 bits are 0xAC44, which is
// 44100. The value is 0xAC44 × 2^48 / 2^63 × 2^15 = 44100.
Bytes rate_44100() { return extended(0x400E, 0xAC44000000000000ull); }
Bytes comm(uint16_t channels, uint32_t frames, uint16_t bits, const Bytes& rate,
           const Bytes& compression = "") {
    // The common chunk's fields in order: channels, frame count, bits per sample and rate, then
    // for AIFF-C the compression type.
    return chunk("COMM", be16(channels) + be32(frames) + be16(bits) + rate + compression);
}

// Fills the global ident_result, which the tests then read.
bool identify(const Bytes& file) { return identify_bytes(identify_aiff, file); }

// The expected rates round to the nearest integer with halves going up. They are 0 for 0.25, tiny,
// huge, infinite, negative or too large values. An unnormalised mantissa is read as it is: 0x403E
// has exponent 63, so the mantissa 44100 stands for 44100 itself.
TEST(Aiff, ExtendedSampleRates) {
    const struct {
        const char* what;
        Bytes value;
        int32_t rate;
    } cases[] = {
        {"44100", rate_44100(), 44100},
        {"8000", extended(0x400B, 0xFA00000000000000ull), 8000},
        {"48000", extended(0x400E, 0xBB80000000000000ull), 48000},
        {"22050.5 rounds up", extended(0x400D, 0xAC45000000000000ull), 22051},
        {"1.5 rounds up", extended(0x3FFF, 0xC000000000000000ull), 2},
        {"0.25 rounds to 0", extended(0x3FFD, 0x8000000000000000ull), 0},
        {"2^31 is out of range", extended(0x401E, 0x8000000000000000ull), 0},
        {"2^31 - 1 is the largest", extended(0x401D, 0xFFFFFFFE00000000ull), 0x7FFFFFFF},
        {"a huge exponent", extended(0x7FFE, 0x8000000000000000ull), 0},
        {"infinity", extended(0x7FFF, 0x8000000000000000ull), 0},
        {"a tiny exponent", extended(0x0001, 0x8000000000000000ull), 0},
        {"zero", extended(0, 0), 0},
        {"negative", extended(0xC00E, 0xAC44000000000000ull), 0},
        {"an unnormalised mantissa", extended(0x403E, 44100), 44100},
    };
    // Each case passes the 10 bytes of its value.
    for (const auto& c : cases)
        EXPECT_EQ(extended_to_rate(reinterpret_cast<const unsigned char*>(c.value.data())), c.rate) << c.what;
}

TEST(Aiff, CommonChunkTextsAndSound) {
    // Texts before and after the sound data; an odd-sized text is padded.
    Bytes file = form("AIFF", chunk("NAME", "Odd") + comm(2, 22050, 16, rate_44100()) +
                                  chunk("SSND", zeros(8) + zeros(88200)) + chunk("AUTH", "\xD0\xAF") +
                                  chunk("(c) ", "Caf\xE9") + chunk("ANNO", "note"));
    // NAME lies before COMM, and AUTH, (c) and ANNO after SSND, so texts are found wherever they
    // lie. SSND holds 8 leading bytes and 88200 bytes of sound: 22050 frames of 2 channels by 2
    // bytes.
    ASSERT_TRUE(identify(file));
    EXPECT_STREQ(ident_result.format.name, "Audio Interchange File Format (AIFF)");
    EXPECT_EQ(ident_result.has_audio, 1);
    EXPECT_EQ(ident_result.audio_codec_id, make_fourcc('N', 'O', 'N', 'E'));
    EXPECT_EQ(ident_result.channels, 2);
    EXPECT_EQ(ident_result.sample_rate, 44100);
    // 44100 frames a second times 2 channels times 2 bytes.
    EXPECT_EQ(ident_result.audio_byte_rate, 176400);
    // 22050 frames at 44100 a second.
    EXPECT_DOUBLE_EQ(ident_result.duration, 0.5);
    // The whole file's size over the 0.5 s duration.
    EXPECT_EQ(ident_result.data_rate, int32_t(file.size() * 2));
    EXPECT_EQ(meta(kMetaTitle), "Odd");
    // The texts are compared through local_text, in the code page the report shows them in.
    EXPECT_EQ(meta(kMetaAuthor), local_text("\xD0\xAF"));
    EXPECT_EQ(meta(kMetaCopyright), local_text("Caf\xC3\xA9"));
    EXPECT_EQ(meta(kMetaDescription), "note");
}

TEST(Aiff, CompressedForms) {
    const struct {
        const char* what;
        Bytes file;
        uint32_t codec;
        int32_t byte_rate;
    } cases[] = {
        // Plain samples in either byte order: the rate from the parameters.
        {"sowt",
         form("AIFC", comm(1, 44100, 16, rate_44100(), "sowt" + Bytes(1, '\0')) + chunk("SSND", zeros(8))),
         make_fourcc('s', 'o', 'w', 't'), 88200},
        // Compressed: the sound data over the play time.
        {"ulaw",
         form("AIFC", comm(1, 44100, 16, rate_44100(), "ulaw" + Bytes(1, '\0')) +
                          chunk("SSND", zeros(8) + zeros(44100))),
         make_fourcc('u', 'l', 'a', 'w'), 44100},
        // A common chunk too short for the compression type ends the walk.
        {"short common chunk", form("AIFC", comm(1, 44100, 16, rate_44100())), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(identify(c.file));
        EXPECT_STREQ(ident_result.format.short_name, "AIFF-C");
        EXPECT_EQ(ident_result.audio_codec_id, c.codec);
        // For sowt: 44100 × 1 channel × 2 bytes = 88200. For ulaw: 44100 sound bytes after the 8
        // leading ones, over one second of 44100 frames, gives 44100. The short chunk still counts
        // as AIFF-C, but with codec and rate 0.
        EXPECT_EQ(ident_result.audio_byte_rate, c.byte_rate);
    }
    // An unknown form type is refused.
    EXPECT_FALSE(identify(form("AIFX", comm(1, 1, 16, rate_44100()))));
    // A FORM header whose size leaves room only for the form type, with no type bytes after it, is
    // refused.
    EXPECT_FALSE(identify("FORM" + be32(4)));
}

}  // namespace
