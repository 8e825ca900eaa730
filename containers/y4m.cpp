#include "containers/y4m.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/tracks.h"
#include "platform/platform.h"

// The header line, "YUV4MPEG2 " and fields separated by blanks up to a line
// feed, must end within this many bytes; the first frame header follows.
static const size_t kHeaderWindow = 4096;
static const char kSignature[] = "YUV4MPEG2 ";
static const size_t kSignatureLength = sizeof kSignature - 1;
// Every frame starts with "FRAME", optional fields and a line feed.
static const char kFrameMark[] = "FRAME";
static const size_t kFrameMarkLength = sizeof kFrameMark - 1;
// Picture sizes beyond this are taken as a misread header.
static const int64_t kMaxDimension = 65535;

// The colour space (C field) as planes: the two chroma planes, each
// subsampled by 2^shift across and down (none for mono), an alpha plane,
// bytes per sample; and the uncompressed FourCC of that layout. Without a
// C field the pictures are 4:2:0.
struct Y4mColour {
    const char* token;
    int chroma_planes;
    int shift_x;
    int shift_y;
    int alpha_planes;
    int sample_bytes;
    CodecKey key;
};
static const Y4mColour kColours[] = {
    {"420jpeg", 2, 1, 1, 0, 1, {"msvid", fourcc("I420")}},
    {"420mpeg2", 2, 1, 1, 0, 1, {"msvid", fourcc("I420")}},
    {"420paldv", 2, 1, 1, 0, 1, {"msvid", fourcc("I420")}},
    {"420", 2, 1, 1, 0, 1, {"msvid", fourcc("I420")}},
    {"411", 2, 2, 0, 0, 1, {"msvid", fourcc("Y41B")}},
    {"422", 2, 1, 0, 0, 1, {"msvid", fourcc("Y42B")}},
    {"444", 2, 0, 0, 0, 1, {"msvid", fourcc("I444")}},
    {"444alpha", 2, 0, 0, 1, 1, {"msvid", fourcc("YUVA")}},
    {"mono", 0, 0, 0, 0, 1, {"msvid", fourcc("Y800")}},
    {"420p9", 2, 1, 1, 0, 2, {"msvid", fourcc("I09L")}},
    {"420p10", 2, 1, 1, 0, 2, {"msvid", fourcc("I0AL")}},
    {"420p12", 2, 1, 1, 0, 2, {"msvid", fourcc("I0CL")}},
    {"420p14", 2, 1, 1, 0, 2, {}},
    {"420p16", 2, 1, 1, 0, 2, {"msvid", fourcc("I0FL")}},
    {"422p9", 2, 1, 0, 0, 2, {"msvid", fourcc("I29L")}},
    {"422p10", 2, 1, 0, 0, 2, {"msvid", fourcc("I2AL")}},
    {"422p12", 2, 1, 0, 0, 2, {"msvid", fourcc("I2CL")}},
    {"422p14", 2, 1, 0, 0, 2, {}},
    {"422p16", 2, 1, 0, 0, 2, {}},
    {"444p9", 2, 0, 0, 0, 2, {"msvid", fourcc("I49L")}},
    {"444p10", 2, 0, 0, 0, 2, {"msvid", fourcc("I4AL")}},
    {"444p12", 2, 0, 0, 0, 2, {"msvid", fourcc("I4CL")}},
    {"444p14", 2, 0, 0, 0, 2, {}},
    {"444p16", 2, 0, 0, 0, 2, {"msvid", fourcc("I4FL")}},
    {"mono9", 0, 0, 0, 0, 2, {}},
    {"mono10", 0, 0, 0, 0, 2, {}},
    {"mono12", 0, 0, 0, 0, 2, {}},
    {"mono16", 0, 0, 0, 0, 2, {}},
};
static const Y4mColour& kDefaultColour = kColours[3];

static const Y4mColour* colour_named(const char* token, size_t length) {
    for (const Y4mColour& c : kColours)
        if (strlen(c.token) == length && memcmp(c.token, token, length) == 0) return &c;
    return nullptr;
}

// A decimal number of at most 9 digits at text[*at], stopping at the first
// non-digit; -1 when there is none or it is longer.
static int64_t read_number(const char* text, size_t end, size_t* at) {
    int64_t value = 0;
    size_t start = *at;
    while (*at < end && text[*at] >= '0' && text[*at] <= '9') {
        if (*at - start >= 9) return -1;
        value = value * 10 + (text[(*at)++] - '0');
    }
    return *at == start ? -1 : value;
}

// A ratio "N:D" at text[at]; each part -1 when it is missing or too long.
static void read_ratio(const char* text, size_t end, size_t at, int64_t* num, int64_t* den) {
    *num = read_number(text, end, &at);
    *den = -1;
    if (at < end && text[at] == ':') {
        ++at;
        *den = read_number(text, end, &at);
    }
}

struct Y4mHeader {
    int64_t width;
    int64_t height;
    int64_t rate_num;
    int64_t rate_den;
    const Y4mColour* colour;  // null when the C field names an unknown space
    char interlacing;         // the I field: 'p', 't', 'b', 'm'; 0 when absent
    int64_t aspect_num;       // the A field: the pixels' aspect ratio; 0 when absent
    int64_t aspect_den;
};

// The fields of the header line text[0, end): each is a letter and its
// value up to the next blank. Unknown letters are passed over.
static void parse_fields(const char* text, size_t end, Y4mHeader* h) {
    size_t at = 0;
    // Each field moves the walk past at least its letter.
    while (at < end) {
        size_t field_end = at;
        while (field_end < end && text[field_end] != ' ') ++field_end;
        char letter = text[at];
        size_t value = at + 1;
        if (letter == 'W') {
            h->width = read_number(text, field_end, &value);
        } else if (letter == 'H') {
            h->height = read_number(text, field_end, &value);
        } else if (letter == 'F') {
            read_ratio(text, field_end, value, &h->rate_num, &h->rate_den);
        } else if (letter == 'C') {
            h->colour = colour_named(text + value, field_end - value);
        } else if (letter == 'I') {
            if (value < field_end) h->interlacing = text[value];
        } else if (letter == 'A') {
            int64_t num, den;
            read_ratio(text, field_end, value, &num, &den);
            if (num > 0 && den > 0) {
                h->aspect_num = num;
                h->aspect_den = den;
            }
        }
        at = field_end + 1;
    }
}

// Bytes of one picture in the colour space, chroma sizes rounded up.
static int64_t picture_bytes(const Y4mHeader& h) {
    const Y4mColour& c = *h.colour;
    int64_t luma = h.width * h.height;
    int64_t chroma_w = (h.width + (int64_t(1) << c.shift_x) - 1) >> c.shift_x;
    int64_t chroma_h = (h.height + (int64_t(1) << c.shift_y) - 1) >> c.shift_y;
    return (luma * (1 + c.alpha_planes) + chroma_w * chroma_h * c.chroma_planes) * c.sample_bytes;
}

// The duration from the file's length: the frames are each a header and one
// picture, and the first frame header's length is taken for all of them.
static void set_frames_duration(FILE* file, const char* text, size_t size, size_t header_end, const Y4mHeader& h,
                                IdentResult* record) {
    size_t frame = header_end + 1;
    const char* frame_end = static_cast<const char*>(memchr(text + frame, '\n', size - frame));
    if (record->frame_rate == 0 || !frame_end || size - frame < kFrameMarkLength ||
        memcmp(text + frame, kFrameMark, kFrameMarkLength) != 0)
        return;
    int64_t frame_size = int64_t(frame_end - (text + frame)) + 1 + picture_bytes(h);
    int64_t frames = (int64_t(file_length(file)) - int64_t(frame)) / frame_size;
    if (frames > 0) set_duration(file, record, double(frames) * double(h.rate_den) / double(h.rate_num));
}

// The stream as the file's one video track: its sample depth from the colour
// space's name ("420p10": 10 bits; no number: 8), its field order and the
// display aspect ratio that the pixels' aspect ratio gives.
static void add_y4m_track(const Y4mHeader& h, CodecKey key, IdentResult* record) {
    TrackInfo* track = add_record_video_track(record, key);
    if (!track) return;
    track->level = -1;  // uncompressed pictures have no levels
    // The depth is the number that ends a wide space's name ("420p10", "mono12").
    if (h.colour) {
        const char* token = h.colour->token;
        const char* digits = token + strlen(token);
        while (digits > token && digits[-1] >= '0' && digits[-1] <= '9') --digits;
        track->bit_depth = h.colour->sample_bytes == 1 ? 8 : atoi(digits);
    }
    if (h.interlacing == 'p') track->scan = kScanProgressive;
    if (h.interlacing == 't' || h.interlacing == 'b' || h.interlacing == 'm') track->scan = kScanInterlaced;
    if (h.aspect_num > 0) set_display_aspect(track, h.width, h.height, h.aspect_num, h.aspect_den);
}

bool identify_y4m(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    if (!has_signature(file, 0, kSignature, 8) || !has_signature(file, 8, kSignature + 8, 2)) return false;
    char text[kHeaderWindow];
    size_t size = read_window(file, 0, reinterpret_cast<unsigned char*>(text), sizeof text);
    const char* line_end = static_cast<const char*>(memchr(text, '\n', size));
    if (!line_end) return false;
    size_t header_end = size_t(line_end - text);
    Y4mHeader h = {0, 0, 0, 0, &kDefaultColour, 0, 0, 0};
    parse_fields(text + kSignatureLength, header_end - kSignatureLength, &h);
    if (h.width <= 0 || h.height <= 0 || h.width > kMaxDimension || h.height > kMaxDimension) return false;

    set_format(record, {"YUV4MPEG2 Raw Video (Y4M)", "Y4M", "mjpegtools", "https://mjpeg.sourceforge.io"});
    record->has_video = 1;
    record->width = int32_t(h.width);
    record->height = int32_t(h.height);
    if (h.rate_num > 0 && h.rate_den > 0) record->frame_rate = double(h.rate_num) / double(h.rate_den);
    if (!h.colour) {
        add_y4m_track(h, {}, record);
        return true;
    }
    set_video_codec(record, h.colour->key);
    set_frames_duration(file, text, size, header_end, h, record);
    add_y4m_track(h, h.colour->key, record);
    return true;
}
