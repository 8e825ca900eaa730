#include "containers/dsd.h"

#include <cstdlib>
#include <cstring>

#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "platform/platform.h"

// DSF: the "DSD " chunk (id, size 28, file size, metadata pointer), then the
// "fmt " chunk: size, version, format id, channel type, channel count,
// sampling frequency, bits per sample, sample count (64-bit), block size.
static const size_t kDsfHeader = 80;
static const uint64_t kDsfChunkSize = 28;

// DSDIFF: chunks of an id and a 64-bit big-endian size, padded to even
// length; the form chunk's header and type take 16 bytes. Its header chunks
// are walked in memory within the first stretch of the file.
static const size_t kDsdiffRead = 65536;
static const size_t kChunkHeader = 12;
static const size_t kFormHeader = 16;
// Chunks examined on each level; each step moves forward by at least a
// chunk header.
static const int kMaxChunks = 64;
// The DST frame-rate chunk: frame count (4), frames per second (2).
static const size_t kFrameRateSize = 6;

static const FormatNames kDsf = {"DSD Stream File (DSF)", "DSF", "Sony Corporation", "https://www.sony.com"};
static const FormatNames kDsdiff = {"DSD Interchange File Format (DSDIFF)", "DSDIFF", "Philips",
                                    "https://www.philips.com"};

static void read_dsf(const unsigned char* p, IdentResult* record) {
    record->has_audio = 1;
    record->channels = fit_int32(read_u32le(p + 52));
    const uint32_t rate = read_u32le(p + 56);
    record->sample_rate = fit_int32(rate);
    if (rate > 0) record->duration = u64le_to_double(p + 64) / rate;
}

// One chunk of a DSDIFF level in memory: its id, body and body size (cut
// to the bytes read).
struct Chunk {
    const unsigned char* id;
    const unsigned char* body;
    size_t size;
    uint64_t stored_size;  // as the header says
};

// Walks the chunks in p[0, size), calling visit on each; ends at the end
// of the bytes or at a chunk that visit says ends the walk.
template <typename Visit>
static void walk_chunks(const unsigned char* p, size_t size, Visit visit) {
    size_t at = 0;
    for (int chunks = 0; chunks < kMaxChunks && size - at >= kChunkHeader; ++chunks) {
        Chunk chunk;
        chunk.id = p + at;
        chunk.stored_size = read_u64be(p + at + 4);
        chunk.body = p + at + kChunkHeader;
        const size_t left = size - at - kChunkHeader;
        chunk.size = chunk.stored_size < left ? size_t(chunk.stored_size) : left;
        if (!visit(chunk)) return;
        // A chunk that runs past the bytes read ends the walk.
        if (chunk.stored_size >= left) return;
        at += kChunkHeader + chunk.size + (chunk.size & 1);
    }
}

struct DsdiffWalk {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint64_t sound_bytes = 0;  // the "DSD " sound data
    uint32_t dst_frames = 0;
    uint16_t dst_frame_rate = 0;
};

static void read_properties(const Chunk& prop, DsdiffWalk* walk) {
    if (prop.size < 4 || memcmp(prop.body, "SND ", 4) != 0) return;
    walk_chunks(prop.body + 4, prop.size - 4, [walk](const Chunk& chunk) {
        if (memcmp(chunk.id, "FS  ", 4) == 0 && chunk.size >= 4) walk->rate = read_u32be(chunk.body);
        if (memcmp(chunk.id, "CHNL", 4) == 0 && chunk.size >= 2) walk->channels = read_u16be(chunk.body);
        return true;
    });
}

static void read_dsdiff(const unsigned char* p, size_t size, int64_t length, IdentResult* record) {
    DsdiffWalk walk;
    walk_chunks(p + kFormHeader, size - kFormHeader, [&walk, p, length](const Chunk& chunk) {
        if (memcmp(chunk.id, "PROP", 4) == 0) read_properties(chunk, &walk);
        if (memcmp(chunk.id, "DSD ", 4) == 0) {
            // Sound data that claims more than the file holds counts what
            // is there.
            const int64_t body = chunk.body - p;
            const uint64_t stored = length > body ? uint64_t(length - body) : 0;
            walk.sound_bytes = chunk.stored_size < stored ? chunk.stored_size : stored;
            return false;
        }
        if (memcmp(chunk.id, "DST ", 4) == 0) {
            walk_chunks(chunk.body, chunk.size, [&walk](const Chunk& sub) {
                if (memcmp(sub.id, "FRTE", 4) != 0) return true;
                if (sub.size >= kFrameRateSize) {
                    walk.dst_frames = read_u32be(sub.body);
                    walk.dst_frame_rate = read_u16be(sub.body + 4);
                }
                return false;
            });
            return false;
        }
        return true;
    });
    record->has_audio = 1;
    record->sample_rate = fit_int32(walk.rate);
    record->channels = walk.channels;
    // Sound data holds one bit per sample and channel.
    if (walk.sound_bytes > 0 && walk.rate > 0 && walk.channels > 0)
        record->duration = double(walk.sound_bytes) * 8 / walk.channels / walk.rate;
    else if (walk.dst_frames > 0 && walk.dst_frame_rate > 0)
        record->duration = double(walk.dst_frames) / walk.dst_frame_rate;
}

bool identify_dsd(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char head[kDsfHeader];
    const size_t got = read_window(file, 0, head, sizeof head);
    const int64_t length = file_length(file);
    if (got >= 32 && memcmp(head, "DSD ", 4) == 0 && read_u64le(head + 4) == kDsfChunkSize &&
        memcmp(head + kDsfChunkSize, "fmt ", 4) == 0) {
        set_format(record, kDsf);
        if (got == kDsfHeader) read_dsf(head, record);
    } else if (got >= kFormHeader && memcmp(head, "FRM8", 4) == 0 && memcmp(head + 12, "DSD ", 4) == 0) {
        set_format(record, kDsdiff);
        unsigned char* buf = static_cast<unsigned char*>(malloc(kDsdiffRead));
        if (buf) {
            const size_t size = read_window(file, 0, buf, kDsdiffRead);
            if (size >= kFormHeader) read_dsdiff(buf, size, length, record);
        }
        free(buf);
    } else {
        return false;
    }
    set_data_rate(record, length);
    return true;
}
