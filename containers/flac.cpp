#include "containers/flac.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "containers/flac_streaminfo.h"
#include "containers/vorbis_comment.h"
#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/stream_io.h"
#include "model/tracks.h"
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

// Comments of a block examined for the channel mask; each moves forward by
// at least its 4-byte length.
static const uint32_t kMaxMaskComments = 1024;
static const char kChannelMaskField[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";

// The channel mask a comment block states (hexadecimal with "0x", or
// decimal), the value WAVE's extensible format gives it; 0 when none.
static uint64_t comment_channel_mask(const unsigned char* block, size_t size) {
    if (size < 8) return 0;
    const uint32_t vendor = read_u32le(block);
    if (vendor > size - 8) return 0;
    size_t at = 8 + size_t(vendor);
    const uint32_t count = read_u32le(block + 4 + vendor);
    const size_t name = sizeof kChannelMaskField - 1;
    for (uint32_t i = 0; i < count && i < kMaxMaskComments && size - at >= 4; ++i) {
        const uint32_t length = read_u32le(block + at);
        at += 4;
        if (length > size - at) return 0;
        const unsigned char* text = block + at;
        at += length;
        if (length <= name || strncasecmp(reinterpret_cast<const char*>(text), kChannelMaskField, name) != 0)
            continue;
        // At most 8 hexadecimal or 10 decimal digits: a 32-bit mask.
        size_t p = name;
        const bool hex = length - p > 2 && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X');
        if (hex) p += 2;
        uint64_t mask = 0;
        size_t digits = 0;
        for (; p < length && digits < (hex ? 8u : 10u); ++p, ++digits) {
            const unsigned char c = text[p];
            int value;
            if (c >= '0' && c <= '9') value = c - '0';
            else if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
            else return 0;
            mask = mask * (hex ? 16 : 10) + uint64_t(value);
        }
        return p == length && digits > 0 && mask <= 0xFFFFFFFF ? mask : 0;
    }
    return 0;
}

// The speakers of FLAC's fixed channel order for 1 to 8 channels; its
// "back/surround" pair of five and six channels is the side pair.
static uint64_t flac_channel_mask(unsigned channels) {
    const uint64_t front = kSpeakerFL | kSpeakerFR | kSpeakerFC;
    const uint64_t side = kSpeakerSL | kSpeakerSR;
    static const uint64_t kOrders[9] = {
        0,
        kSpeakerFC,
        kSpeakerFL | kSpeakerFR,
        front,
        kSpeakerFL | kSpeakerFR | kSpeakerBL | kSpeakerBR,
        front | side,
        front | kSpeakerLFE | side,
        front | kSpeakerLFE | kSpeakerBC | side,
        front | kSpeakerLFE | kSpeakerBL | kSpeakerBR | side,
    };
    return channels <= 8 ? kOrders[channels] : 0;
}

// The comments, and the channel mask they state (0 when none).
static uint64_t read_comment_block(FILE* file, uint32_t length, IdentResult* record) {
    const size_t wanted = length < kCommentRead ? length : kCommentRead;
    unsigned char* block = static_cast<unsigned char*>(malloc(wanted ? wanted : 1));
    if (!block) return 0;
    const size_t got = fread(block, 1, wanted, file);
    read_vorbis_comments(block, got, record);
    const uint64_t mask = comment_channel_mask(block, got);
    free(block);
    return mask;
}

bool identify_flac(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    const int64_t start = read_id3v2_tags(file, nullptr);
    if (!has_signature(file, start, "fLaC", 4)) return false;
    set_format(record, {"Free Lossless Audio Codec (FLAC)", "FLAC", "Xiph.Org Foundation", "https://xiph.org/flac"});

    int64_t position = start + 4;
    uint64_t comment_mask = 0;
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
            if (record->track_count == 0 && add_track(record, kTrackAudio)) {
                TrackInfo* track = &record->tracks[0];
                set_track_codec(track, {"qtaud", fourcc("fLaC")});
                track->sample_rate = record->sample_rate;
                track->channels = record->channels;
                track->bits_per_sample = int32_t(info.bits_per_sample);
                track->duration = record->duration;
            }
        } else if (type == kVorbisComment) {
            const uint64_t mask = read_comment_block(file, length, record);
            if (mask != 0 && comment_mask == 0) comment_mask = mask;
        }
        if (header[0] & 0x80) break;  // the last metadata block
    }
    // The file's own comments come first; an ID3v2 tag in front adds what
    // they lack.
    if (start > 0) read_id3v2_tags(file, record);
    // The channels in FLAC's fixed order, unless a comment states the mask
    // the stream was made from.
    if (record->track_count > 0) {
        TrackInfo* track = &record->tracks[0];
        track->channel_mask = comment_mask != 0 ? comment_mask : flac_channel_mask(unsigned(track->channels));
    }
    set_data_rate(record, file_length(file));
    return true;
}
