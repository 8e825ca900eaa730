// av1C and the AV1 sequence header OBU it may carry.
#include "codecs/codec_config.h"
#include "codecs/codec_config_internal.h"
#include "model/bit_reader.h"

static const size_t kAv1ConfigHeader = 4;
static const uint32_t kObuSequenceHeader = 1;
// LEB128 sizes take at most 8 bytes.
static const int kMaxLeb128Bytes = 8;
static const uint32_t kSelectScreenContentTools = 2;
static const int32_t kMaxAv1Side = 65536;

static uint32_t read_uvlc(BitReader& bits) {
    int zeros = 0;
    while (!bits.failed && !bits.read_flag()) {
        if (++zeros >= 32) {
            bits.failed = true;
            return 0;
        }
    }
    if (zeros == 0) return 0;
    return uint32_t((uint64_t(1) << zeros) - 1 + bits.read_bits(zeros));
}

// The sequence header OBU's payload: size, timing, colour configuration.
static bool parse_sequence_header(const unsigned char* data, size_t size, VideoParams* v) {
    BitReader bits(data, size);
    const uint32_t profile = bits.read_bits(3);
    bits.skip_bits(1);  // still picture
    const bool reduced = bits.read_flag();
    uint32_t level = 0;
    double frame_rate = 0;
    if (reduced) {
        level = bits.read_bits(5);
    } else {
        bool decoder_model = false;
        uint32_t delay_length = 0;
        if (bits.read_flag()) {  // timing info
            const uint32_t tick = bits.read_bits(32);
            const uint32_t time_scale = bits.read_bits(32);
            if (bits.read_flag()) {  // equal picture interval
                const uint64_t ticks = uint64_t(read_uvlc(bits)) + 1;
                if (!bits.failed && tick != 0 && time_scale != 0)
                    frame_rate = double(time_scale) / (double(tick) * double(ticks));
            }
            decoder_model = bits.read_flag();
            if (decoder_model) {
                delay_length = bits.read_bits(5) + 1;
                bits.skip_bits(32 + 5 + 5);
            }
        }
        const bool display_delay = bits.read_flag();
        const uint32_t points = bits.read_bits(5) + 1;
        for (uint32_t i = 0; i < points && !bits.failed; ++i) {
            bits.skip_bits(12);  // operating point idc
            const uint32_t point_level = bits.read_bits(5);
            if (i == 0) level = point_level;
            if (point_level > 7) bits.skip_bits(1);  // tier
            if (decoder_model && bits.read_flag()) bits.skip_bits(2 * delay_length + 1);
            if (display_delay && bits.read_flag()) bits.skip_bits(4);
        }
    }
    const uint32_t width_bits = bits.read_bits(4) + 1;
    const uint32_t height_bits = bits.read_bits(4) + 1;
    const int64_t width = int64_t(bits.read_bits(int(width_bits))) + 1;
    const int64_t height = int64_t(bits.read_bits(int(height_bits))) + 1;
    if (bits.failed || width > kMaxAv1Side || height > kMaxAv1Side) return false;
    VideoParams p{};
    p.width = int32_t(width);
    p.height = int32_t(height);
    p.frame_rate = frame_rate;
    p.has_profile = 1;
    p.profile = int32_t(profile);
    p.level = int32_t(level);
    p.scan = 1;  // AV1 codes frames
    // Tools up to the colour configuration.
    if (!reduced && bits.read_flag()) bits.skip_bits(4 + 3);  // frame id lengths
    bits.skip_bits(3);  // superblock size, filter intra, intra edge filter
    if (!reduced) {
        bits.skip_bits(4);  // inter-intra, masked compound, warped motion, dual filter
        const bool order_hint = bits.read_flag();
        if (order_hint) bits.skip_bits(2);
        uint32_t screen_tools = kSelectScreenContentTools;
        if (!bits.read_flag()) screen_tools = bits.read_bits(1);
        if (screen_tools > 0 && !bits.read_flag()) bits.skip_bits(1);  // integer motion vectors
        if (order_hint) bits.skip_bits(3);
    }
    bits.skip_bits(3);  // superres, CDEF, loop restoration
    // Colour configuration.
    const bool high_depth = bits.read_flag();
    int32_t depth = high_depth ? 10 : 8;
    if (profile == 2 && high_depth) depth = bits.read_flag() ? 12 : 10;
    const bool mono = profile == 1 ? false : bits.read_flag();
    uint32_t primaries = 2, transfer = 2, matrix = 2;
    const bool described = bits.read_flag();
    if (described) {
        primaries = bits.read_bits(8);
        transfer = bits.read_bits(8);
        matrix = bits.read_bits(8);
    }
    bool full = false;
    // sRGB with the identity matrix is full range by definition.
    if (!mono && primaries == 1 && transfer == 13 && matrix == 0)
        full = true;
    else
        full = bits.read_flag();
    if (!bits.failed) {
        p.bit_depth = depth;
        // Profile 0 is 4:2:0 and profile 1 4:4:4; profile 2's subsampling
        // comes later in the header and is taken from the configuration.
        if (mono || profile < 2) {
            p.has_chroma = 1;
            p.chroma_format = mono ? 0 : profile == 1 ? 3 : 1;
        }
        if (described) {
            p.has_colour = 1;
            p.colour_primaries = uint8_t(primaries);
            p.colour_transfer = uint8_t(transfer);
            p.colour_matrix = uint8_t(matrix);
        }
        p.has_range = 1;
        p.full_range = full ? 1 : 0;
    }
    *v = p;
    return true;
}

bool read_av1_config(const unsigned char* data, size_t size, TrackInfo* track) {
    // Marker bit and version 1, then profile and level, tier and the
    // colour format bits, and the presentation delay byte.
    if (size < kAv1ConfigHeader || data[0] != 0x81) return false;
    track->profile = data[1] >> 5;
    track->level = data[1] & 0x1F;
    const bool high_depth = data[2] & 0x40;
    const bool twelve = data[2] & 0x20;
    track->bit_depth = twelve ? 12 : high_depth ? 10 : 8;
    track->scan = kScanProgressive;
    // Monochrome, then chroma subsampling in x and in y.
    const bool mono = data[2] & 0x10;
    const bool sub_x = data[2] & 0x08, sub_y = data[2] & 0x04;
    track->has_chroma = 1;
    track->chroma_format = mono ? 0 : sub_x && sub_y ? 1 : sub_x ? 2 : 3;
    // Configuration OBUs: a header byte (type, extension and size flags),
    // an extension byte, a LEB128 size.
    size_t at = kAv1ConfigHeader;
    while (at < size) {
        const unsigned header = data[at++];
        const uint32_t type = (header >> 3) & 0x0F;
        if (header & 0x04) ++at;  // extension
        size_t length = size > at ? size - at : 0;
        if (header & 0x02) {
            uint64_t value = 0;
            int i = 0;
            for (; i < kMaxLeb128Bytes && at < size; ++i) {
                const unsigned byte = data[at++];
                value |= uint64_t(byte & 0x7F) << (7 * i);
                if (!(byte & 0x80)) break;
            }
            if (i == kMaxLeb128Bytes || at > size) break;
            length = value;
        }
        if (at > size || length > size - at) break;
        if (type == kObuSequenceHeader) {
            VideoParams v{};
            if (parse_sequence_header(data + at, length, &v)) apply_video_params(v, track);
            break;
        }
        at += length;
    }
    return true;
}
