#include "containers/wavpack.h"

#include <cstdlib>
#include <cstring>

#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "platform/platform.h"

// A block: "wvpk", the block size less 8, then version, the upper bytes of
// the 40-bit index and count, total samples, block index, block samples,
// flags and CRC; metadata sub-blocks follow the 32-byte header.
static const size_t kBlockHeader = 32;
static const uint32_t kMinBlockSize = 24;
static const uint32_t kMaxBlockSize = 1048576;
static const uint16_t kMinVersion = 0x402;
static const uint16_t kMaxVersion = 0x410;
// The first and the last stretch of the file read; blocks are sought only
// within them.
static const size_t kWindow = 65536;
// A total of all ones in its low 32 bits: the writer did not know it.
static const uint32_t kUnknownTotal = 0xFFFFFFFF;

static const uint32_t kFlagMono = 0x4;
static const uint32_t kFlagInitialBlock = 0x800;
static const uint32_t kFlagFinalBlock = 0x1000;
static const uint32_t kFlagDsd = 0x80000000u;
static const int kRateShift = 23;
static const uint32_t kRateMask = 0xF;
static const uint32_t kCustomRate = 15;
// DSD audio is stored in bytes of 8 one-bit samples; the rate in the header
// counts bytes, and the rate of the 1-bit stream is 4 times the stored one
// unless a metadata sub-block gives the shift.
static const int kDefaultDsdShift = 2;

static const int32_t kRates[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                   32000, 44100, 48000, 64000, 88200, 96000, 192000};

// Metadata sub-block ids (the low 6 bits of the id byte) and id flags.
static const int kIdMask = 0x3F;
static const int kIdOddSize = 0x40;
static const int kIdLargeSize = 0x80;
static const int kChannelInfo = 0x0D;
static const int kDsdBlock = 0x0E;
static const int kSampleRate = 0x27;

static const FormatNames kWavPack = {"WavPack (WV)", "WavPack", "David Bryant", "https://www.wavpack.com"};
// The WAVE format tag registered for WavPack.
static const CodecKey kWavPackCodec = {"msaud", 0x5756};

struct WavPackBlock {
    uint32_t size;  // the whole block, header included
    uint16_t version;
    uint64_t total_samples;
    bool total_known;
    uint64_t block_index;
    uint32_t block_samples;
    uint32_t flags;
};

// A block header at p (kBlockHeader bytes): false unless it is one.
static bool parse_block(const unsigned char* p, WavPackBlock* block) {
    if (memcmp(p, "wvpk", 4) != 0) return false;
    const uint32_t size = read_u32le(p + 4);
    block->version = read_u16le(p + 8);
    if (size < kMinBlockSize || size > kMaxBlockSize || block->version < kMinVersion ||
        block->version > kMaxVersion)
        return false;
    block->size = size + 8;
    // WavPack 5 keeps the upper 8 bits of the 40-bit count and index in
    // bytes 11 and 10; earlier writers left them 0.
    const uint32_t total_low = read_u32le(p + 12);
    block->total_known = total_low != kUnknownTotal;
    block->total_samples = uint64_t(p[11]) << 32 | total_low;
    block->block_index = uint64_t(p[10]) << 32 | read_u32le(p + 16);
    block->block_samples = read_u32le(p + 20);
    block->flags = read_u32le(p + 24);
    return true;
}

// The metadata sub-blocks of a block's body: the channel count and a
// sample rate or DSD shift that the header cannot hold.
struct BlockMetadata {
    int32_t channels = 0;
    int32_t rate = 0;
    int dsd_shift = kDefaultDsdShift;
};

static BlockMetadata read_metadata(const unsigned char* p, size_t size) {
    BlockMetadata meta;
    size_t at = 0;
    // Each sub-block moves the walk forward by at least its header.
    while (size - at >= 2) {
        const int id = p[at];
        size_t words = p[at + 1];
        size_t header = 2;
        if (id & kIdLargeSize) {
            if (size - at < 4) break;
            words |= size_t(p[at + 2]) << 8 | size_t(p[at + 3]) << 16;
            header = 4;
        }
        at += header;
        const size_t stored = words * 2;
        if (stored > size - at) break;
        const size_t data = (id & kIdOddSize) && stored > 0 ? stored - 1 : stored;
        const unsigned char* d = p + at;
        switch (id & kIdMask) {
            case kChannelInfo:
                if (data >= 1) meta.channels = d[0];
                break;
            case kSampleRate:
                if (data >= 3) meta.rate = int32_t(d[0] | d[1] << 8 | d[2] << 16);
                break;
            case kDsdBlock:
                if (data >= 1 && d[0] <= 8) meta.dsd_shift = d[0];
                break;
        }
        at += stored;
    }
    return meta;
}

// The total sample count of a file that left it open: the end of the last
// block found in the last window.
static bool total_from_end(FILE* file, int64_t length, uint64_t* total) {
    unsigned char* buf = static_cast<unsigned char*>(malloc(kWindow));
    if (!buf) return false;
    const int64_t start = length > int64_t(kWindow) ? length - int64_t(kWindow) : 0;
    const size_t got = read_window(file, start, buf, kWindow);
    bool found = false;
    for (size_t at = got >= kBlockHeader ? got - kBlockHeader + 1 : 0; at-- > 0;) {
        WavPackBlock block;
        if (buf[at] != 'w' || !parse_block(buf + at, &block) || block.block_samples == 0) continue;
        *total = block.block_index + block.block_samples;
        found = true;
        break;
    }
    free(buf);
    return found;
}

// The first block that carries audio (metadata-only blocks hold no
// samples) within the window, walked block by block from the start.
static bool find_audio_block(const unsigned char* buf, size_t got, size_t* at, WavPackBlock* block) {
    // Each step moves forward by a whole block, at least its header.
    for (*at = 0; got - *at >= kBlockHeader && parse_block(buf + *at, block);) {
        if (block->block_samples != 0) return true;
        if (block->size > got - *at) break;
        *at += block->size;
    }
    return false;
}

static void read_audio_block(FILE* file, const unsigned char* p, size_t size, const WavPackBlock& block,
                             IdentResult* record) {
    record->has_audio = 1;
    set_audio_codec(record, kWavPackCodec);
    const BlockMetadata meta = read_metadata(p + kBlockHeader, size - kBlockHeader);
    // A plain mono or stereo file has one block per stretch of samples,
    // both first and last of its sequence; more channels name their count
    // in the metadata.
    const uint32_t both = kFlagInitialBlock | kFlagFinalBlock;
    if ((block.flags & both) == both)
        record->channels = block.flags & kFlagMono ? 1 : 2;
    else
        record->channels = meta.channels;
    const uint32_t index = block.flags >> kRateShift & kRateMask;
    const int32_t stored_rate = index == kCustomRate ? meta.rate : kRates[index];
    int64_t rate = stored_rate;
    if (block.flags & kFlagDsd) rate <<= meta.dsd_shift;
    record->sample_rate = fit_int32(uint64_t(rate));

    uint64_t total = 0;
    bool has_total = block.block_index == 0 && block.total_known;
    if (has_total) {
        total = block.total_samples;
    } else if (!block.total_known) {
        uint64_t end = 0;
        const int64_t length = file_length(file);
        if (length > 0 && total_from_end(file, length, &end) && end > block.block_index) {
            total = end - block.block_index;
            has_total = true;
        }
    }
    // The count is in the stored rate's units (bytes of 8 one-bit samples
    // for DSD).
    if (has_total && stored_rate > 0) record->duration = double(total) / stored_rate;
}

bool identify_wavpack(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char first[kBlockHeader];
    WavPackBlock block;
    if (read_window(file, 0, first, sizeof first) != sizeof first || !parse_block(first, &block)) return false;
    set_format(record, kWavPack);

    unsigned char* buf = static_cast<unsigned char*>(malloc(kWindow));
    if (!buf) return true;
    const size_t got = read_window(file, 0, buf, kWindow);
    size_t at = 0;
    if (find_audio_block(buf, got, &at, &block)) {
        const size_t size = block.size < got - at ? block.size : got - at;
        read_audio_block(file, buf + at, size, block, record);
    }
    free(buf);
    set_data_rate(record, file_length(file));
    return true;
}
