#include "containers/musepack.h"

#include <cstdlib>
#include <cstring>

#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "platform/platform.h"

// Samples per channel in a frame, in both versions.
static const uint32_t kFrameSamples = 1152;
static const int32_t kRates[4] = {44100, 48000, 37800, 32000};

// SV7: "MP+", the version (low nibble 7), the frame count, then 32-bit
// little-endian words whose bit fields count from the top bit.
static const size_t kSv7Header = 28;
static const int kSv7RateShift = 16;
static const uint32_t kSv7Gapless = 0x80000000u;
static const int kSv7LastFrameShift = 20;
static const uint32_t kSv7LastFrameMask = 0x7FF;
static const int kSv7Channels = 2;

// SV8: "MPCK", then packets of a two-letter key and a size (7-bit groups,
// high group first, the top bit marking another) that counts the key and
// the size bytes themselves.
static const size_t kSv8Read = 65536;
static const size_t kSizeBytesMax = 8;
static const uint8_t kSv8Version = 8;
// Packets examined before the stream header; each moves the walk forward
// by at least its key and size.
static const int kMaxPackets = 64;

static const FormatNames kSv7 = {"Musepack SV7 (MPC)", "MPC", "Musepack Development Team",
                                 "https://www.musepack.net"};
static const FormatNames kSv8 = {"Musepack SV8 (MPC)", "MPC", "Musepack Development Team",
                                 "https://www.musepack.net"};

static void read_sv7(const unsigned char* p, IdentResult* record) {
    const uint32_t frames = read_u32le(p + 4);
    const uint32_t flags = read_u32le(p + 8);
    const uint32_t gapless = read_u32le(p + 20);
    record->has_audio = 1;
    record->channels = kSv7Channels;
    record->sample_rate = kRates[flags >> kSv7RateShift & 3];
    double samples = double(frames) * kFrameSamples;
    // A true-gapless file counts the samples of its last frame (0 for a
    // full one); the other frames are full.
    if ((gapless & kSv7Gapless) && frames > 0) {
        const uint32_t last = gapless >> kSv7LastFrameShift & kSv7LastFrameMask;
        if (last != 0 && last < kFrameSamples) samples -= kFrameSamples - last;
    }
    record->duration = samples / record->sample_rate;
}

// A variable-length number at p[*at]; false when it runs past size or
// beyond kSizeBytesMax bytes.
static bool read_varint(const unsigned char* p, size_t size, size_t* at, uint64_t* value) {
    *value = 0;
    for (size_t n = 0; n < kSizeBytesMax && *at < size; ++n) {
        const unsigned char byte = p[(*at)++];
        *value = *value << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// The stream header's payload: CRC, version, sample count, beginning
// silence, then the rate index (top 3 bits) and the channels less one (top
// 4 bits of the next byte).
static void read_stream_header(const unsigned char* p, size_t size, IdentResult* record) {
    size_t at = 5;
    uint64_t samples = 0, silence = 0;
    if (size < at || p[4] != kSv8Version || !read_varint(p, size, &at, &samples) ||
        !read_varint(p, size, &at, &silence) || size - at < 2)
        return;
    const int rate_index = p[at] >> 5;
    record->has_audio = 1;
    record->sample_rate = rate_index < 4 ? kRates[rate_index] : 0;
    record->channels = (p[at + 1] >> 4) + 1;
    if (record->sample_rate > 0) record->duration = double(samples) / record->sample_rate;
}

static void read_sv8(const unsigned char* p, size_t size, IdentResult* record) {
    size_t at = 4;
    for (int packets = 0; packets < kMaxPackets && size - at >= 3; ++packets) {
        const unsigned char* key = p + at;
        size_t field = at + 2;
        uint64_t packet_size = 0;
        if (!read_varint(p, size, &field, &packet_size) || packet_size < field - at) return;
        const size_t payload = field;
        if (packet_size > size - at) packet_size = size - at;
        if (memcmp(key, "SH", 2) == 0) {
            read_stream_header(p + payload, size_t(packet_size) - (payload - at), record);
            return;
        }
        // Audio comes after the headers: no stream header met before it.
        if (memcmp(key, "AP", 2) == 0 || memcmp(key, "SE", 2) == 0) return;
        at += size_t(packet_size);
    }
}

bool identify_musepack(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char head[kSv7Header];
    const size_t got = read_window(file, 0, head, sizeof head);
    if (got >= 4 && memcmp(head, "MP+", 3) == 0 && (head[3] & 0x0F) == 7) {
        set_format(record, kSv7);
        if (got == kSv7Header) read_sv7(head, record);
    } else if (got >= 4 && memcmp(head, "MPCK", 4) == 0) {
        set_format(record, kSv8);
        unsigned char* buf = static_cast<unsigned char*>(malloc(kSv8Read));
        if (buf) read_sv8(buf, read_window(file, 0, buf, kSv8Read), record);
        free(buf);
    } else {
        return false;
    }
    set_data_rate(record, file_length(file));
    return true;
}
