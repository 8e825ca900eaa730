#include "containers/flac.h"

#include <cstdlib>

#include "containers/flac_streaminfo.h"
#include "containers/vorbis_comment.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/stream_io.h"
#include "mpeg/id3.h"
#include "platform/platform.h"

// A metadata block header: a last-block flag, a 7-bit type, a 24-bit length.
static const size_t kBlockHeader = 4;
static const int kStreamInfo = 0;
static const int kVorbisComment = 4;
static const int kInvalidBlock = 127;
// Blocks examined; each step moves forward by at least a block header.
static const int kMaxBlocks = 128;
// Bytes of a comment block read; fields beyond them are not seen.
static const size_t kCommentRead = 65536;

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
    if (!has_signature(file, start, "fLaC", 4)) return false;
    set_format(record, {"Free Lossless Audio Codec (FLAC)", "FLAC", "Xiph.Org Foundation", "https://xiph.org/flac"});

    int64_t position = start + 4;
    for (int blocks = 0; blocks < kMaxBlocks; ++blocks) {
        unsigned char header[kBlockHeader];
        if (!step_to(file, position) || !read_exact(file, header, sizeof header)) break;
        const int type = header[0] & 0x7F;
        const uint32_t length = uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
        position += int64_t(kBlockHeader) + length;
        if (type == kInvalidBlock) break;
        if (type == kStreamInfo && length >= kFlacStreamInfoSize) {
            // A sample rate of 0 still names the codec; only the play time
            // needs the rate.
            unsigned char body[kFlacStreamInfoSize];
            FlacStreamInfo info;
            if (!read_exact(file, body, sizeof body) || !read_flac_streaminfo_fields(body, sizeof body, &info))
                break;
            record->has_audio = 1;
            set_audio_codec(record, {"qtaud", fourcc("fLaC")});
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
