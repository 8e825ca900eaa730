#include "containers/aiff.h"

#include <cstring>

#include "model/byte_order.h"
#include "model/meta_text.h"
#include "model/record_fill.h"
#include "model/stream_io.h"
#include "model/tracks.h"
#include "platform/platform.h"

static const int64_t kChunkHeader = 8;
// Chunks examined; each step moves forward by at least a chunk header.
static const int kMaxChunks = 64;
// "COMM": channels (2), frames (4), bits (2), rate (10); AIFF-C adds the
// compression type (4) and its name.
static const size_t kCommonSize = 18;
static const size_t kCompressedCommonSize = 22;
// Bytes of a text chunk read: the longest text the record keeps.
static const size_t kTextRead = 4096;
// "SSND" starts with an offset and a block size before the samples.
static const int64_t kSoundHeader = 8;

static const int kExponentBias = 16383;
static const int kMantissaBits = 63;  // the mantissa's binary point lies after its top bit

static const struct {
    const char* id;
    MetaSlot slot;
} kTexts[] = {
    {"NAME", kMetaTitle},
    {"AUTH", kMetaAuthor},
    {"(c) ", kMetaCopyright},
    {"ANNO", kMetaDescription},
};

// Compression types whose data is plain samples, so that channels, bits and
// rate give the byte rate. The form type "AIFF" itself is plain samples.
static const char* const kPlainSamples[] = {"NONE", "twos", "sowt", "raw ", "in24", "in32", "fl32", "fl64"};

// A chunk body of odd size is followed by a pad byte.
static int64_t padded(int64_t size) { return size + (size & 1); }

int32_t extended_to_rate(const unsigned char* p) {
    if (p[0] & 0x80) return 0;
    const int exponent = int(read_u16be(p) & 0x7FFF);
    const uint64_t mantissa = read_u64be(p + 2);
    if (mantissa == 0 || exponent == 0x7FFF) return 0;
    // The value is mantissa * 2^shift. With the usual mantissa (its top bit
    // set) only shifts from -63 to -33 give a rate below 2^31; a shift below
    // -64 rounds to 0 whatever the mantissa.
    const int shift = exponent - kExponentBias - kMantissaBits;
    if (shift < -64) return 0;
    uint64_t value;
    if (shift >= 0) {
        if (shift > 31 || mantissa > (uint64_t(0x7FFFFFFF) >> shift)) return 0;
        value = mantissa << shift;
    } else {
        const int right = -shift;
        value = right == 64 ? 0 : mantissa >> right;
        value += (mantissa >> (right - 1)) & 1;  // rounds half up
    }
    return value > 0x7FFFFFFF ? 0 : int32_t(value);
}

static bool has_id(const unsigned char* p, const char* id) { return memcmp(p, id, 4) == 0; }

static bool is_plain_samples(uint32_t type) {
    for (const char* plain : kPlainSamples)
        if (type == make_fourcc(plain[0], plain[1], plain[2], plain[3])) return true;
    return false;
}

bool identify_aiff(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char form[12];
    if (!read_exact(file, form, sizeof form) || !has_id(form, "FORM")) return false;
    const bool compressed = has_id(form + 8, "AIFC");
    if (!compressed && !has_id(form + 8, "AIFF")) return false;
    set_format(record, {compressed ? "Audio Interchange File Format, Compressed (AIFF-C)"
                                   : "Audio Interchange File Format (AIFF)",
                        compressed ? "AIFF-C" : "AIFF", "Apple Inc.", "https://www.apple.com"});

    const int64_t length = file_length(file);
    bool has_common = false;
    uint32_t frames = 0;
    int bits = 0;
    uint32_t type = make_fourcc('N', 'O', 'N', 'E');
    int64_t sound_bytes = -1;
    int64_t position = 12;
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        unsigned char header[kChunkHeader];
        if (!step_to(file, position) || !read_exact(file, header, sizeof header)) break;
        const uint32_t size = read_u32be(header + 4);
        position += kChunkHeader + padded(size);
        if (has_id(header, "COMM")) {
            unsigned char common[kCompressedCommonSize];
            const size_t wanted = compressed ? kCompressedCommonSize : kCommonSize;
            if (size < wanted || !read_exact(file, common, wanted)) break;
            has_common = true;
            record->channels = int16_t(read_u16be(common));
            frames = read_u32be(common + 2);
            bits = int16_t(read_u16be(common + 6));
            record->sample_rate = extended_to_rate(common + 8);
            if (compressed) type = read_u32le(common + 18);  // a FourCC, first character lowest
        } else if (has_id(header, "SSND")) {
            sound_bytes = size > kSoundHeader ? int64_t(size) - kSoundHeader : 0;
        } else {
            for (const auto& text : kTexts) {
                if (!has_id(header, text.id)) continue;
                unsigned char buf[kTextRead];
                const size_t got = fread(buf, 1, size < kTextRead ? size : kTextRead, file);
                set_meta_text(record, text.slot, buf, got, kTextUtf8OrLatin1);
            }
        }
        if (length >= 0 && position >= length) break;
    }

    if (has_common) {
        record->has_audio = 1;
        set_audio_codec(record, {"qtaud", type});
        if (record->sample_rate > 0) record->duration = double(frames) / record->sample_rate;
        if (is_plain_samples(type)) {
            const int64_t byte_rate = int64_t(record->sample_rate) * record->channels * ((bits + 7) / 8);
            if (byte_rate > 0 && byte_rate <= 0x7FFFFFFF) record->audio_byte_rate = int32_t(byte_rate);
        } else if (sound_bytes > 0 && record->duration > 0) {
            record->audio_byte_rate = truncate_to_int32(double(sound_bytes) / record->duration);
        }
        set_data_rate(record, length);
        if (TrackInfo* track = add_track(record, kTrackAudio)) {
            set_track_codec(track, {"qtaud", type});
            track->sample_rate = record->sample_rate;
            track->channels = record->channels;
            track->bits_per_sample = bits > 0 ? bits : 0;
            track->duration = record->duration;
            track->bit_rate_kbps = record->audio_byte_rate * 8.0 / 1000;
            track->frame_count = frames;
        }
    }
    return true;
}
