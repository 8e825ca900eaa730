#include "mpeg/raw_video.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/codec_config.h"
#include "model/bit_reader.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/tracks.h"
#include "mpeg/video_headers.h"

// The stretch read from the start: the parameter sets or the video object
// layer header lie in the first units, and a few picture headers after it.
static const size_t kWindow = 65536;
// MPEG-4 Part 2 picture (VOP) headers whose time stamps are compared for
// the frame rate when the layer states no fixed rate.
static const int kMaxVops = 16;
// Seconds a VOP time stamp may step forward by (its modulo_time_base run of
// 1 bits); a longer run is a misread header.
static const int kMaxModuloSeconds = 60;
// A bit depth outside these is a misread parameter set and is not shown.
static const uint32_t kMinBitDepth = 8;
static const uint32_t kMaxBitDepth = 16;

enum RawKind { kRawH264, kRawHevc, kRawMpeg4 };

// What each kind of stream is reported as, and the codec identifier (an ISO
// sample-entry type) a person knows it by.
struct RawKindInfo {
    FormatNames names;
    CodecKey codec;
};

static const RawKindInfo kRawKinds[] = {
    {{"H.264 Video Elementary Stream (Annex B)", "H.264", "ITU-T and ISO/IEC",
      "https://www.itu.int/rec/T-REC-H.264"},
     {"qtvid", fourcc("avc1")}},
    {{"HEVC Video Elementary Stream (Annex B)", "HEVC", "ITU-T and ISO/IEC",
      "https://www.itu.int/rec/T-REC-H.265"},
     {"qtvid", fourcc("hvc1")}},
    {{"MPEG-4 Part 2 Video Elementary Stream", "M4V", "Moving Picture Experts Group", "https://www.mpeg.org"},
     {"qtvid", fourcc("mp4v")}},
};

struct NamedCode {
    uint32_t code;
    const char* name;
};

// profile_idc of H.264; the constraint flags qualify some (below).
static const NamedCode kH264Profiles[] = {
    {66, "Baseline"},  {77, "Main"},         {88, "Extended"},          {100, "High"},
    {110, "High 10"},  {122, "High 4:2:2"},  {244, "High 4:4:4 Predictive"},
    {44, "CAVLC 4:4:4 Intra"}, {83, "Scalable Baseline"}, {86, "Scalable High"},
    {118, "Multiview High"},   {128, "Stereo High"},
};
// general_profile_idc of HEVC.
static const NamedCode kHevcProfiles[] = {
    {1, "Main"}, {2, "Main 10"}, {3, "Main Still Picture"}, {4, "Format Range Extensions"},
    {5, "High Throughput"}, {9, "Screen Content Coding"},
};
// profile_and_level_indication of an MPEG-4 visual object sequence.
static const NamedCode kMpeg4ProfileLevels[] = {
    {0x01, "Simple profile, level 1"},          {0x02, "Simple profile, level 2"},
    {0x03, "Simple profile, level 3"},          {0x08, "Simple profile, level 0"},
    {0xF0, "Advanced Simple profile, level 0"}, {0xF1, "Advanced Simple profile, level 1"},
    {0xF2, "Advanced Simple profile, level 2"}, {0xF3, "Advanced Simple profile, level 3"},
    {0xF4, "Advanced Simple profile, level 4"}, {0xF5, "Advanced Simple profile, level 5"},
};
static const char* const kChromaFormats[4] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};

template <size_t N>
static const char* name_of(const NamedCode (&table)[N], uint32_t code) {
    for (const NamedCode& row : table)
        if (row.code == code) return row.name;
    return nullptr;
}

// H.264 constraint flags, set 0 in the top bit of their byte.
static const uint32_t kConstraintSet1 = 0x40;
static const uint32_t kConstraintSet3 = 0x10;

// ---------------------------------------------------------------------------
// Start codes: each unit follows 00 00 01 (a zero byte more in front of
// some makes the four-byte form).

// The position after the next start code at or after from, or size.
static size_t next_unit(const unsigned char* d, size_t size, size_t from) {
    for (size_t i = from; i + 3 <= size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i + 3;
    return size;
}

// The first unit of the file: right after 00 00 01 or 00 00 00 01 at its
// very start, with at least two bytes of it, else 0 (no unit).
static size_t first_unit(const unsigned char* d, size_t size) {
    if (size >= 5 && d[0] == 0 && d[1] == 0 && d[2] == 1) return 3;
    if (size >= 6 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) return 4;
    return 0;
}

// ---------------------------------------------------------------------------
// H.264 and HEVC: a stream starts with a parameter set, an access unit
// delimiter or an SEI message, and its sequence parameter set must parse.

static bool h264_starts_stream(unsigned char header) {
    unsigned type = header & 0x1F;
    return (header & 0x80) == 0 && (type == 6 || type == 7 || type == 8 || type == 9);
}

// HEVC units have a two-byte header: type (6 bits after the forbidden
// bit), layer id (6 bits), temporal id plus 1 (3 bits, never 0).
static bool hevc_starts_stream(const unsigned char* unit) {
    unsigned type = (unit[0] >> 1) & 0x3F;
    return (unit[0] & 0x80) == 0 && (unit[1] & 0x07) != 0 &&
           (type == 32 || type == 33 || type == 34 || type == 35 || type == 39);
}

// HEVC general_profile_idc values defined so far.
static const uint32_t kMaxHevcProfile = 11;

// A sequence parameter set counts when it parses and names a known profile:
// bytes that merely happen to parse seldom do.
static bool known_profile(RawKind kind, const CodingParams& coding) {
    if (kind == kRawH264) return name_of(kH264Profiles, coding.profile) != nullptr;
    return coding.profile >= 1 && coding.profile <= kMaxHevcProfile;
}

// The first sequence parameter set of the window that parses.
static bool find_sps(RawKind kind, const unsigned char* d, size_t size, size_t at, VideoParams* video,
                     CodingParams* coding) {
    // Each step moves on to the next start code.
    for (; at + 2 <= size; at = next_unit(d, size, at)) {
        const unsigned char* unit = d + at;
        size_t left = size - at;
        bool parsed = false;
        if (kind == kRawH264 && (unit[0] & 0x1F) == 7) parsed = parse_h264_sps(unit, left, video, coding);
        if (kind == kRawHevc && ((unit[0] >> 1) & 0x3F) == 33) parsed = parse_hevc_sps(unit, left, video, coding);
        if (parsed && known_profile(kind, *coding)) return true;
    }
    return false;
}

// "High profile, level 3.1, 4:2:0, 8-bit": level_idc counts tenths in
// H.264 (9, or 11 with constraint set 3 in the first profiles, is level 1b)
// and thirtieths in HEVC.
static void write_coding_note(RawKind kind, const CodingParams& c, char* out, size_t size) {
    char profile[48];
    const char* name = kind == kRawH264 ? name_of(kH264Profiles, c.profile) : name_of(kHevcProfiles, c.profile);
    bool intra = kind == kRawH264 && (c.constraints & kConstraintSet3) &&
                 (c.profile == 110 || c.profile == 122 || c.profile == 244);
    if (kind == kRawH264 && c.profile == 66 && (c.constraints & kConstraintSet1))
        snprintf(profile, sizeof profile, "Constrained Baseline");
    else if (name)
        snprintf(profile, sizeof profile, "%s%s", name, intra ? " Intra" : "");
    else
        snprintf(profile, sizeof profile, "Profile %u", c.profile);  // an HEVC profile without a name here

    char level[24];
    bool level_1b = kind == kRawH264 && (c.level == 9 || (c.level == 11 && (c.constraints & kConstraintSet3) &&
                                                         (c.profile == 66 || c.profile == 77 || c.profile == 88)));
    uint32_t tenths = kind == kRawH264 ? c.level : c.level / 3;
    if (level_1b)
        snprintf(level, sizeof level, "1b");
    else if (tenths % 10 == 0)
        snprintf(level, sizeof level, "%u", tenths / 10);
    else
        snprintf(level, sizeof level, "%u.%u", tenths / 10, tenths % 10);

    if (c.bit_depth >= kMinBitDepth && c.bit_depth <= kMaxBitDepth)
        snprintf(out, size, "  %s profile, level %s, %s, %u-bit\n", profile, level, kChromaFormats[c.chroma_format & 3],
                 c.bit_depth);
    else
        snprintf(out, size, "  %s profile, level %s, %s\n", profile, level, kChromaFormats[c.chroma_format & 3]);
}

// ---------------------------------------------------------------------------
// MPEG-4 Part 2: the video object layer header gives the picture size and
// the time base; the picture (VOP) headers give time stamps in that base.

enum Mpeg4StartCode {
    kVisualObjectSequence = 0xB0,
    kGroupOfVop = 0xB3,
    kVisualObject = 0xB5,
    kVop = 0xB6,
};
static const uint32_t kExtendedPar = 15;
static const uint32_t kRectangular = 0;
static const uint32_t kGrayscaleShape = 3;
// The VBV parameters: bit rate, buffer size and occupancy in halves with
// marker bits between.
static const size_t kVbvParameterBits = 79;
enum VopType { kBVop = 2 };

static bool is_video_object(unsigned code) { return code <= 0x1F; }
static bool is_video_object_layer(unsigned code) { return code >= 0x20 && code <= 0x2F; }

struct VolHeader {
    int32_t width;
    int32_t height;
    uint32_t resolution;       // time stamp ticks per second
    uint32_t fixed_increment;  // ticks per picture when the rate is fixed, else 0
    int increment_bits;
};

// The header after a video object layer start code (00 00 01 2x). Only a
// rectangular layer carries a picture size.
static bool parse_vol(const unsigned char* d, size_t size, VolHeader* vol) {
    BitReader bits(d, size);
    bits.skip_bits(1);  // random accessible
    uint32_t object_type = bits.read_bits(8);
    uint32_t verid = 1;
    if (bits.read_flag()) {
        verid = bits.read_bits(4);
        bits.skip_bits(3);  // priority
    }
    if (bits.read_bits(4) == kExtendedPar) bits.skip_bits(16);
    if (bits.read_flag()) {
        bits.skip_bits(3);  // chroma format, low delay
        if (bits.read_flag()) bits.skip_bits(kVbvParameterBits);
    }
    uint32_t shape = bits.read_bits(2);
    if (shape == kGrayscaleShape && verid != 1) bits.skip_bits(4);
    if (!bits.read_flag()) return false;
    uint32_t resolution = bits.read_bits(16);
    if (!bits.read_flag() || resolution == 0) return false;
    // Increments take as many bits as resolution - 1 needs, at least one.
    int increment_bits = 1;
    while ((uint32_t(1) << increment_bits) < resolution) ++increment_bits;
    uint32_t fixed_increment = bits.read_flag() ? bits.read_bits(increment_bits) : 0;
    if (object_type == 0 || shape != kRectangular || !bits.read_flag()) return false;
    int32_t width = int32_t(bits.read_bits(13));
    if (!bits.read_flag()) return false;
    int32_t height = int32_t(bits.read_bits(13));
    if (!bits.read_flag() || bits.failed || width == 0 || height == 0) return false;
    *vol = VolHeader{width, height, resolution, fixed_increment, increment_bits};
    return true;
}

struct VopClock {
    int64_t base;       // whole seconds reached by the last I or P picture
    int64_t last_base;  // the same before that picture, which B pictures count from
};

// A VOP header's time stamp in ticks: whole seconds counted as a run of 1
// bits, then the increment. Gives -1 when the header is malformed.
static int64_t vop_time(const unsigned char* d, size_t size, const VolHeader& vol, VopClock* clock) {
    BitReader bits(d, size);
    uint32_t type = bits.read_bits(2);
    int seconds = 0;
    while (bits.read_flag()) {
        if (++seconds > kMaxModuloSeconds) return -1;
    }
    if (!bits.read_flag()) return -1;
    uint32_t increment = bits.read_bits(vol.increment_bits);
    if (!bits.read_flag() || bits.failed) return -1;
    int64_t base = type == kBVop ? clock->last_base : clock->base;
    if (type != kBVop) {
        clock->last_base = clock->base;
        clock->base += seconds;
    }
    return (base + seconds) * int64_t(vol.resolution) + increment;
}

// The frame rate: the fixed one the layer states, else the smallest step
// between the time stamps of the first pictures in display order.
static double mpeg4_frame_rate(const unsigned char* d, size_t size, size_t at, const VolHeader& vol) {
    if (vol.fixed_increment != 0) return double(vol.resolution) / double(vol.fixed_increment);
    int64_t times[kMaxVops];
    int count = 0;
    VopClock clock = {0, 0};
    // Each step moves on to the next start code.
    for (; at + 1 <= size && count < kMaxVops; at = next_unit(d, size, at)) {
        if (d[at] == kGroupOfVop && size - at > 3) {
            // time_code: hours (5 bits), minutes (6), a marker, seconds (6).
            BitReader bits(d + at + 1, size - at - 1);
            int64_t hours = bits.read_bits(5), minutes = bits.read_bits(6);
            bits.skip_bits(1);
            int64_t seconds = bits.read_bits(6);
            clock.base = clock.last_base = hours * 3600 + minutes * 60 + seconds;
        } else if (d[at] == kVop) {
            int64_t t = vop_time(d + at + 1, size - at - 1, vol, &clock);
            if (t < 0) break;
            times[count++] = t;
        }
    }
    // Sorted, the nearest pair of pictures is one frame apart.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && times[j - 1] > times[j]; --j) {
            int64_t t = times[j];
            times[j] = times[j - 1];
            times[j - 1] = t;
        }
    int64_t step = 0;
    for (int i = 1; i < count; ++i) {
        int64_t gap = times[i] - times[i - 1];
        if (gap > 0 && (step == 0 || gap < step)) step = gap;
    }
    return step > 0 ? double(vol.resolution) / double(step) : 0;
}

static bool mpeg4_starts_stream(unsigned code) {
    return code == kVisualObjectSequence || code == kVisualObject || is_video_object(code) ||
           is_video_object_layer(code);
}

// The first video object layer header of the window that parses, and the
// profile and level of a visual object sequence in front of it (0: none).
static bool find_vol(const unsigned char* d, size_t size, size_t at, VolHeader* vol, size_t* vol_end,
                     unsigned* profile_level) {
    *profile_level = 0;
    // Each step moves on to the next start code.
    for (; at + 2 <= size; at = next_unit(d, size, at)) {
        if (d[at] == kVisualObjectSequence) *profile_level = d[at + 1];
        if (is_video_object_layer(d[at]) && parse_vol(d + at + 1, size - at - 1, vol)) {
            *vol_end = at + 1;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------

// The profile line goes below what the codec database says of the codec,
// when it fits there whole.
static void fill_record(RawKind kind, int32_t width, int32_t height, double frame_rate, const char* note,
                        IdentResult* record) {
    set_format(record, kRawKinds[kind].names);
    record->has_video = 1;
    record->width = width;
    record->height = height;
    record->frame_rate = frame_rate;
    set_video_codec(record, kRawKinds[kind].codec);
    char* notes = record->video_codec.notes;
    size_t present = strlen(notes);
    if (strlen(note) < sizeof record->video_codec.notes - present) strcpy(notes + present, note);
}

static bool identify_window(const unsigned char* d, size_t size, IdentResult* record) {
    size_t at = first_unit(d, size);
    if (at == 0) return false;
    char note[128] = "";
    VideoParams video = {};
    CodingParams coding = {};
    RawKind kind = kRawHevc;
    bool found = hevc_starts_stream(d + at) && find_sps(kRawHevc, d, size, at, &video, &coding);
    if (!found) {
        kind = kRawH264;
        found = h264_starts_stream(d[at]) && find_sps(kRawH264, d, size, at, &video, &coding);
    }
    if (found) {
        write_coding_note(kind, coding, note, sizeof note);
        fill_record(kind, video.width, video.height, video.frame_rate, note, record);
        // The track takes what the parameter set says beyond the record:
        // profile, level, depth, scan, aspect ratio and colour.
        TrackInfo* track = add_record_video_track(record, kRawKinds[kind].codec);
        if (track) read_video_stream_start(kind == kRawH264 ? kVideoH264 : kVideoHevc, d, size, track);
        return true;
    }
    VolHeader vol = {};
    size_t vol_end = 0;
    unsigned profile_level = 0;
    if (!mpeg4_starts_stream(d[at]) || !find_vol(d, size, at, &vol, &vol_end, &profile_level)) return false;
    if (profile_level != 0) {
        const char* name = name_of(kMpeg4ProfileLevels, profile_level);
        if (name)
            snprintf(note, sizeof note, "  %s\n", name);
        else
            snprintf(note, sizeof note, "  Profile and level 0x%02X\n", profile_level);
    }
    fill_record(kRawMpeg4, vol.width, vol.height, mpeg4_frame_rate(d, size, vol_end, vol), note, record);
    add_record_video_track(record, kRawKinds[kRawMpeg4].codec);
    return true;
}

bool identify_raw_video(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    unsigned char start[4];
    if (!seek_to(file, 0) || !read_exact(file, start, sizeof start) || start[0] != 0 || start[1] != 0)
        return false;
    unsigned char* window = static_cast<unsigned char*>(malloc(kWindow));
    size_t size = window ? read_window(file, 0, window, kWindow) : 0;
    bool recognised = size > 0 && identify_window(window, size, record);
    free(window);
    if (!recognised) clear_ident_result(record);
    return recognised;
}
