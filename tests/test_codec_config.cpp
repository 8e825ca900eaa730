// The codec configuration readers that fill a track, and the channel masks
// of the audio frame headers.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/codec_config.h"
#include "model/tracks.h"
#include "mpeg/audio_frames.h"
#include "support.h"

namespace {

using Reader = bool (*)(const unsigned char*, size_t, TrackInfo*);

const unsigned char* u8(const Bytes& b) { return reinterpret_cast<const unsigned char*>(b.data()); }

TrackInfo fresh_track(TrackKind kind) {
    IdentResult record{};
    TrackInfo* t = add_track(&record, kind);
    TrackInfo copy = *t;
    clear_ident_result(&record);
    return copy;
}

// Writes bit fields and exponential-Golomb codes, most significant bit
// first: parameter sets are easier to read as the fields they hold.
struct BitWriter {
    std::vector<int> bits;
    BitWriter& put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bits.push_back(int(value >> i) & 1);
        return *this;
    }
    BitWriter& ue(uint32_t value) {
        uint32_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        put(0, length);
        return put(code, length + 1);
    }
    Bytes bytes() const {
        Bytes out((bits.size() + 7) / 8, '\0');
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) out[i / 8] = char(out[i / 8] | (0x80 >> (i % 8)));
        return out;
    }
    // As a NAL unit stands in a stream: 03 after two zero bytes that a byte
    // up to 03 follows.
    Bytes nal() const {
        Bytes raw = bytes(), out;
        int zeros = 0;
        for (char c : raw) {
            if (zeros >= 2 && (unsigned char)c <= 3) {
                out += '\x03';
                zeros = 0;
            }
            out += c;
            zeros = c == 0 ? zeros + 1 : 0;
        }
        return out;
    }
};

// Real configurations as ffmpeg's writers made them (libx264 High 10 with
// a 12:11 sample aspect, libx265 10-bit PQ, libaom, libvpx-vp9, the native
// AAC encoder in 5.1, the MPEG-2 encoder at 16:9 with colour), each box
// payload from its version byte on.
const Bytes kAvcC = bytes({
    0x01, 0x6E, 0x00, 0x0C, 0xFF, 0xE1, 0x00, 0x1E, 0x67, 0x6E, 0x00, 0x0C, 0xA6, 0xCD, 0x94, 0x14,
    0x19, 0xF9, 0xF0, 0x26, 0xA0, 0x20, 0x20, 0x28, 0x00, 0x00, 0x03, 0x00, 0x08, 0x00, 0x00, 0x03,
    0x01, 0x90, 0x78, 0xA1, 0x4C, 0xB0, 0x01, 0x00, 0x06, 0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0, 0xFD,
    0xFA, 0xFA, 0x00});
// The VPS, SPS and PPS arrays (the writer's SEI array left out).
const Bytes kHvcC = bytes({
    0x01, 0x02, 0x20, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C, 0xF0, 0x00, 0xFC,
    0xFD, 0xFA, 0xFA, 0x00, 0x00, 0x0F, 0x03, 0x20, 0x00, 0x01, 0x00, 0x18, 0x40, 0x01, 0x0C, 0x01,
    0xFF, 0xFF, 0x02, 0x20, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00,
    0x3C, 0x95, 0x98, 0x09, 0x21, 0x00, 0x01, 0x00, 0x2D, 0x42, 0x01, 0x01, 0x02, 0x20, 0x00, 0x00,
    0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x3C, 0xA0, 0x0A, 0x08, 0x0F, 0x13,
    0x65, 0x95, 0x9A, 0x49, 0x32, 0xBC, 0x05, 0xA8, 0x48, 0x80, 0x48, 0x20, 0x00, 0x00, 0x03, 0x00,
    0x20, 0x00, 0x00, 0x03, 0x03, 0x21, 0x22, 0x00, 0x01, 0x00, 0x07, 0x44, 0x01, 0xC1, 0x72, 0xB4,
    0x62, 0x40});
const Bytes kAv1C = bytes({0x81, 0x00, 0x0C, 0x00, 0x0A, 0x0D, 0x00, 0x00, 0x00, 0x03, 0xB4, 0xFF, 0x73,
                           0x6B, 0xE4, 0x40, 0x40, 0x40, 0x61});
const Bytes kVpcC = bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x82, 0x01, 0x01, 0x01, 0x00, 0x00});
const Bytes kAacConfig = bytes({0x12, 0x30});
const Bytes kMpeg2Sequence = bytes({0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0xFF, 0xFF, 0xE0, 0x18,
                                    0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                    0x01, 0xB5, 0x2B, 0x05, 0x05, 0x05, 0x0B, 0x42, 0x12, 0x00, 0x00, 0x00,
                                    0x01, 0xB8});

// A baseline H.264 SPS for interlaced 720x576 with an explicit 64:45 sample
// aspect, full range BT.709 and 25 frames per second.
Bytes interlaced_h264_sps() {
    BitWriter w;
    w.put(0x67, 8).put(66, 8).put(0, 8).put(30, 8);  // header, profile, constraints, level
    w.ue(0).ue(0).ue(2).ue(1).put(0, 1);              // ids, frame number, POC type 2, refs, gaps
    w.ue(44).ue(17).put(0, 1).put(1, 1).put(1, 1);    // 45 MBs across, 18 map units, fields
    w.put(0, 1);                                      // no cropping
    w.put(1, 1);                                      // VUI
    w.put(1, 1).put(255, 8).put(64, 16).put(45, 16);  // extended sample aspect
    w.put(0, 1);                                      // overscan
    w.put(1, 1).put(5, 3).put(1, 1).put(1, 1).put(1, 8).put(1, 8).put(1, 8);
    w.put(0, 1);                                      // chroma location
    w.put(1, 1).put(1, 32).put(50, 32).put(1, 1);     // timing
    w.put(1, 1).put(0, 7);                            // stop bit
    return w.nal();
}

struct VideoCase {
    const char* what;
    Reader reader;
    Bytes data;
    int32_t width, height, profile, level, bit_depth;
    ScanType scan;
    int32_t dar_num, dar_den;
    int primaries, transfer, matrix, range;
    double frame_rate;
};

TEST(CodecConfig, VideoConfigurationsFillTheTrack) {
    const VideoCase cases[] = {
        {"avcC, High 10, 12:11 samples", read_avc_config, kAvcC, 320, 180, 110, 12, 10, kScanProgressive, 64, 33,
         1, 1, 1, 0, 25},
        {"hvcC, Main 10, PQ", read_hevc_config, kHvcC, 320, 240, 2, 60, 10, kScanProgressive, 4, 3, 9, 16, 9, 0,
         25},
        {"av1C with its sequence header, full range", read_av1_config, kAv1C, 160, 120, 0, 0, 8,
         kScanProgressive, 4, 3, 1, 1, 1, 1, 0},
        {"vpcC version 1", read_vp_config, kVpcC, 0, 0, 0, 10, 8, kScanUnknown, 0, 0, 1, 1, 1, 0, 0},
        {"MPEG-2 sequence with both extensions, 16:9", read_mpeg_video_sequence, kMpeg2Sequence, 720, 576, 4,
         8, 8, kScanProgressive, 16, 9, 5, 5, 5, 0, 25},
        {"H.264 SPS: fields, 64:45 samples, full range", read_h264_sps_track, interlaced_h264_sps(), 720, 576,
         66, 30, 8, kScanInterlaced, 16, 9, 1, 1, 1, 1, 25},
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.what);
        TrackInfo t = fresh_track(kTrackVideo);
        ASSERT_TRUE(c.reader(u8(c.data), c.data.size(), &t));
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        EXPECT_EQ(t.profile, c.profile);
        EXPECT_EQ(t.level, c.level);
        EXPECT_EQ(t.bit_depth, c.bit_depth);
        EXPECT_EQ(t.scan, c.scan);
        EXPECT_EQ(t.dar_num, c.dar_num);
        EXPECT_EQ(t.dar_den, c.dar_den);
        EXPECT_EQ(t.colour_primaries, c.primaries);
        EXPECT_EQ(t.colour_transfer, c.transfer);
        EXPECT_EQ(t.colour_matrix, c.matrix);
        EXPECT_EQ(t.colour_range, c.range);
        EXPECT_DOUBLE_EQ(t.frame_rate, c.frame_rate);
    }
}

// MPEG-4 Visual decoder specific information: a visual object sequence
// (Advanced Simple, level 5), a visual object, then a video object layer.
const Bytes kMpeg4Visual = bytes({0x00, 0x00, 0x01, 0xB0, 0xF5, 0x00, 0x00, 0x01, 0xB5, 0x09, 0x00, 0x00,
                                  0x01, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x5D, 0x4C});

// What the ffprobe form takes beyond the report's fields: the chroma
// format (its pixel format), the NAL length prefix, the H.264 constraint
// flags, MPEG-4 Part 2's profile and level.
TEST(CodecConfig, CodingDetailsOfTheConfigurations) {
    const struct {
        const char* what;
        Reader reader;
        Bytes data;
        int chroma;  // -1: none given
        int nal_length_size, constraints, profile, level;
    } cases[] = {
        {"avcC", read_avc_config, kAvcC, 1, 4, 0x00, 110, 12},
        {"hvcC", read_hevc_config, kHvcC, 1, 4, -1, 2, 60},
        {"av1C", read_av1_config, kAv1C, 1, 0, -1, 0, 0},
        {"vpcC", read_vp_config, kVpcC, 1, 0, -1, 0, 10},
        {"H.264 SPS", read_h264_sps_track, interlaced_h264_sps(), 1, 0, 0x00, 66, 30},
        {"MPEG-4 Visual, Advanced Simple L5", read_mpeg4_visual_config, kMpeg4Visual, 1, 0, -1, 15, 5},
        {"MPEG-4 Visual, Simple L0 coded as 8", read_mpeg4_visual_config,
         bytes({0x00, 0x00, 0x01, 0xB0, 0x08, 0x00, 0x00, 0x01, 0x20}), 1, 0, -1, 0, 0},
        {"MPEG-4 Visual, studio profile: no 4:2:0", read_mpeg4_visual_config,
         bytes({0x00, 0x00, 0x01, 0xB0, 0xE1, 0x00, 0x00, 0x01, 0x20}), -1, 0, -1, 14, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrackInfo t = fresh_track(kTrackVideo);
        ASSERT_TRUE(c.reader(u8(c.data), c.data.size(), &t));
        EXPECT_EQ(t.has_chroma ? int(t.chroma_format) : -1, c.chroma);
        EXPECT_EQ(t.nal_length_size, c.nal_length_size);
        EXPECT_EQ(t.has_constraints ? int(t.constraint_flags) : -1, c.constraints);
        EXPECT_EQ(t.profile, c.profile);
        EXPECT_EQ(t.level, c.level);
    }
    // A 4:2:2 AV1 stream (profile 2) without a sequence header: the chroma
    // subsampling bits of the configuration.
    Bytes av1 = bytes({0x81, 0x48, 0x08, 0x00});
    TrackInfo t = fresh_track(kTrackVideo);
    ASSERT_TRUE(read_av1_config(u8(av1), av1.size(), &t));
    EXPECT_EQ(t.profile, 2);
    EXPECT_EQ(t.chroma_format, 2);
}

TEST(CodecConfig, ContainerFrameRateAndHdrFlags) {
    // The container's frame rate stands; the PQ transfer makes it HDR10.
    TrackInfo t = fresh_track(kTrackVideo);
    t.frame_rate = 24;
    ASSERT_TRUE(read_hevc_config(u8(kHvcC), kHvcC.size(), &t));
    EXPECT_EQ(t.frame_rate, 24);
    EXPECT_EQ(track_hdr_flags(t), kHdr10);
}

TEST(CodecConfig, Mpeg2InterlacedAndMpeg1) {
    // progressive_sequence 0 and 4:2:2 in the sequence extension.
    Bytes interlaced = kMpeg2Sequence;
    interlaced[17] = char(0x84);
    TrackInfo t = fresh_track(kTrackVideo);
    ASSERT_TRUE(read_mpeg_video_sequence(u8(interlaced), interlaced.size(), &t));
    EXPECT_EQ(t.scan, kScanInterlaced);
    // An MPEG-1 header alone: square samples, no profile, no colour.
    Bytes mpeg1 = kMpeg2Sequence.substr(0, 12);
    mpeg1[7] = char(0x13);
    t = fresh_track(kTrackVideo);
    ASSERT_TRUE(read_mpeg_video_sequence(u8(mpeg1), mpeg1.size(), &t));
    EXPECT_EQ(t.width, 720);
    EXPECT_EQ(t.profile, -1);
    EXPECT_EQ(t.dar_num, 5);
    EXPECT_EQ(t.dar_den, 4);
    EXPECT_EQ(t.colour_primaries, -1);
    EXPECT_FALSE(read_mpeg_video_sequence(u8(mpeg1), 8, &t));
}

TEST(CodecConfig, DolbyVisionConfiguration) {
    // Version 1.0, profile 8, level 6, RPU and BL present, compatibility 1.
    Bytes dv = BitWriter()
                   .put(1, 8).put(0, 8).put(8, 7).put(6, 6).put(1, 1).put(0, 1).put(1, 1).put(1, 4)
                   .put(0, 28).bytes();
    TrackInfo t = fresh_track(kTrackVideo);
    ASSERT_TRUE(read_dolby_vision_config(u8(dv), dv.size(), &t));
    EXPECT_TRUE(t.has_dolby_vision);
    EXPECT_EQ(t.dolby_vision.profile, 8);
    EXPECT_EQ(t.dolby_vision.level, 6);
    EXPECT_EQ(t.dolby_vision.rpu, 1);
    EXPECT_EQ(t.dolby_vision.el, 0);
    EXPECT_EQ(t.dolby_vision.bl, 1);
    EXPECT_EQ(t.dolby_vision.compatibility_id, 1);
    EXPECT_EQ(track_hdr_flags(t), kDolbyVision);
    t = fresh_track(kTrackVideo);
    EXPECT_FALSE(read_dolby_vision_config(u8(dv), 4, &t));
    EXPECT_FALSE(t.has_dolby_vision);
}

struct AacCase {
    const char* what;
    Bytes data;
    bool ok;
    int32_t sample_rate, channels;
    const char* layout;
};

TEST(CodecConfig, AudioSpecificConfig) {
    const AacCase cases[] = {
        {"LC 44.1k 5.1 (ffmpeg)", kAacConfig, true, 44100, 6, "5.1"},
        // Explicit SBR: object type 5, core 24k, extension 48k, then LC.
        {"HE-AAC keeps the core rate",
         BitWriter().put(5, 5).put(6, 4).put(2, 4).put(3, 4).put(2, 5).put(0, 2).bytes(), true, 24000, 2, "stereo"},
        {"escaped rate and object type",
         BitWriter().put(31, 5).put(2, 6).put(15, 4).put(37800, 24).put(1, 4).put(0, 1).bytes(), true, 37800, 1,
         "mono"},
        {"configuration 0 leaves the channels", bytes({0x12, 0x00}), true, 44100, 0, nullptr},
        {"configuration 7 is 7.1 with front centre pair", bytes({0x11, 0xB8}), true, 48000, 8, "7.1(wide-side)"},
        {"object type 0", bytes({0x02, 0x10}), false, 0, 0, nullptr},
        {"cut short", bytes({0x12}), false, 0, 0, nullptr},
        {"reserved rate index", bytes({0x16, 0x90}), false, 0, 0, nullptr},
    };
    for (const AacCase& c : cases) {
        SCOPED_TRACE(c.what);
        TrackInfo t = fresh_track(kTrackAudio);
        EXPECT_EQ(read_aac_config(u8(c.data), c.data.size(), &t), c.ok);
        EXPECT_EQ(t.sample_rate, c.sample_rate);
        EXPECT_EQ(t.channels, c.channels);
        const char* layout = channel_layout_name(t.channel_mask);
        EXPECT_STREQ(layout, c.layout);
    }
}

// Cut, malformed and hostile configurations: each ends quietly, and no
// reader goes past the bytes it was given (the sanitizer build checks).
TEST(CodecConfig, MalformedConfigurationsEndQuietly) {
    const struct {
        Reader reader;
        const Bytes* data;
    } readers[] = {
        {read_avc_config, &kAvcC},          {read_hevc_config, &kHvcC},
        {read_av1_config, &kAv1C},          {read_vp_config, &kVpcC},
        {read_mpeg_video_sequence, &kMpeg2Sequence}, {read_aac_config, &kAacConfig},
        {read_mpeg4_visual_config, &kMpeg4Visual},
    };
    for (const auto& r : readers) {
        for (size_t n = 0; n < r.data->size(); ++n) {
            Bytes cut = r.data->substr(0, n);  // its own allocation: overreads show
            TrackInfo t = fresh_track(kTrackVideo);
            r.reader(u8(cut), cut.size(), &t);
            EXPECT_LE(t.width, 720);
        }
    }
    // A wrong version, a parameter set length beyond the record, an array
    // count far beyond the bytes, an OBU size of 2^56.
    TrackInfo t = fresh_track(kTrackVideo);
    EXPECT_FALSE(read_avc_config(u8(bytes({2, 100, 0, 30, 0xFF, 0xE1})), 6, &t));
    Bytes avc = kAvcC;
    avc[7] = char(0xFF);
    EXPECT_TRUE(read_avc_config(u8(avc), avc.size(), &t));
    EXPECT_EQ(t.profile, 110);
    EXPECT_EQ(t.width, 0);
    Bytes hvc = kHvcC.substr(0, 23);
    hvc[22] = char(0xFF);
    EXPECT_TRUE(read_hevc_config(u8(hvc), hvc.size(), &t));
    Bytes av1 = bytes({0x81, 0x00, 0x0C, 0x00, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00});
    t = fresh_track(kTrackVideo);
    EXPECT_TRUE(read_av1_config(u8(av1), av1.size(), &t));
    EXPECT_EQ(t.width, 0);
    EXPECT_FALSE(read_vp_config(u8(bytes({2, 0, 0, 0, 0, 10, 0x82})), 7, &t));
}

struct MaskCase {
    const char* what;
    Bytes header;
    const char* layout;
};

TEST(CodecConfig, AudioFramesGiveTheirChannelLayout) {
    const MaskCase cases[] = {
        {"MPEG audio stereo", bytes({0xFF, 0xFB, 0x90, 0x00}), "stereo"},
        {"MPEG audio mono", bytes({0xFF, 0xF3, 0x80, 0xC0}), "mono"},
        {"ADTS configuration 2", bytes({0xFF, 0xF1, 0x50, 0x80, 0x40, 0x1F, 0xFC}), "stereo"},
        {"ADTS configuration 7", bytes({0xFF, 0xF1, 0x4D, 0xC0, 0x40, 0x1F, 0xFC}), "7.1(wide-side)"},
        {"LOAS mono", bytes({0x56, 0xE0, 0x83, 0x20, 0x00, 0x12, 0x08, 0x1F}), "mono"},
        {"AC-3 3/2 with LFE", bytes({0x0B, 0x77, 0, 0, 0x1C, 0x40, 0xE1, 0}), "5.1(side)"},
        {"AC-3 2/0", bytes({0x0B, 0x77, 0, 0, 0x84, 0x40, 0x58, 0}), "stereo"},
        {"E-AC-3 3/2 with LFE", bytes({0x0B, 0x77, 0x01, 0x7F, 0x3F, 0x80, 0, 0}), "5.1(side)"},
        {"DTS stereo", bytes({0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB0, 0xB6, 0xC0, 0x01}), "stereo"},
        // Arrangement 9 (C L R SL SR) with the LFE flag.
        {"DTS 5.1", bytes({0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB2, 0x76, 0xC0, 0x03}), "5.1(side)"},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.what);
        AudioFrame f{};
        const unsigned char* p = u8(c.header);
        ASSERT_TRUE(parse_mpeg_audio_frame(p, c.header.size(), &f) || parse_adts_frame(p, c.header.size(), &f) ||
                    parse_loas_frame(p, c.header.size(), &f) || parse_ac3_frame(p, c.header.size(), &f) ||
                    parse_dts_frame(p, c.header.size(), &f));
        EXPECT_STREQ(channel_layout_name(f.channel_mask), c.layout);
    }
}

}  // namespace
