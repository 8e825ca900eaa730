#include "containers/amr.h"

#include <cstring>

#include "model/file_window.h"
#include "model/record_fill.h"
#include "platform/platform.h"

// Every frame holds 20 ms of audio.
static const int kFramesPerSecond = 50;
// A frame header: the frame type in bits 6-3, the quality bit 2.
static const int kTypeShift = 3;
static const int kTypeMask = 0xF;

// Frame sizes in bytes, header included, by frame type; 0 for the types
// that are no speech mode (comfort noise, reserved, no data).
static const int kNarrowSizes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 0, 0, 0, 0, 0, 0, 0, 0};
static const int kWideSizes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 0, 0, 0, 0, 0, 0, 0};

static const struct AmrKind {
    const char* magic;
    size_t magic_size;
    FormatNames names;
    int32_t sample_rate;
    const int* frame_sizes;
    CodecKey codec;
} kKinds[] = {
    {"#!AMR\n",
     6,
     {"Adaptive Multi-Rate (AMR)", "AMR", "3GPP", "https://www.3gpp.org"},
     8000,
     kNarrowSizes,
     {"qtaud", fourcc("samr")}},
    {"#!AMR-WB\n",
     9,
     {"Adaptive Multi-Rate Wideband (AMR-WB)", "AMR-WB", "3GPP", "https://www.3gpp.org"},
     16000,
     kWideSizes,
     {"qtaud", fourcc("sawb")}},
};

static const size_t kHeadRead = 10;  // the longer magic and a frame header

bool identify_amr(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char head[kHeadRead];
    const size_t got = read_window(file, 0, head, sizeof head);
    const AmrKind* kind = nullptr;
    for (const AmrKind& k : kKinds)
        if (got >= k.magic_size && memcmp(head, k.magic, k.magic_size) == 0) kind = &k;
    if (!kind) return false;
    set_format(record, kind->names);
    record->has_audio = 1;
    record->sample_rate = kind->sample_rate;
    record->channels = 1;
    set_audio_codec(record, kind->codec);
    if (got <= kind->magic_size) return true;

    const int frame_size = kind->frame_sizes[head[kind->magic_size] >> kTypeShift & kTypeMask];
    const int64_t length = file_length(file);
    if (frame_size == 0 || length <= int64_t(kind->magic_size)) return true;
    const int64_t frames = (length - int64_t(kind->magic_size)) / frame_size;
    record->audio_byte_rate = frame_size * kFramesPerSecond;
    record->duration = double(frames) / kFramesPerSecond;
    set_data_rate(record, length);
    return true;
}
