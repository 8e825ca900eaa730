#include "containers/caf.h"

#include <cstring>

#include "model/byte_order.h"
#include "model/record_fill.h"
#include "model/stream_io.h"
#include "platform/platform.h"

// The file header ("caff", version, flags), then chunks of a type and a
// signed 64-bit size.
static const size_t kFileHeader = 8;
static const int64_t kChunkHeader = 12;
static const uint16_t kVersion = 1;
// "desc": rate (8), format (4), flags, bytes per packet, frames per packet,
// channels per frame, bits per channel (4 each).
static const int64_t kDescriptionSize = 32;
// "pakt": packets (8), valid frames (8), priming and remainder frames (4
// each), then the packet sizes, which are not read.
static const size_t kPacketTableRead = 24;
// "data" starts with an edit count before the audio.
static const int64_t kEditCount = 4;
// A data size of -1: the audio runs to the end of the file.
static const int64_t kSizeToEnd = -1;
// Chunks examined; each step moves forward by at least a chunk header.
static const int kMaxChunks = 64;
// Chunk headers are read only in the first and the last stretch of this
// many bytes: the audio between them is passed over, never walked.
static const int64_t kEndStretch = 65536;

static const FormatNames kCaf = {"Core Audio Format (CAF)", "CAF", "Apple Inc.", "https://www.apple.com"};

// Format IDs whose database key differs from the ID itself; any other ID is
// looked up as it stands among the QuickTime sound types. An ID of "ms" and
// a 16-bit number carries a WAVE format tag.
static const struct {
    uint32_t format;
    CodecKey key;
} kCafCodecs[] = {
    {fourcc("flac"), {"qtaud", fourcc("fLaC")}},
    {fourcc("opus"), {"qtaud", fourcc("Opus")}},
};

static CodecKey codec_key(const unsigned char* id) {
    if (id[0] == 'm' && id[1] == 's') return {"msaud", read_u16be(id + 2)};
    const uint32_t format = read_u32le(id);  // a FourCC, first character lowest
    for (const auto& codec : kCafCodecs)
        if (codec.format == format) return codec.key;
    return {"qtaud", format};
}

static double read_f64be(const unsigned char* p) {
    const uint64_t bits = read_u64be(p);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

struct CafWalk {
    bool has_description = false;
    uint32_t bytes_per_packet = 0;
    uint32_t frames_per_packet = 0;
    int64_t data_bytes = -1;  // -1: no "data" chunk met
    bool has_packet_table = false;
    int64_t valid_frames = 0;
    int64_t priming_frames = 0;
};

static void read_description(const unsigned char* p, CafWalk* walk, IdentResult* record) {
    walk->has_description = true;
    record->has_audio = 1;
    record->sample_rate = round_to_int32(read_f64be(p));
    set_audio_codec(record, codec_key(p + 8));
    walk->bytes_per_packet = read_u32be(p + 16);
    walk->frames_per_packet = read_u32be(p + 20);
    record->channels = fit_int32(read_u32be(p + 24));
}

// The play time in frames: whole packets of a constant size, less the
// priming frames; else the valid frames the packet table counts.
static double frames_of(const CafWalk& walk) {
    if (walk.bytes_per_packet != 0 && walk.frames_per_packet != 0 && walk.data_bytes > 0) {
        const double packets = double(walk.data_bytes / walk.bytes_per_packet);
        return packets * walk.frames_per_packet - double(walk.priming_frames);
    }
    return walk.has_packet_table ? double(walk.valid_frames) : 0;
}

bool identify_caf(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char head[kFileHeader + 4];
    if (!read_exact(file, head, sizeof head) || memcmp(head, "caff", 4) != 0 ||
        read_u16be(head + 4) != kVersion || memcmp(head + kFileHeader, "desc", 4) != 0)
        return false;
    set_format(record, kCaf);

    const int64_t length = file_length(file);
    CafWalk walk;
    int64_t position = int64_t(kFileHeader);
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        if (length < 0 || position > length - kChunkHeader) break;
        if (position >= kEndStretch && position < length - kEndStretch) break;
        unsigned char header[kChunkHeader];
        if (!step_to(file, position) || !read_exact(file, header, sizeof header)) break;
        const int64_t size = int64_t(read_u64be(header + 4));
        const int64_t body = position + kChunkHeader;
        const int64_t left = length - body;
        if (memcmp(header, "desc", 4) == 0 && !walk.has_description) {
            unsigned char description[kDescriptionSize];
            if (size < kDescriptionSize || !read_exact(file, description, sizeof description)) break;
            read_description(description, &walk, record);
        } else if (memcmp(header, "pakt", 4) == 0) {
            unsigned char table[kPacketTableRead];
            if (size < int64_t(kPacketTableRead) || !read_exact(file, table, sizeof table)) break;
            walk.has_packet_table = true;
            walk.valid_frames = int64_t(read_u64be(table + 8));
            walk.priming_frames = int32_t(read_u32be(table + 16));
            if (walk.valid_frames < 0) walk.valid_frames = 0;
            if (walk.priming_frames < 0) walk.priming_frames = 0;
        } else if (memcmp(header, "data", 4) == 0) {
            // Audio that runs to the end, or claims more than the file
            // holds, counts what is there.
            const int64_t stored = size == kSizeToEnd || size < 0 || size > left ? left : size;
            walk.data_bytes = stored > kEditCount ? stored - kEditCount : 0;
        }
        // A negative size, or one that reaches the end of the file, ends
        // the walk.
        if (size < 0 || size >= left) break;
        position = body + size;
    }

    if (walk.has_description && record->sample_rate > 0) {
        const double frames = frames_of(walk);
        if (frames > 0) record->duration = frames / record->sample_rate;
        if (walk.bytes_per_packet != 0 && walk.frames_per_packet != 0)
            record->audio_byte_rate = truncate_to_int32(double(record->sample_rate) * walk.bytes_per_packet /
                                                        walk.frames_per_packet);
        set_data_rate(record, length);
    }
    return true;
}
