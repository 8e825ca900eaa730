#include "containers/flac.h"

#include <cstdlib>
#include <cstring>

#include "containers/vorbis_comment.h"
#include "model/bit_reader.h"
#include "model/codec_db.h"
#include "model/rates.h"
#include "model/stream_io.h"
#include "mpeg/id3.h"
#include "platform/platform.h"

// A metadata block header: a last-block flag, a 7-bit type, a 24-bit length.
static const size_t kBlockHeader = 4;
static const int kStreamInfo = 0;
static const int kVorbisComment = 4;
static const int kInvalidBlock = 127;
static const size_t kStreamInfoSize = 34;
// Blocks examined; each step moves forward by at least a block header.
static const int kMaxBlocks = 128;
// Bytes of a comment block read; fields beyond them are not seen.
static const size_t kCommentRead = 65536;

struct StreamInfo {
    uint32_t sample_rate;
    uint32_t channels;
    uint32_t bits_per_sample;
    uint64_t total_samples;  // 0: unknown
};

// STREAMINFO: block sizes (16 + 16 bits), frame sizes (24 + 24), sample
// rate (20), channels - 1 (3), bits per sample - 1 (5), total samples (36),
// then the MD5 signature of the audio.
static bool read_stream_info(const unsigned char* p, size_t size, StreamInfo* info) {
    BitReader bits(p, size);
    bits.skip_bits(16 + 16 + 24 + 24);
    info->sample_rate = bits.read_bits(20);
    info->channels = bits.read_bits(3) + 1;
    info->bits_per_sample = bits.read_bits(5) + 1;
    info->total_samples = uint64_t(bits.read_bits(4)) << 32;
    info->total_samples |= bits.read_bits(32);
    return !bits.failed;
}

static void read_comment_block(FILE* file, uint32_t length, IdentResult* record) {
    const size_t wanted = length < kCommentRead ? length : kCommentRead;
    unsigned char* block = static_cast<unsigned char*>(malloc(wanted ? wanted : 1));
    if (!block) return;
    const size_t got = fread(block, 1, wanted, file);
    read_vorbis_comments(block, got, record);
    free(block);
}

bool identify_flac(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    const int64_t start = read_id3v2_tags(file, nullptr);
    unsigned char magic[4];
    if (!seek_to(file, start) || !read_exact(file, magic, sizeof magic) || memcmp(magic, "fLaC", 4) != 0)
        return false;
    copy_text(record->format.name, "Free Lossless Audio Codec (FLAC)", 64);
    copy_text(record->format.short_name, "FLAC", 16);
    copy_text(record->format.author, "Xiph.Org Foundation", 64);
    copy_text(record->format.web_site, "https://xiph.org/flac", 255);

    int64_t position = start + 4;
    for (int blocks = 0; blocks < kMaxBlocks; ++blocks) {
        unsigned char header[kBlockHeader];
        if (!step_to(file, position) || !read_exact(file, header, sizeof header)) break;
        const int type = header[0] & 0x7F;
        const uint32_t length = uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
        position += int64_t(kBlockHeader) + length;
        if (type == kInvalidBlock) break;
        if (type == kStreamInfo && length >= kStreamInfoSize) {
            unsigned char body[kStreamInfoSize];
            StreamInfo info;
            if (!read_exact(file, body, sizeof body) || !read_stream_info(body, sizeof body, &info)) break;
            record->has_audio = 1;
            record->has_audio_codec_id = 1;
            record->audio_codec_id = make_fourcc('f', 'L', 'a', 'C');
            lookup_codec("qtaud", record->audio_codec_id, &record->audio_codec);
            record->sample_rate = int32_t(info.sample_rate);
            record->channels = int32_t(info.channels);
            if (info.sample_rate != 0 && info.total_samples != 0)
                record->duration = double(info.total_samples) / info.sample_rate;
        } else if (type == kVorbisComment) {
            read_comment_block(file, length, record);
        }
        if (header[0] & 0x80) break;  // the last metadata block
    }
    // The file's own comments come first; an ID3v2 tag in front adds what
    // they lack.
    if (start > 0) read_id3v2_tags(file, record);
    set_data_rate(record, file_length(file));
    return true;
}
