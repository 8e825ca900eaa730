#include "containers/ape.h"

#include <cstring>

#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "platform/platform.h"

// The file version, times 1000, that the layouts below know.
static const uint16_t kMinVersion = 3800;
static const uint16_t kMaxVersion = 3999;
// From 3.98 a descriptor (its own length at offset 8) precedes the header.
static const uint16_t kDescriptorVersion = 3980;
static const uint32_t kMinDescriptor = 52;
// The descriptor and header are read from the first stretch of the file.
static const size_t kHeadRead = 1024;
// The header after the descriptor: compression level, format flags, blocks
// per frame, final frame blocks, total frames, bits, channels, rate.
static const size_t kHeaderSize = 24;
// The older header, from the start: signature, version, compression level,
// format flags, channels, rate, WAVE header and terminating bytes, total
// frames, final frame blocks.
static const size_t kOldHeaderSize = 32;

// Blocks (samples per channel) in a full frame of the older versions.
static const uint32_t kBlocksFrom3950 = 73728 * 4;
static const uint32_t kBlocksFrom3900 = 73728;
static const uint32_t kBlocksBefore3900 = 9216;
static const uint16_t kExtraHighCompression = 4000;

static const FormatNames kApe = {"Monkey's Audio (APE)", "APE", "Matthew T. Ashland",
                                 "https://www.monkeysaudio.com"};

struct ApeHeader {
    uint32_t blocks_per_frame;
    uint32_t final_frame_blocks;
    uint32_t total_frames;
    uint32_t channels;
    uint32_t sample_rate;
};

static uint32_t old_blocks_per_frame(uint16_t version, uint16_t compression) {
    if (version >= 3950) return kBlocksFrom3950;
    if (version >= 3900 || (version >= 3800 && compression == kExtraHighCompression)) return kBlocksFrom3900;
    return kBlocksBefore3900;
}

// Reads the header of either layout from the first bytes; false when the
// bytes read end before it.
static bool read_header(const unsigned char* p, size_t size, uint16_t version, ApeHeader* header) {
    if (version >= kDescriptorVersion) {
        if (size < 12) return false;
        const uint32_t descriptor = read_u32le(p + 8);
        if (descriptor < kMinDescriptor || descriptor > size || size - descriptor < kHeaderSize) return false;
        const unsigned char* h = p + descriptor;
        header->blocks_per_frame = read_u32le(h + 4);
        header->final_frame_blocks = read_u32le(h + 8);
        header->total_frames = read_u32le(h + 12);
        header->channels = read_u16le(h + 18);
        header->sample_rate = read_u32le(h + 20);
        return true;
    }
    if (size < kOldHeaderSize) return false;
    header->blocks_per_frame = old_blocks_per_frame(version, read_u16le(p + 6));
    header->channels = read_u16le(p + 10);
    header->sample_rate = read_u32le(p + 12);
    header->total_frames = read_u32le(p + 24);
    header->final_frame_blocks = read_u32le(p + 28);
    return true;
}

bool identify_ape(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char head[kHeadRead];
    const size_t got = read_window(file, 0, head, sizeof head);
    if (got < 6 || (memcmp(head, "MAC ", 4) != 0 && memcmp(head, "MACF", 4) != 0)) return false;
    const uint16_t version = read_u16le(head + 4);
    if (version < kMinVersion || version > kMaxVersion) return false;
    set_format(record, kApe);

    ApeHeader header;
    if (!read_header(head, got, version, &header)) return true;
    record->has_audio = 1;
    record->channels = fit_int32(header.channels);
    record->sample_rate = fit_int32(header.sample_rate);
    // Every frame but the last is full.
    if (header.total_frames > 0 && header.sample_rate > 0) {
        const double blocks =
            double(header.total_frames - 1) * header.blocks_per_frame + double(header.final_frame_blocks);
        record->duration = blocks / header.sample_rate;
    }
    set_data_rate(record, file_length(file));
    return true;
}
