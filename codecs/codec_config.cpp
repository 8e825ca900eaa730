#include "codecs/codec_config.h"

#include "codecs/codec_config_internal.h"
#include "model/bit_reader.h"
#include "model/byte_order.h"
#include "mpeg/video_headers.h"

void apply_video_params(const VideoParams& v, TrackInfo* track) {
    if (v.width > 0 && v.height > 0) {
        track->width = v.width;
        track->height = v.height;
    }
    // The container's own timing is the better answer; the header's only
    // fills a gap.
    if (track->frame_rate <= 0 && v.frame_rate > 0) track->frame_rate = v.frame_rate;
    if (v.has_profile) {
        track->profile = v.profile;
        track->level = v.level;
    }
    if (v.bit_depth > 0) track->bit_depth = v.bit_depth;
    if (v.scan == 1) track->scan = kScanProgressive;
    if (v.scan == 2) track->scan = kScanInterlaced;
    if (v.dar_num > 0 && v.dar_den > 0) {
        // A stated display ratio: a sample ratio that makes the picture so.
        set_display_aspect(track, 1, 1, v.dar_num, v.dar_den);
    } else if (v.width > 0 && v.height > 0) {
        set_display_aspect(track, v.width, v.height, v.sar_num, v.sar_den);
    }
    if (v.has_colour) {
        track->colour_primaries = v.colour_primaries;
        track->colour_transfer = v.colour_transfer;
        track->colour_matrix = v.colour_matrix;
    }
    if (v.has_range) track->colour_range = int8_t(v.full_range);
    if (v.coded_width > 0 && v.coded_height > 0 && v.width > 0) {
        track->coded_width = v.coded_width;
        track->coded_height = v.coded_height;
    }
    if (v.has_chroma) {
        track->has_chroma = 1;
        track->chroma_format = uint8_t(v.chroma_format);
    }
}

bool read_h264_sps_track(const unsigned char* nal, size_t size, TrackInfo* track) {
    VideoParams v{};
    CodingParams coding{};
    if (!parse_h264_sps(nal, size, &v, &coding)) return false;
    apply_video_params(v, track);
    track->has_constraints = 1;
    track->constraint_flags = uint8_t(coding.constraints);
    return true;
}

bool read_hevc_sps_track(const unsigned char* nal, size_t size, TrackInfo* track) {
    VideoParams v{};
    if (!parse_hevc_sps(nal, size, &v)) return false;
    apply_video_params(v, track);
    return true;
}

bool read_mpeg_video_sequence(const unsigned char* data, size_t size, TrackInfo* track) {
    VideoParams v{};
    if (!parse_mpeg_sequence(data, size, &v)) return false;
    apply_video_params(v, track);
    return true;
}

bool read_video_stream_start(VideoStreamKind kind, const unsigned char* data, size_t size, TrackInfo* track) {
    // Each candidate starts at a start code; the search moves on by a byte.
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const unsigned char* unit = data + i + 3;
        const size_t left = size - i - 3;
        bool found = false;
        if (kind == kVideoMpeg && unit[0] == 0xB3) found = read_mpeg_video_sequence(data + i, size - i, track);
        if (kind == kVideoH264 && (unit[0] & 0x1F) == 7) found = read_h264_sps_track(unit, left, track);
        if (kind == kVideoHevc && ((unit[0] >> 1) & 0x3F) == 33) found = read_hevc_sps_track(unit, left, track);
        if (found) return true;
    }
    return false;
}

// avcC: version 1, profile, compatibility, level, length size, then the
// sequence parameter sets, each after its 16-bit length.
static const size_t kAvcConfigHeader = 6;

bool read_avc_config(const unsigned char* data, size_t size, TrackInfo* track) {
    if (size < kAvcConfigHeader || data[0] != 1) return false;
    track->profile = data[1];
    track->level = data[3];
    track->has_constraints = 1;
    track->constraint_flags = data[2];
    track->nal_length_size = uint8_t((data[4] & 0x03) + 1);
    const size_t sets = data[5] & 0x1F;
    size_t at = kAvcConfigHeader;
    for (size_t i = 0; i < sets && at + 2 <= size; ++i) {
        const size_t length = read_u16be(data + at);
        at += 2;
        if (length > size - at) break;
        if (read_h264_sps_track(data + at, length, track)) break;
        at += length;
    }
    return true;
}

// hvcC: 22 bytes of general fields (profile, tier, level, chroma format,
// bit depths, ...), the count of arrays, then arrays of NAL units by type.
static const size_t kHevcConfigHeader = 23;
static const unsigned kHevcSpsType = 33;

bool read_hevc_config(const unsigned char* data, size_t size, TrackInfo* track) {
    if (size < kHevcConfigHeader || data[0] != 1) return false;
    track->profile = data[1] & 0x1F;
    track->level = data[12];
    track->bit_depth = (data[17] & 0x07) + 8;
    track->has_chroma = 1;
    track->chroma_format = data[16] & 0x03;
    track->nal_length_size = uint8_t((data[21] & 0x03) + 1);
    const size_t arrays = data[22];
    size_t at = kHevcConfigHeader;
    bool found = false;
    for (size_t a = 0; a < arrays && !found && at + 3 <= size; ++a) {
        const unsigned type = data[at] & 0x3F;
        const size_t units = read_u16be(data + at + 1);
        at += 3;
        for (size_t u = 0; u < units && at + 2 <= size; ++u) {
            const size_t length = read_u16be(data + at);
            at += 2;
            if (length > size - at) return true;
            if (type == kHevcSpsType && read_hevc_sps_track(data + at, length, track)) {
                found = true;
                break;
            }
            at += length;
        }
    }
    return true;
}

// vpcC (version 1): profile, level, bit depth (4 bits), chroma subsampling
// (3), full range (1), primaries, transfer, matrix. Version 0 has another
// colour layout; only profile, level and bit depth are taken from it.
static const size_t kVpConfigV1 = 12;
static const size_t kVpConfigV0 = 7;

bool read_vp_config(const unsigned char* data, size_t size, TrackInfo* track) {
    if (size < kVpConfigV0 || data[0] > 1) return false;
    const unsigned char* p = data + 4;  // after version and flags
    track->profile = p[0];
    track->level = p[1];
    const int depth = p[2] >> 4;
    if (depth > 0) track->bit_depth = depth;
    // Chroma subsampling: 0 and 1 are 4:2:0 (two sitings), 2 4:2:2, 3 4:4:4.
    if (data[0] == 1 && size >= kVpConfigV1 && ((p[2] >> 1) & 7) <= 3) {
        track->has_chroma = 1;
        const int sub = (p[2] >> 1) & 7;
        track->chroma_format = uint8_t(sub <= 1 ? 1 : sub);
    }
    if (data[0] == 1 && size >= kVpConfigV1) {
        track->colour_range = int8_t(p[2] & 1);
        track->colour_primaries = p[3];
        track->colour_transfer = p[4];
        track->colour_matrix = p[5];
    }
    return true;
}

// dvcC/dvvC/dvwC: version major and minor, then profile (7 bits), level
// (6), RPU, EL and BL present flags, and the base layer's compatibility id.
static const size_t kDolbyVisionConfig = 5;

bool read_dolby_vision_config(const unsigned char* data, size_t size, TrackInfo* track) {
    if (size < kDolbyVisionConfig) return false;
    BitReader bits(data + 2, size - 2);
    DolbyVisionConfig dv{};
    dv.profile = int32_t(bits.read_bits(7));
    dv.level = int32_t(bits.read_bits(6));
    dv.rpu = uint8_t(bits.read_bits(1));
    dv.el = uint8_t(bits.read_bits(1));
    dv.bl = uint8_t(bits.read_bits(1));
    dv.compatibility_id = int32_t(bits.read_bits(4));
    if (bits.failed) return false;
    track->has_dolby_vision = 1;
    track->dolby_vision = dv;
    track->hdr |= kDolbyVision;
    return true;
}

// Start codes 00 00 01 B0 (visual object sequence, then one byte of profile
// and level indication) and 00 00 01 20 to 2F (video object layer).
static const unsigned char kVisualObjectSequence = 0xB0;
static const unsigned kStudioProfiles = 0xE;  // high nibble 14: Simple Studio

bool read_mpeg4_visual_config(const unsigned char* data, size_t size, TrackInfo* track) {
    bool found = false;
    int indication = -1;
    // Each candidate starts at a start code; the search moves on by a byte.
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const unsigned char code = data[i + 3];
        if (code == kVisualObjectSequence && i + 5 <= size && indication < 0) {
            indication = data[i + 4];
            found = true;
        } else if (code >= 0x20 && code <= 0x2F) {
            found = true;
            if (indication < 0 || unsigned(indication) >> 4 != kStudioProfiles) {
                track->has_chroma = 1;
                track->chroma_format = 1;
            }
            break;
        }
    }
    if (indication >= 0) {
        track->profile = indication >> 4;
        // Simple profile's level 0 is coded as 8.
        track->level = track->profile == 0 && (indication & 0xF) == 8 ? 0 : indication & 0xF;
    }
    return found;
}

// AudioSpecificConfig: object type, sampling frequency (an index, or 24
// bits after index 15), channel configuration. With explicit SBR or PS
// signalling (object types 5 and 29) an extension frequency and the core
// object type follow; the track keeps the core's rate.
static const int32_t kAacSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};
static const uint32_t kEscapedRate = 15;
static const uint32_t kEscapedObjectType = 31;

static uint32_t read_object_type(BitReader& bits) {
    uint32_t type = bits.read_bits(5);
    if (type == kEscapedObjectType) type = 32 + bits.read_bits(6);
    return type;
}

static int32_t read_sampling_frequency(BitReader& bits) {
    const uint32_t index = bits.read_bits(4);
    if (index == kEscapedRate) return int32_t(bits.read_bits(24));
    return index < 13 ? kAacSampleRates[index] : 0;
}

// Channels by channel configuration; 0 leaves them to a program config.
static int32_t aac_channels(uint32_t configuration) {
    static const int32_t kChannels[15] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8};
    return configuration < 15 ? kChannels[configuration] : 0;
}

bool read_aac_config(const unsigned char* data, size_t size, TrackInfo* track) {
    BitReader bits(data, size);
    const uint32_t object_type = read_object_type(bits);
    const int32_t rate = read_sampling_frequency(bits);
    const uint32_t configuration = bits.read_bits(4);
    if (bits.failed || object_type == 0 || rate <= 0) return false;
    track->profile = int32_t(object_type);
    track->sample_rate = rate;
    const int32_t channels = aac_channels(configuration);
    if (channels > 0) track->channels = channels;
    const uint64_t mask = aac_channel_mask(int(configuration));
    if (mask) track->channel_mask = mask;
    return true;
}
