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

// The start of the video usability information, alike in H.264 and HEVC:
// aspect ratio, overscan, signal type and chroma sample location.
static void skip_vui_start(BitReader& bits) {
    if (bits.read_flag() && bits.read_bits(8) == 255) bits.skip_bits(32);  // aspect ratio
    if (bits.read_flag()) bits.skip_bits(1);                                // overscan
    if (bits.read_flag()) {                                                 // signal type
        bits.skip_bits(4);
        if (bits.read_flag()) bits.skip_bits(24);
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
    uint32_t bit_depth = 8;
    bool separate_planes = false;
    if (h264_has_chroma_fields(profile)) {
        chroma_format = bits.read_ue();
        if (chroma_format > 3) return false;
        if (chroma_format == 3) separate_planes = bits.read_flag();
        bit_depth = bits.read_ue() + 8;  // luma, stored less 8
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
    VideoParams v{int32_t(width), int32_t(height), 0};

    // Video usability information: the timing fields give the frame rate,
    // a tick being half a frame.
    if (bits.read_flag()) {
        skip_vui_start(bits);
        if (bits.read_flag()) {
            uint32_t units_in_tick = bits.read_bits(32);
            uint32_t time_scale = bits.read_bits(32);
            if (!bits.failed && units_in_tick != 0 && time_scale != 0)
                v.frame_rate = double(time_scale) / (2.0 * double(units_in_tick));
        }
    }
    *params = v;
    if (coding) *coding = CodingParams{profile, constraints, level, chroma_format, bit_depth};
    return true;
}

// Profile, tier and level: a general part of 96 bits, then flags and parts
// for each sub-layer.
static void skip_hevc_profile_tier_level(BitReader& bits, uint32_t sub_layers) {
    bits.skip_bits(96);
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
    // The general profile (after 2 bits of profile space and the tier flag)
    // and, 88 bits on, the general level.
    BitReader general = bits;
    general.skip_bits(3);
    uint32_t profile = general.read_bits(5);
    general.skip_bits(32 + 48);
    uint32_t level = general.read_bits(8);
    skip_hevc_profile_tier_level(bits, sub_layers);
    bits.read_ue();  // parameter set id
    uint32_t chroma_format = bits.read_ue();
    if (chroma_format > 3) return false;
    bool separate_planes = chroma_format == 3 && bits.read_flag();
    int64_t width = bits.read_ue();
    int64_t height = bits.read_ue();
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
    VideoParams v{int32_t(width), int32_t(height), 0};

    // Everything up to the usability information is passed over for its
    // timing fields.
    uint32_t bit_depth = bits.read_ue() + 8;  // luma, stored less 8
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
    if (bits.read_flag()) {
        skip_vui_start(bits);
        bits.skip_bits(3);       // neutral chroma, field sequence, frame-field information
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
    if (coding) *coding = CodingParams{profile, 0, level, chroma_format, bit_depth};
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
