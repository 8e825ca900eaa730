#include "containers/ivf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/tracks.h"

// The stretch read from the start: the header and the first frame headers.
static const size_t kWindow = 65536;
// The header: "DKIF", version (16 bits), header size (16 bits), codec
// FourCC, width and height (16 bits each), time base as rate and scale
// (32 bits each: a tick is scale/rate seconds), frame count (32 bits), 4
// unused bytes. Each frame: its size (32 bits) and time stamp in ticks (64
// bits), then its data. All little-endian.
static const size_t kFileHeader = 32;
static const size_t kFrameHeader = 12;
// Frame headers whose time stamps are compared for the step between frames.
static const int kMaxFrames = 16;

// The codec FourCCs the VPx and AV1 tools write. They are AVI FourCCs, so
// another codec's FourCC is looked up as it stands in the same section.
struct IvfCodec {
    uint32_t fourcc;
    CodecKey key;
};
static const IvfCodec kIvfCodecs[] = {
    {fourcc("VP80"), {"msvid", fourcc("VP80")}},
    {fourcc("VP90"), {"msvid", fourcc("VP90")}},
    {fourcc("AV01"), {"msvid", fourcc("AV01")}},
};

static CodecKey ivf_codec(uint32_t code) {
    for (const IvfCodec& row : kIvfCodecs)
        if (row.fourcc == code) return row.key;
    return {"msvid", code};
}

// The smallest step between the time stamps of the first frames, in
// display order; 1 when fewer than two frames are whole in the window.
static uint64_t frame_step(const unsigned char* d, size_t size, size_t at) {
    uint64_t times[kMaxFrames];
    int count = 0;
    // Each frame moves the walk forward by at least its header.
    while (count < kMaxFrames && size - at >= kFrameHeader) {
        uint32_t frame_size = read_u32le(d + at);
        times[count++] = read_u64le(d + at + 4);
        if (size - at - kFrameHeader < frame_size) break;
        at += kFrameHeader + frame_size;
    }
    uint64_t step = 0;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            if (times[j] > times[i] && (step == 0 || times[j] - times[i] < step)) step = times[j] - times[i];
    return step != 0 ? step : 1;
}

bool identify_ivf(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    if (!has_signature(file, 0, "DKIF", 4)) return false;
    unsigned char* window = static_cast<unsigned char*>(malloc(kWindow));
    size_t size = window ? read_window(file, 0, window, kWindow) : 0;
    bool recognised = size >= kFileHeader && memcmp(window, "DKIF", 4) == 0 &&
                      read_u16le(window + 6) >= kFileHeader;
    if (recognised) {
        set_format(record, {"IVF Video File", "IVF", "The WebM Project", "https://www.webmproject.org"});
        record->has_video = 1;
        record->width = read_u16le(window + 12);
        record->height = read_u16le(window + 14);
        uint32_t rate = read_u32le(window + 16);
        uint32_t scale = read_u32le(window + 20);
        uint32_t frames = read_u32le(window + 24);
        size_t first_frame = read_u16le(window + 6);
        if (rate != 0 && scale != 0) {
            double step = double(scale) * double(frame_step(window, size, first_frame < size ? first_frame : size));
            record->frame_rate = double(rate) / step;
            set_duration(file, record, double(frames) * step / double(rate));
        }
        CodecKey key = ivf_codec(read_u32le(window + 8));
        set_video_codec(record, key);
        add_record_video_track(record, key);
    }
    free(window);
    return recognised;
}
