// Frame headers of the audio elementary streams and the bit reader under them.
#include <gtest/gtest.h>

#include "model/bit_reader.h"
#include "mpeg/audio_frames.h"
#include "support.h"

namespace {

// One row per header: the bytes, plus the kind and values the parser that accepts them must
// report. The ADTS and LOAS rows expect a bit rate of 0.
struct FrameCase {
    const char* what;
    Bytes header;
    AudioFrameKind kind;
    int32_t sample_rate;
    int32_t bit_rate;
    int32_t channels;
    uint32_t frame_length;
    uint32_t samples;
};

// Offers the bytes to each parser in turn and stops at the first one that accepts them. Only that
// parser fills f. A header passes if any parser claims it, so the tests compare kind to confirm
// which parser did.
bool parse_any(const Bytes& b, AudioFrame* f) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data());
    return parse_mpeg_audio_frame(p, b.size(), f) || parse_adts_frame(p, b.size(), f) ||
           parse_loas_frame(p, b.size(), f) ||
           parse_ac3_frame(p, b.size(), f) || parse_dts_frame(p, b.size(), f);
}

// Each row's expected values are compared against the parsed frame; the row's text is added to any
// failure message.
TEST(AudioFrames, HeadersGiveTheirParameters) {
    const FrameCase cases[] = {
        {"MPEG-1 layer III 128k 44.1k stereo", bytes({0xFF, 0xFB, 0x90, 0x00}), kFrameMpegAudio, 44100,
         128000, 2, 417, 1152},
        {"padded frame is a byte longer", bytes({0xFF, 0xFB, 0x92, 0x00}), kFrameMpegAudio, 44100, 128000,
         2, 418, 1152},
        {"MPEG-1 layer II 192k 48k", bytes({0xFF, 0xFD, 0xA4, 0x00}), kFrameMpegAudio, 48000, 192000, 2,
         576, 1152},
        {"MPEG-1 layer I 384k 32k", bytes({0xFF, 0xFF, 0xC8, 0x00}), kFrameMpegAudio, 32000, 384000, 2,
         576, 384},
        {"MPEG-2 layer III 64k 22.05k mono", bytes({0xFF, 0xF3, 0x80, 0xC0}), kFrameMpegAudio, 22050,
         64000, 1, 208, 576},
        {"MPEG-2.5 layer III 8k 11.025k", bytes({0xFF, 0xE3, 0x10, 0xC0}), kFrameMpegAudio, 11025, 8000, 1,
         52, 576},
        {"ADTS LC 44.1k stereo", bytes({0xFF, 0xF1, 0x50, 0x80, 0x40, 0x1F, 0xFC}), kFrameAdts, 44100, 0, 2,
         512, 1024},
        {"ADTS configuration 7 is eight channels", bytes({0xFF, 0xF1, 0x4D, 0xC0, 0x40, 0x1F, 0xFC}),
         kFrameAdts, 48000, 0, 8, 512, 1024},
        // As a writer put it in a transport stream: version 0, AAC LC.
        {"LOAS with its configuration, 44.1k mono", bytes({0x56, 0xE0, 0x83, 0x20, 0x00, 0x12, 0x08, 0x1F}),
         kFrameLoas, 44100, 0, 1, 134, 1024},
        {"LOAS version 1, 48k stereo", bytes({0x56, 0xE0, 0x10, 0x40, 0x04, 0x00, 0x00, 0x10, 0x8C, 0x80}),
         kFrameLoas, 48000, 0, 2, 19, 1024},
        {"AC-3 384k 48k 5.1", bytes({0x0B, 0x77, 0, 0, 0x1C, 0x40, 0xE1, 0}), kFrameAc3, 48000, 384000, 6,
         1536, 1536},
        {"AC-3 44.1k odd size code adds a word", bytes({0x0B, 0x77, 0, 0, 0x41, 0x40, 0x40, 0}), kFrameAc3,
         44100, 32000, 2, 140, 1536},
        {"AC-3 2/0: the surround mode stands before the LFE bit", bytes({0x0B, 0x77, 0, 0, 0x84, 0x40, 0x58, 0}),
         kFrameAc3, 32000, 48000, 2, 288, 1536},
        {"E-AC-3 48k 5.1, 768-byte frames", bytes({0x0B, 0x77, 0x01, 0x7F, 0x3F, 0x80, 0, 0}), kFrameEac3,
         48000, 192000, 6, 768, 1536},
        // As a writer put it in a transport stream: 16 blocks, 1884 bytes, stereo.
        {"DTS 1411.2k 48k stereo", bytes({0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB0, 0xB6, 0xC0, 0x01}),
         kFrameDts, 48000, 1411200, 2, 1884, 512},
    };
    for (const FrameCase& c : cases) {
        // Zero-initialised, so a field that no parser writes compares as 0, which is what the
        // bit-rate column expects for ADTS and LOAS.
        AudioFrame f{};
        // ASSERT ends the whole test at the first header no parser accepts, because the field
        // checks would then only see the zeroed frame.
        ASSERT_TRUE(parse_any(c.header, &f)) << c.what;
        EXPECT_EQ(f.kind, c.kind) << c.what;
        EXPECT_EQ(f.sample_rate, c.sample_rate) << c.what;
        EXPECT_EQ(f.bit_rate, c.bit_rate) << c.what;
        EXPECT_EQ(f.channels, c.channels) << c.what;
        EXPECT_EQ(f.frame_length, c.frame_length) << c.what;
        EXPECT_EQ(f.samples, c.samples) << c.what;
    }
}

// Each header must be turned down by all five parsers, since parse_any reports true if any one of
// them accepts it.
TEST(AudioFrames, ReservedFieldsAndShortInputAreRefused) {
    const struct {
        const char* what;
        Bytes header;
    } cases[] = {
        {"MPEG reserved version", bytes({0xFF, 0xEB, 0x90, 0x00})},
        {"MPEG reserved layer", bytes({0xFF, 0xF9, 0x90, 0x00})},
        {"MPEG bit-rate index 15", bytes({0xFF, 0xFB, 0xF0, 0x00})},
        {"MPEG sample-rate index 3", bytes({0xFF, 0xFB, 0x9C, 0x00})},
        {"MPEG header cut short", bytes({0xFF, 0xFB, 0x90})},
        {"ADTS sample-rate index 13", bytes({0xFF, 0xF1, 0x74, 0x80, 0x40, 0x1F, 0xFC})},
        {"ADTS frame shorter than its header", bytes({0xFF, 0xF1, 0x50, 0x80, 0x00, 0xDF, 0xFC})},
        {"AC-3 sample-rate code 3", bytes({0x0B, 0x77, 0, 0, 0xC0, 0x40, 0x40, 0})},
        {"AC-3 frame-size code 38", bytes({0x0B, 0x77, 0, 0, 0x26, 0x40, 0x40, 0})},
        {"E-AC-3 bit-stream id 17", bytes({0x0B, 0x77, 0x01, 0x7F, 0x3F, 0x88, 0, 0})},
        {"AC-3 header cut short", bytes({0x0B, 0x77, 0, 0, 0x1C, 0x40, 0xE1})},
        {"no sync word", bytes({0xFE, 0xFB, 0x90, 0x00, 0, 0, 0, 0})},
        {"LOAS frame using an earlier configuration", bytes({0x56, 0xE0, 0x83, 0xA0, 0x00, 0x12, 0x08})},
        {"LOAS with two programs", bytes({0x56, 0xE0, 0x83, 0x20, 0x10, 0x12, 0x08})},
        {"DTS with fewer than six blocks", bytes({0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x0C, 0x75, 0xB0, 0xB6, 0xC0, 0x01})},
        {"DTS sampling frequency code 4", bytes({0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB0, 0x92, 0xC0, 0x01})},
        {"DTS header cut short", bytes({0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB0, 0xB6, 0xC0})},
    };
    // EXPECT rather than ASSERT, so every refused case is checked and reported even after one
    // fails.
    for (const auto& c : cases) {
        AudioFrame f{};
        EXPECT_FALSE(parse_any(c.header, &f)) << c.what;
    }
}

TEST(BitReader, FieldsExpGolombAndTheEnd) {
    const unsigned char data[] = {0xA5, 0x38, 0x80};  // 1010 0101 | 0011 1000 | 1000 0000
    BitReader bits(data, sizeof data);
    // The first byte is split into two 4-bit fields, read from the most significant bit down.
    EXPECT_EQ(bits.read_bits(4), 0xAu);
    EXPECT_EQ(bits.read_bits(4), 0x5u);
    // Two leading zeros, then the 1, then the two bits 11 (value 3): (1 << 2) - 1 + 3 = 6.
    EXPECT_EQ(bits.read_ue(), 6u);  // 00111
    // Three leading zeros, the 1, then the bits 000 give code (1 << 3) - 1 + 0 = 7. An odd code k
    // maps to +(k + 1) / 2, so 7 gives 4.
    EXPECT_EQ(bits.read_se(), 4);   // 0001000 is code 7
    EXPECT_FALSE(bits.failed);
    // 8 + 5 + 7 = 20 of the 24 bits have been read, so 4 remain and nothing has failed yet.
    EXPECT_EQ(bits.bits_left(), 4u);
    // Asking for more bits than remain sets failed and yields 0.
    EXPECT_EQ(bits.read_bits(12), 0u);
    EXPECT_TRUE(bits.failed);
    // Once failed is set, the test expects later reads to keep returning 0.
    EXPECT_EQ(bits.read_bits(1), 0u);

    const unsigned char zeros[8] = {};
    // Sixty-four zero bits leave the prefix without its terminating 1 within the limit the reader
    // allows.
    BitReader long_code(zeros, sizeof zeros);
    EXPECT_EQ(long_code.read_ue(), 0u);  // more than 31 leading zeros is no code
    EXPECT_TRUE(long_code.failed);
}

}  // namespace
