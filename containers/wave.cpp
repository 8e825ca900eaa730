#include "containers/wave.h"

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
// A LIST/INFO body read at most; its texts lie in the bytes read.
static const size_t kInfoRead = 16384;
// "ds64": RIFF size, data size and sample count, 64 bits each.
static const size_t kDs64Read = 24;
// A 32-bit size of all ones in a 64-bit form: the real size is in "ds64".
static const uint32_t kSizeInDs64 = 0xFFFFFFFF;

static const uint16_t kFormatExtensible = 0xFFFE;
static const uint16_t kTagMpegAudio = 0x0050;
static const uint16_t kTagMpegLayer3 = 0x0055;

struct WaveForm {
    const char* id;
    FormatNames names;
};

static const WaveForm kForms[] = {
    {"RIFF", {"Waveform Audio (WAVE)", "WAVE", "Microsoft Corporation", "https://www.microsoft.com"}},
    {"RF64", {"RF64 Waveform Audio (RF64)", "RF64", "European Broadcasting Union", "https://www.ebu.ch"}},
    {"BW64", {"Broadcast Wave 64 (BW64)", "BW64", "International Telecommunication Union", "https://www.itu.int"}},
};

// Sub-format GUIDs of the extensible format, as the 16 bytes stand in the
// file. The registered WAVE tags share one GUID whose first two bytes are the
// tag; the others name their codec whole.
static const unsigned char kTagGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
struct GuidCodec {
    unsigned char guid[16];
    const char* section;
    uint32_t code;
};
static const GuidCodec kGuidCodecs[] = {
    // {E06D802B-DB46-11CF-B4D1-00805F6CBBEA}: MPEG audio layer 1/2
    {{0x2B, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA},
     "msaud",
     0x0050},
    // {E06D802C-DB46-11CF-B4D1-00805F6CBBEA}: AC-3
    {{0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA},
     "msaud",
     0x2000},
    // {A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}: E-AC-3
    {{0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42, 0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD},
     "qtaud",
     make_fourcc('e', 'c', '-', '3')},
};

// INFO texts and the metadata line each becomes.
static const struct {
    const char* id;
    MetaSlot slot;
} kInfoTexts[] = {
    {"INAM", kMetaTitle},
    {"IART", kMetaAuthor},
    {"ICOP", kMetaCopyright},
    {"ICMT", kMetaDescription},
};

bool is_plain_wave_samples(uint32_t tag) {
    return tag == 0x0001 || tag == 0x0003 || tag == 0x0006 || tag == 0x0007;
}

// RIFF chunks are word-aligned: a body of odd size is followed by a pad byte.
static int64_t padded(int64_t size) { return size + (size & 1); }

struct WaveWalk {
    bool has_format = false;
    CodecKey codec = {"msaud", 0};
    int64_t data_size = -1;     // -1: no "data" chunk met
    uint32_t fact_samples = 0;  // 0: no "fact" chunk met
    uint64_t ds64_data_size = 0;
    bool has_ds64 = false;
};

// The extensible format: extra size (22 or more), valid bits, channel
// mask, then the sub-format GUID at offset 24.
static bool is_extensible(const unsigned char* p, size_t size) {
    return size >= kWaveFormatRead && read_u16le(p) == kFormatExtensible && read_u16le(p + 16) >= 22;
}

CodecKey wave_format_codec(const unsigned char* p, size_t size) {
    CodecKey key = {"msaud", size >= 2 ? read_u16le(p) : 0u};
    if (!is_extensible(p, size)) return key;
    const unsigned char* guid = p + 24;
    if (memcmp(guid + 2, kTagGuidTail, sizeof kTagGuidTail) == 0) {
        key.code = read_u16le(guid);
        return key;
    }
    for (const GuidCodec& codec : kGuidCodecs) {
        if (memcmp(guid, codec.guid, 16) == 0) key = {codec.section, codec.code};
    }
    return key;
}

CodecKey read_wave_format(const unsigned char* p, size_t size, IdentResult* record) {
    record->channels = read_u16le(p + 2);
    record->sample_rate = int32_t(read_u32le(p + 4));
    record->audio_byte_rate = int32_t(read_u32le(p + 8));
    return wave_format_codec(p, size);
}

void take_wave_format_track(const unsigned char* p, size_t size, TrackInfo* track) {
    if (size < kMinWaveFormat) return;
    track->channel_mask = 0;
    set_track_codec(track, wave_format_codec(p, size));
    track->channels = read_u16le(p + 2);
    track->sample_rate = fit_int32(read_u32le(p + 4));
    track->bit_rate_kbps = read_u32le(p + 8) * 8.0 / 1000;
    track->bits_per_sample = read_u16le(p + 14);
    if (is_extensible(p, size)) {
        track->channel_mask = read_u32le(p + 20);
    } else if (read_u16le(p) == kTagMpegAudio || read_u16le(p) == kTagMpegLayer3) {
        // MPEG audio has one or two channels, and no other layout for them.
        if (track->channels == 1) track->channel_mask = kSpeakerFC;
        if (track->channels == 2) track->channel_mask = kSpeakerFL | kSpeakerFR;
    }
}

// The texts of a LIST/INFO body (after its "INFO" type): sub-chunks of an
// id, a size and a NUL-ended text, each word-aligned.
static void read_info(const unsigned char* p, size_t size, IdentResult* record) {
    size_t at = 0;
    while (size - at >= size_t(kChunkHeader)) {
        const unsigned char* id = p + at;
        const uint32_t length = read_u32le(p + at + 4);
        at += kChunkHeader;
        const size_t text_length = length < size - at ? length : size - at;
        for (const auto& text : kInfoTexts)
            if (memcmp(id, text.id, 4) == 0)
                set_meta_text(record, text.slot, p + at, text_length, kTextUtf8OrLatin1);
        if (uint64_t(padded(length)) >= size - at) break;
        at += size_t(padded(length));
    }
}

bool identify_wave(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char riff[12];
    if (!read_exact(file, riff, sizeof riff) || memcmp(riff + 8, "WAVE", 4) != 0) return false;
    const WaveForm* form = nullptr;
    for (const WaveForm& f : kForms)
        if (memcmp(riff, f.id, 4) == 0) form = &f;
    if (!form) return false;
    set_format(record, form->names);

    const int64_t length = file_length(file);
    const bool is_64_bit_form = form != &kForms[0];
    WaveWalk walk;
    int64_t position = 12;
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        unsigned char header[kChunkHeader];
        if (!step_to(file, position) || !read_exact(file, header, sizeof header)) break;
        const uint32_t size = read_u32le(header + 4);
        const int64_t body = position + kChunkHeader;
        position = body + padded(size);
        if (memcmp(header, "ds64", 4) == 0 && is_64_bit_form) {
            unsigned char ds64[kDs64Read];
            if (size < kDs64Read || !read_exact(file, ds64, sizeof ds64)) break;
            walk.has_ds64 = true;
            walk.ds64_data_size = uint64_t(read_u32le(ds64 + 8)) | uint64_t(read_u32le(ds64 + 12)) << 32;
        } else if (memcmp(header, "fmt ", 4) == 0) {
            unsigned char format[kWaveFormatRead] = {};
            const size_t wanted = size < kWaveFormatRead ? size : kWaveFormatRead;
            if (size < kMinWaveFormat || !read_exact(file, format, wanted)) break;
            walk.has_format = true;
            walk.codec = read_wave_format(format, wanted, record);
            // The file's one track takes the last format chunk, as the record does.
            TrackInfo* track = record->track_count > 0 ? &record->tracks[0] : add_track(record, kTrackAudio);
            if (track) take_wave_format_track(format, wanted, track);
        } else if (memcmp(header, "fact", 4) == 0) {
            unsigned char count[4];
            if (size >= 4 && read_exact(file, count, sizeof count)) walk.fact_samples = read_u32le(count);
        } else if (memcmp(header, "data", 4) == 0) {
            uint64_t data_size = size;
            if (size == kSizeInDs64 && walk.has_ds64) data_size = walk.ds64_data_size;
            // A size past the end of the file (a file cut short, or written
            // as a stream with the size left open) counts what is there.
            if (length >= 0 && data_size > uint64_t(length > body ? length - body : 0))
                data_size = uint64_t(length > body ? length - body : 0);
            walk.data_size = int64_t(data_size);
            position = body + padded(int64_t(data_size));
        } else if (memcmp(header, "LIST", 4) == 0 && size >= 4) {
            unsigned char info[kInfoRead];
            const size_t wanted = size < kInfoRead ? size : kInfoRead;
            const size_t got = fread(info, 1, wanted, file);
            if (got >= 4 && memcmp(info, "INFO", 4) == 0) read_info(info + 4, got - 4, record);
        }
        if (length >= 0 && position >= length) break;
    }

    if (walk.has_format) {
        record->has_audio = 1;
        set_audio_codec(record, walk.codec);
        if (!is_plain_wave_samples(walk.codec.code) && walk.fact_samples != 0 && record->sample_rate > 0)
            record->duration = double(walk.fact_samples) / record->sample_rate;
        else if (walk.data_size > 0 && record->audio_byte_rate > 0)
            record->duration = double(walk.data_size) / record->audio_byte_rate;
        set_data_rate(record, length);
        if (record->track_count > 0) record->tracks[0].duration = record->duration;
    }
    return true;
}
