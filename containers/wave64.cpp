#include "containers/wave64.h"

#include <cstring>

#include "containers/wave.h"
#include "model/byte_order.h"
#include "model/record_fill.h"
#include "model/stream_io.h"
#include "platform/platform.h"

// A chunk header: a 16-byte GUID and a 64-bit size that counts the header.
static const int64_t kChunkHeader = 24;
// The file header: the "riff" chunk header, then the "wave" GUID.
static const size_t kFileHeader = 40;
// Chunks examined; each step moves forward by at least a chunk header.
static const int kMaxChunks = 64;
// Chunk headers are read only in the first and the last stretch of this
// many bytes: the audio between them is passed over, never walked.
static const int64_t kEndStretch = 65536;

// The GUIDs as the 16 bytes stand in the file: the first four spell the
// old RIFF identifier.
static const unsigned char kRiffGuid[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                            0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
// "wave", "fmt ", "fact" and "data" share the tail of their GUIDs.
static const unsigned char kChunkGuidTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

static const FormatNames kWave64 = {"Sony Wave64 (W64)", "W64", "Sony Corporation", "https://www.sony.com"};

static bool is_chunk(const unsigned char* guid, const char* id) {
    return memcmp(guid, id, 4) == 0 && memcmp(guid + 4, kChunkGuidTail, sizeof kChunkGuidTail) == 0;
}

// Chunks are aligned to 8 bytes.
static uint64_t aligned(uint64_t size) { return (size + 7) & ~uint64_t(7); }

bool identify_wave64(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char head[kFileHeader];
    if (!read_exact(file, head, sizeof head) || memcmp(head, kRiffGuid, sizeof kRiffGuid) != 0 ||
        !is_chunk(head + 24, "wave"))
        return false;
    set_format(record, kWave64);

    const int64_t length = file_length(file);
    bool has_format = false;
    CodecKey codec = {"msaud", 0};
    uint64_t fact_samples = 0;
    int64_t data_size = -1;
    int64_t position = int64_t(kFileHeader);
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        if (length < 0 || position > length - kChunkHeader) break;
        if (position >= kEndStretch && position < length - kEndStretch) break;
        unsigned char header[kChunkHeader];
        if (!step_to(file, position) || !read_exact(file, header, sizeof header)) break;
        const uint64_t size = read_u64le(header + 16);
        if (size < uint64_t(kChunkHeader)) break;
        const uint64_t body_size = size - uint64_t(kChunkHeader);
        const int64_t body = position + kChunkHeader;
        if (is_chunk(header, "fmt ")) {
            unsigned char format[kWaveFormatRead] = {};
            const size_t wanted = body_size < kWaveFormatRead ? size_t(body_size) : kWaveFormatRead;
            if (body_size < kMinWaveFormat || !read_exact(file, format, wanted)) break;
            has_format = true;
            codec = read_wave_format(format, wanted, record);
        } else if (is_chunk(header, "fact")) {
            unsigned char count[8];
            if (body_size >= 8 && read_exact(file, count, sizeof count)) fact_samples = read_u64le(count);
        } else if (is_chunk(header, "data")) {
            // A size past the end of the file counts what is there.
            const uint64_t left = uint64_t(length - body);
            data_size = int64_t(body_size < left ? body_size : left);
        }
        // The walk ends at the end of the file; a size that reaches it or
        // claims more ends it too.
        if (size >= uint64_t(length - position)) break;
        position += int64_t(aligned(size));
    }

    if (has_format) {
        record->has_audio = 1;
        set_audio_codec(record, codec);
        if (!is_plain_wave_samples(codec.code) && fact_samples != 0 && record->sample_rate > 0)
            record->duration = double(fact_samples) / record->sample_rate;
        else if (data_size > 0 && record->audio_byte_rate > 0)
            record->duration = double(data_size) / record->audio_byte_rate;
        set_data_rate(record, length);
    }
    return true;
}
