#include "mpeg/video_headers.h"

#include "model/bit_reader.h"
#include "mpeg/mpeg.h"

// A parameter set is read from a copy without its emulation prevention
// bytes; the fields wanted here lie well inside this many bytes.
static const size_t kMaxParameterSet = 1024;
// Picture sizes beyond this are taken as a misread header.
static const int64_t kMaxDimension = 65535;
// Counts that a valid parameter set keeps small; a larger one is malformed.
static const uint32_t kMaxPicOrderCycle = 255;
static const uint32_t kMaxShortTermSets = 64;
static const uint32_t kMaxLongTermPics = 32;
static const uint32_t kMaxDeltaPics = 16;
// Bit depths beyond this are taken as a misread field.
static const uint32_t kMaxBitDepth = 16;

bool parse_mpeg_sequence_header(const unsigned char* p, size_t size, VideoParams* params) {
    if (size < 4) return false;
    VideoParams v{};
    v.width = (p[0] << 4) | (p[1] >> 4);
    v.height = ((p[1] & 0x0F) << 8) | p[2];
    v.frame_rate = double(mpeg_frame_rates[p[3] & 0x0F]);
    if (v.width == 0 || v.height == 0) return false;
    *params = v;
    return true;
}

// Display aspect ratios of MPEG-2's aspect_ratio_information 2 to 4 (1 is
// square samples).
static const int32_t kMpeg2Aspect[5][2] = {{0, 0}, {0, 0}, {4, 3}, {16, 9}, {221, 100}};
static const uint32_t kExtensionStart = 0xB5;
static const uint32_t kUserDataStart = 0xB2;
static const uint32_t kSequenceExtension = 1;
static const uint32_t kDisplayExtension = 2;
static const size_t kQuantMatrixBits = 64 * 8;

bool parse_mpeg_sequence(const unsigned char* data, size_t size, VideoParams* params) {
    if (size < 12 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0xB3) return false;
    VideoParams v{};
    if (!parse_mpeg_sequence_header(data + 4, size - 4, &v)) return false;
    const uint32_t aspect = data[7] >> 4;
    const uint32_t rate_code = data[7] & 0x0F;
    BitReader bits(data + 4, size - 4);
    bits.skip_bits(62);  // size, aspect, rate, bit rate, marker, buffer size, constrained
    if (bits.read_flag()) bits.skip_bits(kQuantMatrixBits);
    if (bits.read_flag()) bits.skip_bits(kQuantMatrixBits);
    v.bit_depth = 8;
    v.has_chroma = 1;
    v.chroma_format = 1;
    v.scan = 1;  // MPEG-1 has only frames
    v.has_range = 1;  // MPEG-1 and MPEG-2 video are limited range
    v.full_range = 0;
    if (aspect == 1) {
        v.sar_num = v.sar_den = 1;
    }
    if (bits.failed) {
        *params = v;
        return true;
    }
    // The units after the header, up to the first that is neither an
    // extension nor user data (a group or a picture).
    bool mpeg2 = false;
    for (size_t i = 4 + (bits.position + 7) / 8; i + 4 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint32_t code = data[i + 3];
        if (code != kExtensionStart && code != kUserDataStart) break;
        if (code != kExtensionStart) continue;
        BitReader ext(data + i + 4, size - i - 4);
        const uint32_t id = ext.read_bits(4);
        if (id == kSequenceExtension) {
            const uint32_t profile_level = ext.read_bits(8);
            const bool progressive = ext.read_flag();
            const uint32_t chroma = ext.read_bits(2);
            const uint32_t width_ext = ext.read_bits(2);
            const uint32_t height_ext = ext.read_bits(2);
            ext.skip_bits(12 + 1 + 8 + 1);  // bit rate, marker, buffer size, low delay
            const uint32_t rate_n = ext.read_bits(2);
            const uint32_t rate_d = ext.read_bits(5);
            if (ext.failed) break;
            mpeg2 = true;
            // Profile and level as their codes; an escaped value names
            // neither.
            if (!(profile_level & 0x80)) {
                v.has_profile = 1;
                v.profile = int32_t((profile_level >> 4) & 0x07);
                v.level = int32_t(profile_level & 0x0F);
            }
            v.scan = progressive ? 1 : 2;
            if (chroma != 0) v.chroma_format = int32_t(chroma);
            v.width += int32_t(width_ext << 12);
            v.height += int32_t(height_ext << 12);
            v.frame_rate = double(mpeg_frame_rates[rate_code]) * double(rate_n + 1) / double(rate_d + 1);
        } else if (id == kDisplayExtension) {
            ext.skip_bits(3);  // video format
            if (ext.read_flag()) {
                const uint32_t primaries = ext.read_bits(8);
                const uint32_t transfer = ext.read_bits(8);
                const uint32_t matrix = ext.read_bits(8);
                if (!ext.failed) {
                    v.has_colour = 1;
                    v.colour_primaries = uint8_t(primaries);
                    v.colour_transfer = uint8_t(transfer);
                    v.colour_matrix = uint8_t(matrix);
                }
            }
        }
    }
    // MPEG-2 states the display aspect ratio itself; MPEG-1's codes other
    // than square samples are left out.
    if (mpeg2) {
        if (aspect >= 2 && aspect <= 4) {
            v.sar_num = v.sar_den = 0;
            v.dar_num = kMpeg2Aspect[aspect][0];
            v.dar_den = kMpeg2Aspect[aspect][1];
        }
    }
    *params = v;
    return true;
}

// Copies a NAL unit's payload, dropping each 03 that follows two zero bytes
// (the writer put it there so that no start code appears inside), and stops
// at the next start code.
static size_t unescape_nal(const unsigned char* nal, size_t size, unsigned char* out) {
    size_t n = 0;
    int zeros = 0;
    for (size_t i = 0; i < size && n < kMaxParameterSet; ++i) {
        unsigned char b = nal[i];
        if (zeros >= 2 && b <= 0x02) break;
        if (zeros >= 2 && b == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out[n++] = b;
    }
    return n;
}

static bool fits_picture(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

// Scaling lists only need passing over: each entry is a signed delta.
static void skip_h264_scaling_list(BitReader& bits, int size) {
    int64_t last = 8, next = 8;
    for (int j = 0; j < size && !bits.failed; ++j) {
        if (next != 0) next = ((last + bits.read_se()) % 256 + 256) % 256;
        if (next != 0) last = next;
    }
}

// Sample aspect ratios by aspect_ratio_idc 1 to 16; 255 gives its own.
static const int32_t kSampleAspect[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                             {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                             {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
static const uint32_t kExtendedSar = 255;

// The start of the video usability information, alike in H.264 and HEVC:
// aspect ratio, overscan, signal type (range, colour description) and
// chroma sample location. A field counts only when it was read whole.
static void read_vui_start(BitReader& bits, VideoParams* v) {
    if (bits.read_flag()) {
        uint32_t idc = bits.read_bits(8);
        int32_t num = 0, den = 0;
        if (idc == kExtendedSar) {
            num = int32_t(bits.read_bits(16));
            den = int32_t(bits.read_bits(16));
        } else if (idc < 17) {
            num = kSampleAspect[idc][0];
            den = kSampleAspect[idc][1];
        }
        if (!bits.failed && num > 0 && den > 0) {
            v->sar_num = num;
            v->sar_den = den;
        }
    }
    if (bits.read_flag()) bits.skip_bits(1);  // overscan
    if (bits.read_flag()) {                   // signal type
        bits.skip_bits(3);                    // video format
        bool full = bits.read_flag();
        if (!bits.failed) {
            v->has_range = 1;
            v->full_range = full ? 1 : 0;
        }
        if (bits.read_flag()) {
            uint32_t primaries = bits.read_bits(8);
            uint32_t transfer = bits.read_bits(8);
            uint32_t matrix = bits.read_bits(8);
            if (!bits.failed) {
                v->has_colour = 1;
                v->colour_primaries = uint8_t(primaries);
                v->colour_transfer = uint8_t(transfer);
                v->colour_matrix = uint8_t(matrix);
            }
        }
    }
    if (bits.read_flag()) {  // chroma sample location
        bits.read_ue();
        bits.read_ue();
    }
}

// Profiles whose sequence parameter set carries the chroma format, bit
// depths and scaling matrices.
static bool h264_has_chroma_fields(uint32_t profile) {
    static const uint32_t kProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    for (uint32_t p : kProfiles)
        if (p == profile) return true;
    return false;
}

// The coding facts of a parsed parameter set; a bit depth the set does not
// state is the 8 bits it then means.
static CodingParams coding_params_of(const VideoParams& v, uint32_t constraints) {
    return CodingParams{uint32_t(v.profile), constraints, uint32_t(v.level), uint32_t(v.chroma_format),
                        uint32_t(v.bit_depth > 0 ? v.bit_depth : 8)};
}

bool parse_h264_sps(const unsigned char* nal, size_t size, VideoParams* params, CodingParams* coding) {
    if (size < 2 || (nal[0] & 0x1F) != 7) return false;
    unsigned char rbsp[kMaxParameterSet];
    size_t n = unescape_nal(nal + 1, size - 1, rbsp);
    BitReader bits(rbsp, n);
    uint32_t profile = bits.read_bits(8);
    uint32_t constraints = bits.read_bits(8);
    uint32_t level = bits.read_bits(8);
    bits.read_ue();      // parameter set id
    uint32_t chroma_format = 1;
    bool separate_planes = false;
    uint32_t luma_depth = 8;
    if (h264_has_chroma_fields(profile)) {
        chroma_format = bits.read_ue();
        if (chroma_format > 3) return false;
        if (chroma_format == 3) separate_planes = bits.read_flag();
        luma_depth = bits.read_ue() + 8;
        bits.read_ue();  // chroma bit depth
        bits.skip_bits(1);
        if (bits.read_flag()) {
            for (int i = 0; i < (chroma_format != 3 ? 8 : 12) && !bits.failed; ++i)
                if (bits.read_flag()) skip_h264_scaling_list(bits, i < 6 ? 16 : 64);
        }
    }
    bits.read_ue();  // frame number size
    uint32_t poc_type = bits.read_ue();
    if (poc_type == 0) {
        bits.read_ue();
    } else if (poc_type == 1) {
        bits.skip_bits(1);
        bits.read_se();
        bits.read_se();
        uint32_t cycle = bits.read_ue();
        if (cycle > kMaxPicOrderCycle) return false;
        for (uint32_t i = 0; i < cycle; ++i) bits.read_se();
    }
    bits.read_ue();      // reference frames
    bits.skip_bits(1);   // gaps allowed
    int64_t width_mbs = int64_t(bits.read_ue()) + 1;
    int64_t height_units = int64_t(bits.read_ue()) + 1;
    int64_t frame_mbs_only = bits.read_flag() ? 1 : 0;
    if (!frame_mbs_only) bits.skip_bits(1);
    bits.skip_bits(1);  // direct 8x8 inference
    int64_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (bits.read_flag())
        for (int64_t& c : crop) c = bits.read_ue();
    if (bits.failed) return false;
    // Crop offsets count chroma samples: two luma samples across for 4:2:0
    // and 4:2:2, two down for 4:2:0, and field pairs in interlaced frames.
    uint32_t chroma_array = separate_planes ? 0 : chroma_format;
    int64_t unit_x = chroma_array == 1 || chroma_array == 2 ? 2 : 1;
    int64_t unit_y = (chroma_array == 1 ? 2 : 1) * (2 - frame_mbs_only);
    int64_t width = width_mbs * 16 - unit_x * (crop[0] + crop[1]);
    int64_t height = (2 - frame_mbs_only) * height_units * 16 - unit_y * (crop[2] + crop[3]);
    if (!fits_picture(width, height)) return false;
    VideoParams v{};
    v.width = int32_t(width);
    v.height = int32_t(height);
    v.has_profile = 1;
    v.profile = int32_t(profile);
    v.level = int32_t(level);
    if (luma_depth <= kMaxBitDepth) v.bit_depth = int32_t(luma_depth);
    v.has_chroma = 1;
    v.chroma_format = int32_t(chroma_format);
    // Pictures coded as field pairs or adaptive frame/field: interlaced.
    v.scan = frame_mbs_only ? 1 : 2;

    // Video usability information: the timing fields give the frame rate,
    // a tick being half a frame.
    if (bits.read_flag()) {
        read_vui_start(bits, &v);
        if (bits.read_flag()) {
            uint32_t units_in_tick = bits.read_bits(32);
            uint32_t time_scale = bits.read_bits(32);
            if (!bits.failed && units_in_tick != 0 && time_scale != 0)
                v.frame_rate = double(time_scale) / (2.0 * double(units_in_tick));
        }
    }
    *params = v;
    if (coding) *coding = coding_params_of(v, constraints);
    return true;
}

// Profile, tier and level: a general part of 96 bits (profile space, tier,
// profile, compatibility and constraint flags, level), then flags and parts
// for each sub-layer.
static void read_hevc_profile_tier_level(BitReader& bits, uint32_t sub_layers, VideoParams* v) {
    bits.skip_bits(3);  // profile space, tier
    uint32_t profile = bits.read_bits(5);
    bits.skip_bits(80);
    uint32_t level = bits.read_bits(8);
    if (!bits.failed) {
        v->has_profile = 1;
        v->profile = int32_t(profile);
        v->level = int32_t(level);
    }
    bool profile_present[8] = {};
    bool level_present[8] = {};
    for (uint32_t i = 0; i < sub_layers; ++i) {
        profile_present[i] = bits.read_flag();
        level_present[i] = bits.read_flag();
    }
    if (sub_layers > 0)
        for (uint32_t i = sub_layers; i < 8; ++i) bits.skip_bits(2);
    for (uint32_t i = 0; i < sub_layers; ++i) {
        if (profile_present[i]) bits.skip_bits(88);
        if (level_present[i]) bits.skip_bits(8);
    }
}

static void skip_hevc_scaling_lists(BitReader& bits) {
    for (int size_id = 0; size_id < 4; ++size_id) {
        for (int matrix = 0; matrix < 6 && !bits.failed; matrix += size_id == 3 ? 3 : 1) {
            if (!bits.read_flag()) {
                bits.read_ue();  // copied from a reference list
                continue;
            }
            int coefficients = size_id == 0 ? 16 : 64;
            if (size_id > 1) bits.read_se();
            for (int i = 0; i < coefficients && !bits.failed; ++i) bits.read_se();
        }
    }
}

// A short-term reference picture set; returns how many pictures it names,
// which the next set may predict from, or -1 when it is malformed.
static int skip_hevc_short_term_set(BitReader& bits, uint32_t index, const int* delta_pics) {
    if (index != 0 && bits.read_flag()) {
        bits.skip_bits(1);  // sign
        bits.read_ue();     // magnitude
        int count = 0;
        for (int j = 0; j <= delta_pics[index - 1] && !bits.failed; ++j) {
            bool used = bits.read_flag();
            if (used || bits.read_flag()) ++count;
        }
        return count;
    }
    uint32_t negative = bits.read_ue();
    uint32_t positive = bits.read_ue();
    if (negative > kMaxDeltaPics || positive > kMaxDeltaPics) return -1;
    for (uint32_t i = 0; i < negative + positive && !bits.failed; ++i) {
        bits.read_ue();
        bits.skip_bits(1);
    }
    return int(negative + positive);
}

bool parse_hevc_sps(const unsigned char* nal, size_t size, VideoParams* params, CodingParams* coding) {
    if (size < 3 || ((nal[0] >> 1) & 0x3F) != 33) return false;
    unsigned char rbsp[kMaxParameterSet];
    size_t n = unescape_nal(nal + 2, size - 2, rbsp);
    BitReader bits(rbsp, n);
    bits.skip_bits(4);  // video parameter set id
    uint32_t sub_layers = bits.read_bits(3);
    bits.skip_bits(1);
    if (sub_layers > 6) return false;
    VideoParams v{};
    read_hevc_profile_tier_level(bits, sub_layers, &v);
    bits.read_ue();  // parameter set id
    uint32_t chroma_format = bits.read_ue();
    if (chroma_format > 3) return false;
    bool separate_planes = chroma_format == 3 && bits.read_flag();
    int64_t width = bits.read_ue();
    int64_t height = bits.read_ue();
    const int64_t coded_width = width, coded_height = height;
    if (bits.read_flag()) {
        // The conformance window counts chroma samples.
        int64_t unit_x = !separate_planes && (chroma_format == 1 || chroma_format == 2) ? 2 : 1;
        int64_t unit_y = !separate_planes && chroma_format == 1 ? 2 : 1;
        int64_t left = bits.read_ue(), right = bits.read_ue();
        int64_t top = bits.read_ue(), bottom = bits.read_ue();
        width -= unit_x * (left + right);
        height -= unit_y * (top + bottom);
    }
    if (bits.failed || !fits_picture(width, height)) return false;
    v.width = int32_t(width);
    v.height = int32_t(height);
    if ((coded_width != width || coded_height != height) && fits_picture(coded_width, coded_height)) {
        v.coded_width = int32_t(coded_width);
        v.coded_height = int32_t(coded_height);
    }
    v.has_chroma = 1;
    v.chroma_format = int32_t(chroma_format);

    // Everything up to the usability information is passed over for its
    // timing fields, the colour description and the field sequence flag.
    uint32_t luma_depth = bits.read_ue() + 8;
    if (!bits.failed && luma_depth <= kMaxBitDepth) v.bit_depth = int32_t(luma_depth);
    bits.read_ue();  // chroma bit depth
    uint32_t poc_lsb_bits = bits.read_ue() + 4;
    if (poc_lsb_bits > 16) poc_lsb_bits = 16;
    bool ordering_for_all = bits.read_flag();
    for (uint32_t i = ordering_for_all ? 0 : sub_layers; i <= sub_layers; ++i) {
        bits.read_ue();
        bits.read_ue();
        bits.read_ue();
    }
    for (int i = 0; i < 6; ++i) bits.read_ue();  // block sizes and depths
    if (bits.read_flag() && bits.read_flag()) skip_hevc_scaling_lists(bits);
    bits.skip_bits(2);  // asymmetric motion partitions, sample adaptive offset
    if (bits.read_flag()) {  // PCM
        bits.skip_bits(8);
        bits.read_ue();
        bits.read_ue();
        bits.skip_bits(1);
    }
    uint32_t short_term_sets = bits.read_ue();
    if (short_term_sets > kMaxShortTermSets) bits.failed = true;
    int delta_pics[kMaxShortTermSets] = {};
    for (uint32_t i = 0; i < short_term_sets && !bits.failed; ++i) {
        delta_pics[i] = skip_hevc_short_term_set(bits, i, delta_pics);
        if (delta_pics[i] < 0 || delta_pics[i] > int(2 * kMaxDeltaPics)) bits.failed = true;
    }
    if (bits.read_flag()) {  // long-term reference pictures
        uint32_t count = bits.read_ue();
        if (count > kMaxLongTermPics) bits.failed = true;
        for (uint32_t i = 0; i < count && !bits.failed; ++i) bits.skip_bits(poc_lsb_bits + 1);
    }
    bits.skip_bits(2);  // temporal motion vectors, strong intra smoothing
    // Frames unless the usability information says the pictures are fields.
    v.scan = 1;
    if (bits.read_flag()) {
        read_vui_start(bits, &v);
        bits.skip_bits(1);       // neutral chroma
        bool field_sequence = bits.read_flag();
        if (!bits.failed && field_sequence) v.scan = 2;
        bits.skip_bits(1);       // frame-field information
        if (bits.read_flag())    // default display window
            for (int i = 0; i < 4; ++i) bits.read_ue();
        if (bits.read_flag()) {  // timing: one tick per picture
            uint32_t units_in_tick = bits.read_bits(32);
            uint32_t time_scale = bits.read_bits(32);
            if (!bits.failed && units_in_tick != 0 && time_scale != 0)
                v.frame_rate = double(time_scale) / double(units_in_tick);
        }
    }
    *params = v;
    if (coding) *coding = coding_params_of(v, 0);
    return true;
}

bool find_video_params(VideoStreamKind kind, const unsigned char* data, size_t size,
                       VideoParams* params) {
    // Each candidate starts at a start code; the search moves on by a byte.
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const unsigned char* unit = data + i + 3;
        size_t left = size - i - 3;
        bool found = false;
        if (kind == kVideoMpeg && unit[0] == 0xB3) found = parse_mpeg_sequence_header(unit + 1, left - 1, params);
        if (kind == kVideoH264 && (unit[0] & 0x1F) == 7) found = parse_h264_sps(unit, left, params);
        if (kind == kVideoHevc && ((unit[0] >> 1) & 0x3F) == 33) found = parse_hevc_sps(unit, left, params);
        if (found) return true;
    }
    return false;
}
