// The audio identifiers of fixed signatures on crafted files: what each
// signature accepts and refuses, the layouts no writer at hand makes (DSF,
// DSDIFF, Monkey's Audio, Musepack SV7, AMR-WB), the play-time rules, and
// sizes that claim more than the file holds.
#include <gtest/gtest.h>

#include <string>

#include "containers/amr.h"
#include "containers/ape.h"
#include "containers/au.h"
#include "containers/caf.h"
#include "containers/dsd.h"
#include "containers/musepack.h"
#include "containers/tta.h"
#include "containers/wave64.h"
#include "containers/wavpack.h"
#include "tests/support.h"

namespace {

using Identify = bool (*)(FILE*, IdentResult*);

// --- builders -------------------------------------------------------------

Bytes caf_chunk(const char* type, const Bytes& body, int64_t size = -2) {
    // Size -2 marks "use the body length", which leaves -1 and any other value free for tests that
    // give a size that does not match the body.
    return Bytes(type, 4) + be64(uint64_t(size == -2 ? int64_t(body.size()) : size)) + body;
}
// The desc body is the rate as the bit pattern of a big-endian double, the format ID, flags 0,
// bytes and frames per packet, the channel count and 16 bits per channel. Every CAF case below
// keeps the default rate.
Bytes caf_desc(const char* format, uint32_t bytes_per_packet, uint32_t frames_per_packet, uint32_t channels,
               uint64_t rate_bits = 0x40BF400000000000ull /* 8000.0 */) {
    return caf_chunk("desc", be64(rate_bits) + Bytes(format, 4) + be32(0) + be32(bytes_per_packet) +
                                 be32(frames_per_packet) + be32(channels) + be32(16));
}
// Header of "caff", version 1, flags 0. The Signatures rows show that desc must be the first chunk
// after it.
Bytes caf(const Bytes& chunks) { return Bytes("caff", 4) + be16(1) + be16(0) + chunks; }
// A packet table body: packet count, valid frames, priming frames, then remainder frames of 0.
Bytes pakt(uint64_t packets, uint64_t valid, uint32_t priming) {
    return caf_chunk("pakt", be64(packets) + be64(valid) + be32(priming) + be32(0));
}

// The shared tail of every Wave64 GUID built here: each chunk ID is its four characters followed
// by these twelve bytes.
const Bytes kW64Tail = bytes({0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
Bytes w64_chunk(const char* id, const Bytes& body, uint64_t size = 0) {
    // Wave64 sizes count the 24-byte header (16-byte GUID and 8-byte size) as well as the body. A
    // nonzero size argument replaces the computed one. Chunks are then padded to an 8-byte
    // boundary.
    Bytes out = Bytes(id, 4) + kW64Tail + le64(size ? size : 24 + body.size()) + body;
    while (out.size() % 8) out += '\0';
    return out;
}
Bytes w64(const Bytes& chunks) {
    // The outer size of 40 covers the riff GUID, its 8-byte size and the wave GUID, plus the
    // chunks.
    return bytes({0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}) +
           le64(40 + chunks.size()) + "wave" + kW64Tail + chunks;
}
Bytes w64_fmt(uint16_t tag, uint32_t byte_rate) {
    // The format tag, 2 channels, 44100 Hz, the given byte rate, block align 4 and 16 bits.
    return w64_chunk("fmt ", le16(tag) + le16(2) + le32(44100) + le32(byte_rate) + le16(4) + le16(16));
}

// A WavPack block: header fields, then the metadata sub-blocks and audio.
Bytes wv_block(uint32_t total, uint32_t index, uint32_t samples, uint32_t flags, const Bytes& body = "",
               uint16_t version = 0x410) {
    // The size field counts the 24 header bytes after the id and size, plus the body. In the
    // 40-bit row, setting byte 11 (the second byte after the version) to 1 adds 2^32 to the total.
    return "wvpk" + le32(uint32_t(24 + body.size())) + le16(version) + bytes({0, 0}) + le32(total) + le32(index) +
           le32(samples) + le32(flags) + le32(0) + body;
}
// The mono row ORs in 4 to get a single channel; the 5.1 row uses rate index 15 and takes its rate
// from metadata.
const uint32_t kStereo44k = 9u << 23 | 0x1800;  // rate index 9, first and last block

Bytes ape_new(uint16_t version, uint32_t blocks, uint32_t final_blocks, uint32_t frames, uint16_t channels,
              uint32_t rate) {
    // The descriptor holds its own length 52 and the header's 24. The header follows it:
    // compression 2000, flags, blocks per frame, final-frame blocks, frame count, bits, channels
    // and rate.
    Bytes descriptor = "MAC " + le16(version) + le16(0) + le32(52) + le32(24) + zeros(36);
    return descriptor + le16(2000) + le16(0) + le32(blocks) + le32(final_blocks) + le32(frames) + le16(16) +
           le16(channels) + le32(rate);
}
Bytes ape_old(uint16_t version, uint16_t compression, uint32_t frames, uint32_t final_blocks) {
    // The old layout stores no blocks-per-frame. The PlayTimes rows show it follows from version
    // and compression: 294912 for 3.95, 73728 for 3.90 and for 3.80 at compression 4000, and 9216
    // for 3.80 at 2000.
    return "MAC " + le16(version) + le16(compression) + le16(0) + le16(2) + le32(44100) + le32(44) + le32(0) +
           le32(frames) + le32(final_blocks);
}

Bytes dsf(uint32_t channels, uint32_t rate, uint64_t samples, uint64_t chunk_size = 28) {
    // The DSD chunk size must be 28 (30 is refused). The fields the play time uses are the channel
    // count, the rate and the sample count; for example 1411200 / 2822400 = 0.5 s.
    return "DSD " + le64(chunk_size) + le64(0) + le64(0) + "fmt " + le64(52) + le32(1) + le32(0) + le32(2) +
           le32(channels) + le32(rate) + le32(1) + le64(samples) + le32(4096) + le32(0) + "data" + le64(12);
}
Bytes iff_chunk(const char* id, const Bytes& body) {
    Bytes out = Bytes(id, 4) + be64(body.size()) + body;
    // An odd body gets one pad byte that is not counted in the size.
    if (body.size() % 2) out += '\0';
    return out;
}
// The FRM8 size covers the "DSD " form type as well as the chunks.
Bytes dsdiff(const Bytes& chunks) { return "FRM8" + be64(4 + chunks.size()) + "DSD " + chunks; }
Bytes dsd_prop(uint32_t rate, uint16_t channels) {
    // The CMPR body ("DSD ", a length byte, the 14-byte name and a zero) is 20 bytes, so it needs
    // no pad.
    return iff_chunk("PROP", "SND " + iff_chunk("FS  ", be32(rate)) +
                                 iff_chunk("CHNL", be16(channels) + "SLFTSRGT") +
                                 iff_chunk("CMPR", "DSD " + bytes({14}) + "not compressed" + bytes({0})));
}

// --- signatures -----------------------------------------------------------

TEST(LosslessAudio, Signatures) {
    // The rows mark the edges of each signature. CAF needs version 1 with desc first, and Wave64
    // needs its own GUIDs (a RIFF WAVE is refused). WavPack needs version 0x402 or later and a
    // size of at least 24. APE needs 3.80 or later. Musepack SV7 accepts a low nibble of 7 but not
    // 6. TTA needs format 1 and the TTA1 signature. AU needs a data offset of at least 24. AMR
    // needs its line end.
    const struct {
        const char* what;
        Identify identify;
        Bytes file;
        const char* name;  // null: not recognised
    } cases[] = {
        {"CAF", identify_caf, caf(caf_desc("lpcm", 2, 1, 1)), "Core Audio Format (CAF)"},
        {"CAF version 2", identify_caf, "caff" + be16(2) + be16(0) + caf_desc("lpcm", 2, 1, 1), nullptr},
        {"CAF without desc first", identify_caf, caf(caf_chunk("free", "") + caf_desc("lpcm", 2, 1, 1)), nullptr},
        {"Wave64", identify_wave64, w64(""), "Sony Wave64 (W64)"},
        {"Wave64 of another form", identify_wave64, w64("").replace(24, 4, "WAVE"), nullptr},
        {"RIFF WAVE", identify_wave64, "RIFF" + le32(4) + "WAVE" + zeros(40), nullptr},
        {"WavPack", identify_wavpack, wv_block(0, 0, 0, 0), "WavPack (WV)"},
        {"WavPack 4.02", identify_wavpack, wv_block(0, 0, 0, 0, "", 0x402), "WavPack (WV)"},
        {"WavPack 3 version", identify_wavpack, wv_block(0, 0, 0, 0, "", 0x300), nullptr},
        {"WavPack block too small", identify_wavpack, "wvpk" + le32(16) + le16(0x410) + zeros(22), nullptr},
        {"APE 3.99", identify_ape, ape_new(3990, 73728, 1, 1, 2, 44100), "Monkey's Audio (APE)"},
        {"APE 3.80", identify_ape, ape_old(3800, 2000, 1, 1), "Monkey's Audio (APE)"},
        {"APE 3.70", identify_ape, ape_old(3700, 2000, 1, 1), nullptr},
        {"APE float", identify_ape, "MACF" + ape_new(3990, 1, 1, 1, 2, 44100).substr(4), "Monkey's Audio (APE)"},
        {"Musepack SV7", identify_musepack, "MP+" + bytes({0x17}) + zeros(24), "Musepack SV7 (MPC)"},
        {"Musepack SV6", identify_musepack, "MP+" + bytes({0x06}) + zeros(24), nullptr},
        {"Musepack SV8", identify_musepack, Bytes("MPCK"), "Musepack SV8 (MPC)"},
        {"TTA", identify_tta, "TTA1" + le16(1) + zeros(16), "True Audio (TTA)"},
        {"TTA format 3", identify_tta, "TTA1" + le16(3) + zeros(16), nullptr},
        {"TTA2", identify_tta, "TTA2" + le16(1) + zeros(16), nullptr},
        {"DSF", identify_dsd, dsf(2, 2822400, 0), "DSD Stream File (DSF)"},
        {"DSF chunk of 30", identify_dsd, dsf(2, 2822400, 0, 30), nullptr},
        {"DSDIFF", identify_dsd, dsdiff(""), "DSD Interchange File Format (DSDIFF)"},
        {"FRM8 of another form", identify_dsd, "FRM8" + be64(4) + "DSX ", nullptr},
        {"AU", identify_au, ".snd" + be32(24) + zeros(16), "Sun/NeXT Audio (AU)"},
        {"AU offset inside the header", identify_au, ".snd" + be32(20) + zeros(16), nullptr},
        {"AMR", identify_amr, Bytes("#!AMR\n"), "Adaptive Multi-Rate (AMR)"},
        {"AMR-WB", identify_amr, Bytes("#!AMR-WB\n"), "Adaptive Multi-Rate Wideband (AMR-WB)"},
        {"AMR multichannel", identify_amr, Bytes("#!AMR_MC1.0\n") + le32(1), nullptr},
        {"AMR without line end", identify_amr, Bytes("#!AMR"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(identify_bytes(c.identify, c.file), c.name != nullptr);
        if (c.name) {
            // The name is checked only for the rows that must be accepted.
            EXPECT_STREQ(ident_result.format.name, c.name);
        }
    }
}

// --- play times and parameters ------------------------------------------

struct Expected {
    int32_t sample_rate;
    int32_t channels;
    double duration;
};

void expect_record(const Expected& e) {
    EXPECT_EQ(ident_result.has_audio, 1);
    EXPECT_EQ(ident_result.sample_rate, e.sample_rate);
    EXPECT_EQ(ident_result.channels, e.channels);
    // A tolerance is used because durations are quotients such as 0.7875.
    EXPECT_NEAR(ident_result.duration, e.duration, 1e-9);
}

// CAF constant packets: 16000 bytes at 4 per frame make 4000 frames, 0.5 s, with the data chunk's
// leading 4-byte edit count excluded. Priming: 3400 / 34 = 100 packets × 64 = 6400 frames, less
// 100 priming = 6300, 0.7875 s. Data to the end (size -1): 4000 bytes / 2 = 2000 frames, 0.25 s.
// Variable packets: the pakt's 6000 valid frames, 0.75 s.
TEST(LosslessAudio, PlayTimes) {
    // Wave64 PCM: 17640 bytes / 176400 bytes per second = 0.1 s. With tag 0x11 the fact count of
    // 22050 at 44100 Hz gives 0.5 s instead. WavPack stereo: the first block has no samples, so
    // the second gives 88200 / 44100 = 2.0 s. The 5.1 row's metadata supplies 6 channels and 50000
    // Hz, and 100000 samples give 2.0 s.
    const struct {
        const char* what;
        Identify identify;
        Bytes file;
        // DSDIFF: 352800 bytes of 1-bit stereo at 2822400 Hz is 0.5 s, and DST's 150 frames at 75
        // per second is 2.0 s. AU: 16000 bytes of 16-bit mono at 8000 Hz is 1 s, while the open
        // size reads the 4000 bytes after the 32-byte header. AMR: 2 whole 13-byte frames, with
        // the 5 leftover bytes ignored, make 0.04 s.
        Expected expected;
    } cases[] = {
        // CAF: constant packets count the data (less its edit count and the
        // priming frames); variable ones take the packet table's frames.
        {"CAF constant packets", identify_caf,
         caf(caf_desc("lpcm", 4, 1, 2) + caf_chunk("data", be32(0) + zeros(16000))), {8000, 2, 0.5}},
        {"CAF priming frames", identify_caf,
         caf(caf_desc("ima4", 34, 64, 1) + pakt(100, 6300, 100) + caf_chunk("data", be32(0) + zeros(3400))),
         {8000, 1, 0.7875}},
        {"CAF data to the end", identify_caf,
         caf(caf_desc("lpcm", 2, 1, 1) + caf_chunk("data", be32(0) + zeros(4000), -1)), {8000, 1, 0.25}},
        {"CAF variable packets", identify_caf,
         caf(caf_desc("alac", 0, 4096, 1) + caf_chunk("data", be32(0) + zeros(100)) + pakt(2, 6000, 0)),
         {8000, 1, 0.75}},
        // Wave64: plain samples by the byte rate; others by their sample
        // count.
        {"Wave64 PCM", identify_wave64, w64(w64_fmt(1, 176400) + w64_chunk("data", zeros(17640))), {44100, 2, 0.1}},
        {"Wave64 fact", identify_wave64,
         w64(w64_fmt(0x11, 44800) + w64_chunk("fact", le64(22050)) + w64_chunk("data", zeros(100))),
         {44100, 2, 0.5}},
        // WavPack: the first block that carries audio; more channels and a
        // rate outside the table come from its metadata.
        {"WavPack stereo", identify_wavpack, wv_block(0, 0, 0, 0) + wv_block(88200, 0, 22050, kStereo44k),
         {44100, 2, 2.0}},
        {"WavPack mono", identify_wavpack, wv_block(44100, 0, 22050, kStereo44k | 4), {44100, 1, 1.0}},
        {"WavPack 5.1 at 50 kHz", identify_wavpack,
         wv_block(100000, 0, 1000, 15u << 23 | 0x800, bytes({0x0D, 2, 6, 0x3F, 0, 0, 0x27, 2, 0x50, 0xC3, 0, 0})),
         {50000, 6, 2.0}},
        {"WavPack 40-bit total", identify_wavpack, wv_block(0, 0, 1, kStereo44k).replace(11, 1, "\x01"),
         {44100, 2, 4294967296.0 / 44100}},
        // Monkey's Audio: full frames but the last.
        {"APE 3.99", identify_ape, ape_new(3990, 294912, 1000, 3, 2, 44100), {44100, 2, (2 * 294912 + 1000) / 44100.0}},
        {"APE 3.95", identify_ape, ape_old(3950, 2000, 2, 100), {44100, 2, (294912 + 100) / 44100.0}},
        {"APE 3.90", identify_ape, ape_old(3900, 2000, 2, 100), {44100, 2, (73728 + 100) / 44100.0}},
        {"APE 3.80 extra high", identify_ape, ape_old(3800, 4000, 2, 100), {44100, 2, (73728 + 100) / 44100.0}},
        {"APE 3.80 normal", identify_ape, ape_old(3800, 2000, 2, 100), {44100, 2, (9216 + 100) / 44100.0}},
        // Musepack SV7: 1152-sample frames, the last one counted when the
        // file is true-gapless; rate index 1 is 48 kHz.
        {"SV7", identify_musepack, "MP+" + bytes({0x07}) + le32(100) + le32(1u << 16) + zeros(8) + le32(0) + zeros(4),
         {48000, 2, 115200 / 48000.0}},
        {"SV7 gapless", identify_musepack,
         "MP+" + bytes({0x07}) + le32(100) + le32(0) + zeros(8) + le32(0x80000000u | 152u << 20) + zeros(4),
         {44100, 2, 114200 / 44100.0}},
        // Musepack SV8: the stream header after another packet; sample
        // count 0x4000 in three bytes, rate index 3, 2 channels.
        {"SV8", identify_musepack,
         "MPCK" + Bytes("RG") + bytes({5, 1, 0}) + "SH" + bytes({14, 0, 0, 0, 0, 8, 0x81, 0x80, 0, 0, 0x60, 0x10}),
         {32000, 2, 16384 / 32000.0}},
        {"TTA", identify_tta, "TTA1" + le16(1) + le16(2) + le16(16) + le32(48000) + le32(12000) + le32(0),
         {48000, 2, 0.25}},
        // DSD: the 1-bit rate as stored.
        {"DSF", identify_dsd, dsf(2, 2822400, 1411200), {2822400, 2, 0.5}},
        {"DSDIFF", identify_dsd,
         dsdiff(iff_chunk("FVER", be32(0x01050000)) + dsd_prop(2822400, 2) + iff_chunk("DSD ", zeros(352800))),
         {2822400, 2, 0.5}},
        {"DSDIFF DST", identify_dsd,
         dsdiff(dsd_prop(5644800, 2) + iff_chunk("DST ", iff_chunk("FRTE", be32(150) + be16(75)) + zeros(8))),
         {5644800, 2, 2.0}},
        {"AU 16-bit", identify_au, ".snd" + be32(24) + be32(16000) + be32(3) + be32(8000) + be32(1) + zeros(16000),
         {8000, 1, 1.0}},
        {"AU size left open", identify_au, ".snd" + be32(32) + be32(0xFFFFFFFF) + be32(27) + be32(8000) + be32(2) +
                                                zeros(8) + zeros(4000), {8000, 2, 0.25}},
        // AMR-WB at 23.85 kbit/s (61-byte frames), 10 frames of 20 ms.
        {"AMR-WB", identify_amr, "#!AMR-WB\n" + Bytes(10 * 61, '\x44'), {16000, 1, 0.2}},
        {"AMR a frame cut short", identify_amr, "#!AMR\n" + Bytes(2 * 13 + 5, '\x04'), {8000, 1, 0.04}},
    };
    // APE: (frames - 1) × blocks per frame + final blocks, e.g. 2 × 294912 + 1000 for 3.99. SV7:
    // 100 frames × 1152 = 115200 at rate index 1. In the gapless row the last frame holds only 152
    // samples: 99 × 1152 + 152 = 114200. TTA: 12000 / 48000 = 0.25 s.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(identify_bytes(c.identify, c.file));
        expect_record(c.expected);
    }
}

// The codec each names, by the key its container table gives (the fixtures
// show the database's descriptions).
TEST(LosslessAudio, CodecKeys) {
    // The CAF WAVE-tag row puts the tag in the last two bytes of an "ms" format ID, giving 0x0011.
    // The extensible Wave64 row yields 3, the first two bytes of its subformat GUID, not the
    // 0xFFFE tag.
    const struct {
        const char* what;
        Identify identify;
        Bytes file;
        const char* section;
        uint32_t code;
    } cases[] = {
        {"CAF ALAC", identify_caf, caf(caf_desc("alac", 0, 4096, 2)), "qtaud", make_fourcc('a', 'l', 'a', 'c')},
        {"CAF FLAC", identify_caf, caf(caf_desc("flac", 0, 4096, 2)), "qtaud", make_fourcc('f', 'L', 'a', 'C')},
        {"CAF WAVE tag", identify_caf, caf(caf_desc("ms\0\x11", 0, 4096, 2)), "msaud", 0x0011},
        {"Wave64 extensible", identify_wave64,
         w64(w64_chunk("fmt ", le16(0xFFFE) + le16(2) + le32(48000) + le32(192000) + le16(4) + le16(16) + le16(22) +
                                   le16(16) + le32(3) + le16(3) +
                                   bytes({0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}))),
         "msaud", 0x0003},
        {"WavPack", identify_wavpack, wv_block(0, 0, 1, kStereo44k), "msaud", 0x5756},
        {"TTA", identify_tta, "TTA1" + le16(1) + zeros(16), "msaud", 0x77A1},
        {"AU 24-bit", identify_au, ".snd" + be32(24) + be32(0) + be32(4) + be32(8000) + be32(1), "qtaud",
         make_fourcc('i', 'n', '2', '4')},
        {"AU G.721", identify_au, ".snd" + be32(24) + be32(0) + be32(23) + be32(8000) + be32(1), "qtaud",
         make_fourcc('G', '7', '2', '6')},
        {"AMR", identify_amr, Bytes("#!AMR\n"), "qtaud", make_fourcc('s', 'a', 'm', 'r')},
        {"AMR-WB", identify_amr, Bytes("#!AMR-WB\n"), "qtaud", make_fourcc('s', 'a', 'w', 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(identify_bytes(c.identify, c.file));
        // The flag is checked along with the code, so a code of 0 is not read as a valid key.
        EXPECT_EQ(ident_result.has_audio_codec_id, 1);
        EXPECT_EQ(ident_result.audio_codec_id, c.code);
    }
}

// Sizes and counts that claim more than the file holds, or nothing at all:
// the walk ends quietly with what it read, the format stays.
TEST(LosslessAudio, HostileSizes) {
    // CAF data of 2^62 is cut to the 800 bytes present: 400 frames, 0.05 s. In the 2^64 - 1 Wave64
    // row, 1768 bytes (1764 plus 4 padding) remain after the header. Huge WavPack metadata leaves
    // the header's 44100 total, 1.0 s. DSDIFF at rate 8 mono keeps the 4 bytes present, 32 bits =
    // 4.0 s. AU keeps its 800 bytes, 0.1 s.
    const struct {
        const char* what;
        Identify identify;
        Bytes file;
        double duration;
    } cases[] = {
        {"CAF data larger than the file", identify_caf,
         caf(caf_desc("lpcm", 2, 1, 1) + caf_chunk("data", be32(0) + zeros(800), 1ll << 62)), 0.05},
        {"CAF negative chunk size", identify_caf,
         caf(caf_desc("lpcm", 2, 1, 1) + caf_chunk("free", "", -5) + pakt(1, 8000, 0)), 0},
        {"CAF description cut short", identify_caf, caf(caf_desc("lpcm", 2, 1, 1)).substr(0, 30), 0},
        {"Wave64 chunk smaller than its header", identify_wave64,
         w64(w64_fmt(1, 176400) + w64_chunk("junk", "", 8) + w64_chunk("data", zeros(1764))), 0},
        {"Wave64 chunk of 2^64 - 1", identify_wave64,
         w64(w64_fmt(1, 176400) + w64_chunk("data", zeros(1764), ~0ull)), 1768 / 176400.0},
        {"WavPack block larger than the window", identify_wavpack,
         wv_block(0, 0, 0, 0, zeros(100)).replace(4, 4, le32(1000000)), 0},
        {"WavPack metadata of 2^24 words", identify_wavpack,
         wv_block(44100, 0, 1, kStereo44k, bytes({0x8D, 0xFF, 0xFF, 0xFF, 6})), 1.0},
        {"APE descriptor past the bytes", identify_ape, ape_new(3990, 1, 1, 1, 2, 44100).replace(8, 4, le32(5000)), 0},
        {"APE no frames", identify_ape, ape_new(3990, 73728, 0, 0, 2, 44100), 0},
        {"SV8 size of 9 continuation bytes", identify_musepack, "MPCK" + Bytes("SH") + Bytes(9, '\xFF') + zeros(20), 0},
        {"SV8 packet smaller than its header", identify_musepack, "MPCK" + Bytes("XX") + bytes({1}) + zeros(20), 0},
        {"SV8 audio before the stream header", identify_musepack, "MPCK" + Bytes("AP") + bytes({3}) + zeros(20), 0},
        {"DSF rate of 0", identify_dsd, dsf(2, 0, ~0ull), 0},
        {"DSDIFF sound data larger than the file", identify_dsd,
         dsdiff(dsd_prop(8, 1) + Bytes("DSD ") + be64(~0ull) + zeros(4)), 4.0},
        {"DSDIFF PROP larger than the file", identify_dsd, dsdiff(Bytes("PROP") + be64(1ull << 40) + "SND "), 0},
        {"AU data larger than the file", identify_au,
         ".snd" + be32(24) + be32(0x7FFFFFFF) + be32(2) + be32(8000) + be32(1) + zeros(800), 0.1},
        {"AU offset past the end", identify_au,
         ".snd" + be32(0xFFFFFFF0) + be32(100) + be32(2) + be32(8000) + be32(1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every file must still be accepted, so a bad size changes only the play time.
        ASSERT_TRUE(identify_bytes(c.identify, c.file));
        EXPECT_NEAR(ident_result.duration, c.duration, 1e-9);
    }
}

// Chunk headers in the middle of a long file are not read: only the first
// and the last 64 KiB are walked.
TEST(LosslessAudio, WalksOnlyTheEnds) {
    // The head is over 100000 bytes, so a pakt after it lies beyond the first 64 KiB. With 200000
    // bytes after it, the pakt also misses the last 64 KiB; at the very end it is read and gives
    // 8000 frames, 1.0 s.
    const Bytes head = caf(caf_desc("alac", 0, 4096, 1) + caf_chunk("free", zeros(100000)));
    ASSERT_TRUE(identify_bytes(identify_caf, head + pakt(1, 8000, 0) + zeros(200000)));
    EXPECT_EQ(ident_result.duration, 0);
    ASSERT_TRUE(identify_bytes(identify_caf, head + pakt(1, 8000, 0)));
    EXPECT_EQ(ident_result.duration, 1.0);
}

// A WavPack file that left its sample count open takes it from the last
// block in the last 64 KiB.
TEST(LosslessAudio, WavPackCountFromTheEnd) {
    // The 0xFFFFFFFF total marks the count as open. The last block's index 132300 plus its 22050
    // samples gives 154350 samples, 3.5 s at 44100 Hz.
    const Bytes first = wv_block(0xFFFFFFFF, 0, 44100, kStereo44k, zeros(64));
    const Bytes middle = zeros(100000);
    const Bytes last = wv_block(0xFFFFFFFF, 44100 * 3, 22050, kStereo44k, zeros(64));
    ASSERT_TRUE(identify_bytes(identify_wavpack, first + middle + last + zeros(10)));
    EXPECT_NEAR(ident_result.duration, 3.5, 1e-9);
    // No block in the last 64 KiB: no play time.
    ASSERT_TRUE(identify_bytes(identify_wavpack, first + zeros(70000)));
    EXPECT_EQ(ident_result.duration, 0);
}

}  // namespace
