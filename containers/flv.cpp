#include "containers/flv.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/bit_reader.h"
#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/tracks.h"
#include "codecs/codec_config.h"
#include "platform/platform.h"

// The stretches read: the start (header, script tag, first audio and video
// tags) and, when the metadata gives no duration, the end (the last tag).
static const size_t kWindow = 65536;
// The header: "FLV", version 1, flags (audio 0x04, video 0x01), the 32-bit
// offset of the first tag's back pointer. Each tag is an 11-byte header
// (type, 24-bit data size, 24-bit time stamp with 8 high bits after it,
// 24-bit stream id), its data and a 32-bit size of the tag behind it.
static const size_t kFileHeader = 9;
static const size_t kTagHeader = 11;
static const size_t kBackPointer = 4;
static const unsigned char kHasAudio = 0x04;
static const unsigned char kHasVideo = 0x01;
enum TagType { kAudioTag = 8, kVideoTag = 9, kScriptTag = 18 };
// Script data nests objects and arrays; deeper nesting ends the reading.
static const int kMaxAmfDepth = 16;
static const size_t kAmfFailed = SIZE_MAX;

// ---------------------------------------------------------------------------
// Codec identifiers: the audio SoundFormat and the video CodecID (4 bits
// each) to database keys; in enhanced FLV a FourCC stands in their place.

static const CodecKey kSoundFormats[16] = {
    {"msaud", 0x0001},           // 0 PCM, platform byte order
    {"msaud", 0x5346},           // 1 ADPCM
    {"msaud", 0x0055},           // 2 MP3
    {"msaud", 0x0001},           // 3 PCM little-endian
    {"qtaud", fourcc("nmos")},   // 4 Nellymoser 16 kHz mono
    {"qtaud", fourcc("nmos")},   // 5 Nellymoser 8 kHz mono
    {"qtaud", fourcc("nmos")},   // 6 Nellymoser
    {"msaud", 0x0006},           // 7 G.711 A-law
    {"msaud", 0x0007},           // 8 G.711 mu-law
    {},                          // 9 enhanced: a FourCC follows
    {"qtaud", fourcc("mp4a")},   // 10 AAC
    {"msaud", 0xA109},           // 11 Speex
    {}, {},                      // 12, 13 reserved
    {"msaud", 0x0055},           // 14 MP3 8 kHz
    {},                          // 15 device-specific
};

static const CodecKey kVideoCodecs[16] = {
    {}, {},
    {"msvid", fourcc("FLV1")},  // 2 Sorenson H.263
    {"msvid", fourcc("FSV1")},  // 3 Screen video
    {"msvid", fourcc("VP6F")},  // 4 On2 VP6
    {"msvid", fourcc("VP6A")},  // 5 On2 VP6 with alpha
    {},                         // 6 Screen video 2
    {"qtvid", fourcc("avc1")},  // 7 H.264
    {"msvid", fourcc("H263")},  // 8 H.263
    {"qtvid", fourcc("mp4v")},  // 9 MPEG-4 part 2
    {}, {},
    {"qtvid", fourcc("hvc1")},  // 12 HEVC
    {}, {}, {},
};

static const CodecKey kEnhancedCodecs[] = {
    {"qtaud", fourcc(".mp3")}, {"qtaud", fourcc("Opus")}, {"qtaud", fourcc("ac-3")},
    {"qtvid", fourcc("av01")}, {"qtvid", fourcc("avc1")}, {"qtaud", fourcc("ec-3")},
    {"qtaud", fourcc("fLaC")}, {"qtvid", fourcc("hvc1")}, {"qtaud", fourcc("mp4a")},
    {"qtvid", fourcc("vp08")}, {"qtvid", fourcc("vp09")}, {"qtvid", fourcc("vvc1")},
};

static CodecKey enhanced_codec(uint32_t code) {
    for (const CodecKey& key : kEnhancedCodecs)
        if (key.code == code) return key;
    return {};
}

// A codec id as the metadata gives it: the small number of the tag
// headers, or in enhanced FLV the FourCC as a big-endian number.
static CodecKey metadata_codec(double id, const CodecKey (&table)[16]) {
    if (!(id >= 0 && id < 4294967296.0)) return {};
    uint32_t value = uint32_t(id);
    if (value < 16) return table[value];
    return enhanced_codec(make_fourcc(char(value >> 24), char(value >> 16), char(value >> 8), char(value)));
}

// ---------------------------------------------------------------------------
// onMetaData: an AMF0 name, then an array of named values.

enum MetaKey {
    kDuration, kWidth, kHeight, kFrameRate, kAudioSampleRate, kStereo, kVideoCodecId,
    kAudioCodecId, kAudioDataRate, kMetaKeyCount
};
static const char* const kMetaKeys[kMetaKeyCount] = {
    "duration", "width", "height", "framerate", "audiosamplerate", "stereo", "videocodecid",
    "audiocodecid", "audiodatarate"};

enum AmfType {
    kAmfNumber = 0, kAmfBoolean = 1, kAmfString = 2, kAmfObject = 3, kAmfNull = 5,
    kAmfUndefined = 6, kAmfReference = 7, kAmfEcmaArray = 8, kAmfStrictArray = 10, kAmfDate = 11,
    kAmfLongString = 12, kAmfUnsupported = 13, kAmfXml = 15, kAmfTypedObject = 16
};

struct Metadata {
    double values[kMetaKeyCount];
    bool present[kMetaKeyCount];
};

static size_t skip_value(const unsigned char* d, size_t at, size_t end, int depth);

// Named values up to the end marker (an empty name and type 9). With meta,
// numbers and booleans under the names above are kept.
static size_t walk_properties(const unsigned char* d, size_t at, size_t end, int depth, Metadata* meta) {
    // Each step moves past at least a name length and a value type.
    while (end - at >= 3) {
        size_t name_length = read_u16be(d + at);
        if (name_length == 0 && d[at + 2] == 9) return at + 3;
        if (end - at - 2 < name_length + 1) return kAmfFailed;
        const char* name = reinterpret_cast<const char*>(d + at + 2);
        size_t value = at + 2 + name_length;
        for (int k = 0; meta && k < kMetaKeyCount; ++k) {
            if (strlen(kMetaKeys[k]) != name_length || memcmp(name, kMetaKeys[k], name_length) != 0)
                continue;
            if (d[value] == kAmfNumber && end - value >= 9) {
                uint64_t bits = read_u64be(d + value + 1);
                memcpy(&meta->values[k], &bits, sizeof(double));
                meta->present[k] = true;
            } else if (d[value] == kAmfBoolean && end - value >= 2) {
                meta->values[k] = d[value + 1] ? 1 : 0;
                meta->present[k] = true;
            }
        }
        at = skip_value(d, value, end, depth);
        if (at == kAmfFailed) return kAmfFailed;
    }
    return kAmfFailed;
}

// Gives the position after the value at d[at], or kAmfFailed when it runs
// past end, nests too deep or has a type that cannot be passed over.
static size_t skip_value(const unsigned char* d, size_t at, size_t end, int depth) {
    if (at >= end || depth > kMaxAmfDepth) return kAmfFailed;
    size_t left = end - at - 1;
    size_t p = at + 1;
    switch (d[at]) {
        case kAmfNumber: return left >= 8 ? p + 8 : kAmfFailed;
        case kAmfBoolean: return left >= 1 ? p + 1 : kAmfFailed;
        case kAmfReference: return left >= 2 ? p + 2 : kAmfFailed;
        case kAmfDate: return left >= 10 ? p + 10 : kAmfFailed;
        case kAmfNull: case kAmfUndefined: case kAmfUnsupported: return p;
        case kAmfString:
            return left >= 2 && left - 2 >= read_u16be(d + p) ? p + 2 + read_u16be(d + p) : kAmfFailed;
        case kAmfLongString: case kAmfXml:
            return left >= 4 && left - 4 >= read_u32be(d + p) ? p + 4 + read_u32be(d + p) : kAmfFailed;
        case kAmfObject: return walk_properties(d, p, end, depth + 1, nullptr);
        case kAmfEcmaArray:
            return left >= 4 ? walk_properties(d, p + 4, end, depth + 1, nullptr) : kAmfFailed;
        case kAmfTypedObject:
            if (left < 2 || left - 2 < read_u16be(d + p)) return kAmfFailed;
            return walk_properties(d, p + 2 + read_u16be(d + p), end, depth + 1, nullptr);
        case kAmfStrictArray: {
            if (left < 4) return kAmfFailed;
            uint32_t count = read_u32be(d + p);
            p += 4;
            // Each value takes at least its type byte, so the data bounds the count.
            for (uint32_t i = 0; i < count && p != kAmfFailed; ++i) p = skip_value(d, p, end, depth + 1);
            return p;
        }
        default: return kAmfFailed;
    }
}

static void read_script_tag(const unsigned char* d, size_t size, Metadata* meta) {
    static const char kName[] = "onMetaData";
    size_t name_length = sizeof kName - 1;
    if (size < 3 + name_length || d[0] != kAmfString || read_u16be(d + 1) != name_length ||
        memcmp(d + 3, kName, name_length) != 0)
        return;
    size_t at = 3 + name_length;
    if (at < size && d[at] == kAmfEcmaArray && size - at >= 5)
        walk_properties(d, at + 5, size, 1, meta);
    else if (at < size && d[at] == kAmfObject)
        walk_properties(d, at + 1, size, 1, meta);
}

// ---------------------------------------------------------------------------
// The first audio and video tags.

// A codec configuration in the window (an AAC AudioSpecificConfig, a video
// decoder configuration record) and its reader.
struct Config {
    const unsigned char* data;
    size_t size;
    bool (*read)(const unsigned char* data, size_t size, TrackInfo* track);
};

struct FirstTags {
    bool audio_seen;
    CodecKey audio_key;
    int32_t sample_rate;
    int32_t channels;
    bool video_seen;
    bool audio_first;  // the first audio tag comes before the first video tag
    CodecKey video_key;
    int32_t width;
    int32_t height;
    Config audio_config;
    Config video_config;
};

static const int32_t kSoundRates[4] = {5512, 11025, 22050, 44100};
static const int32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
static const unsigned kSoundFormatAac = 10;
static const unsigned kSoundFormatEnhanced = 9;
static const unsigned char kEnhancedVideo = 0x80;

// An AAC sequence header's AudioSpecificConfig: object type (5 bits, or 6
// more after 31), rate index (4 bits, or an explicit 24-bit rate after 15),
// channel configuration (4 bits).
static void read_aac_rate_and_channels(const unsigned char* d, size_t size, FirstTags* tags) {
    if (size < 2) return;
    uint32_t bits = d[0] << 8 | d[1];
    if (size >= 4) bits = read_u32be(d);
    else bits <<= 16;
    unsigned shift = 32 - 5;
    if ((bits >> shift) == 31) shift -= 6;
    unsigned index = (bits >> (shift - 4)) & 0xF;
    if (index >= 13) return;
    tags->sample_rate = kAacRates[index];
    unsigned channels = (bits >> (shift - 8)) & 0xF;
    if (channels >= 1 && channels <= 7) tags->channels = channels == 7 ? 8 : int32_t(channels);
}

static void read_audio_tag(const unsigned char* d, size_t size, FirstTags* tags) {
    if (size < 1) return;
    tags->audio_seen = true;
    unsigned format = d[0] >> 4;
    if (format == kSoundFormatEnhanced) {
        if (size >= 5) tags->audio_key = enhanced_codec(read_u32le(d + 1));
        return;
    }
    tags->audio_key = kSoundFormats[format];
    tags->sample_rate = kSoundRates[(d[0] >> 2) & 3];
    tags->channels = (d[0] & 1) ? 2 : 1;
    // The first AAC packet is normally the sequence header (packet type 0).
    if (format == kSoundFormatAac && size >= 2 && d[1] == 0) {
        read_aac_rate_and_channels(d + 2, size - 2, tags);
        tags->audio_config = {d + 2, size - 2, read_aac_config};
    }
}

// A Sorenson H.263 picture header: a 17-bit start code, version (5 bits),
// temporal reference (8 bits), then a 3-bit size code: an 8-bit or 16-bit
// width and height follow, or one of five fixed sizes is meant.
static void read_sorenson_size(const unsigned char* d, size_t size, FirstTags* tags) {
    static const int32_t kFixedSizes[5][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    BitReader bits(d, size);
    if (bits.read_bits(17) != 1) return;
    bits.skip_bits(5 + 8);
    uint32_t code = bits.read_bits(3);
    int32_t width = 0, height = 0;
    if (code <= 1) {
        width = int32_t(bits.read_bits(code == 0 ? 8 : 16));
        height = int32_t(bits.read_bits(code == 0 ? 8 : 16));
    } else if (code <= 6) {
        width = kFixedSizes[code - 2][0];
        height = kFixedSizes[code - 2][1];
    }
    if (bits.failed) return;
    tags->width = width;
    tags->height = height;
}

static const unsigned kCodecSorenson = 2;
static const unsigned kCodecAvc = 7;
static const unsigned kCodecHevc = 12;
// The packet type of a sequence start, which carries the decoder
// configuration record: in enhanced FLV the low 4 bits of the first byte
// (the FourCC follows), else the byte after it (a 24-bit time offset
// follows).
static const unsigned kSequenceStart = 0;
static const size_t kConfigAt = 5;

// The reader of the decoder configuration record of a video codec.
static bool (*video_config_reader(uint32_t code))(const unsigned char*, size_t, TrackInfo*) {
    if (code == fourcc("avc1")) return read_avc_config;
    if (code == fourcc("hvc1")) return read_hevc_config;
    if (code == fourcc("av01")) return read_av1_config;
    if (code == fourcc("vp09")) return read_vp_config;
    return nullptr;
}

static void read_video_tag(const unsigned char* d, size_t size, FirstTags* tags) {
    if (size < 1) return;
    tags->video_seen = true;
    bool sequence_start;
    if (d[0] & kEnhancedVideo) {
        tags->video_key = size >= 5 ? enhanced_codec(read_u32le(d + 1)) : CodecKey{};
        sequence_start = (d[0] & 0x0F) == kSequenceStart;
    } else {
        unsigned codec = d[0] & 0x0F;
        tags->video_key = kVideoCodecs[codec];
        if (codec == kCodecSorenson) read_sorenson_size(d + 1, size - 1, tags);
        sequence_start = (codec == kCodecAvc || codec == kCodecHevc) && size >= 2 && d[1] == kSequenceStart;
    }
    auto read = tags->video_key.section ? video_config_reader(tags->video_key.code) : nullptr;
    if (sequence_start && read && size > kConfigAt) tags->video_config = {d + kConfigAt, size - kConfigAt, read};
}

// The tags of the start window until the script tag and the first tag of
// each announced kind are read. Each tag moves the walk forward by at least
// its header.
static void walk_tags(const unsigned char* d, size_t size, size_t at, unsigned char flags,
                      Metadata* meta, FirstTags* tags) {
    bool script_seen = false;
    while (size - at >= kTagHeader) {
        unsigned type = d[at] & 0x1F;
        size_t data_size = read_u32be(d + at) & 0xFFFFFF;
        size_t data = at + kTagHeader;
        if (size - data < data_size) return;
        if (type == kScriptTag && !script_seen) {
            script_seen = true;
            read_script_tag(d + data, data_size, meta);
        } else if (type == kAudioTag && !tags->audio_seen) {
            tags->audio_first = !tags->video_seen;
            read_audio_tag(d + data, data_size, tags);
        } else if (type == kVideoTag && !tags->video_seen) {
            read_video_tag(d + data, data_size, tags);
        }
        if (script_seen && (tags->audio_seen || !(flags & kHasAudio)) &&
            (tags->video_seen || !(flags & kHasVideo)))
            return;
        if (size - data - data_size < kBackPointer) return;
        at = data + data_size + kBackPointer;
    }
}

// The last tag's time stamp, found through the back pointer at the end.
static double last_time_stamp(FILE* file, unsigned char* window) {
    int32_t length = file_length(file);
    if (length < int32_t(kFileHeader + kTagHeader + kBackPointer)) return 0;
    int64_t start = length > int32_t(kWindow) ? int64_t(length) - int64_t(kWindow) : 0;
    size_t size = read_window(file, start, window, kWindow);
    if (size < kBackPointer) return 0;
    uint32_t tag_size = read_u32be(window + size - kBackPointer);
    if (tag_size < kTagHeader || tag_size > size - kBackPointer) return 0;
    const unsigned char* tag = window + size - kBackPointer - tag_size;
    unsigned type = tag[0] & 0x1F;
    if ((type != kAudioTag && type != kVideoTag && type != kScriptTag) ||
        (read_u32be(tag) & 0xFFFFFF) + kTagHeader != tag_size)
        return 0;
    uint32_t stamp = (read_u32be(tag + 4) >> 8) | uint32_t(tag[7]) << 24;
    return stamp / 1000.0;
}

// The video and the audio track, in the order of their first tags, with
// what the metadata and those tags say; the codec configurations they
// carry say the rest. Called while the start window still holds them.
static void add_tracks(const Metadata& m, const FirstTags& tags, bool has_video, bool has_audio,
                       IdentResult* record) {
    for (int pass = 0; pass < 2; ++pass) {
        bool audio = (pass == 0) == tags.audio_first;
        if (audio ? !has_audio : !has_video) continue;
        TrackInfo* t = add_track(record, audio ? kTrackAudio : kTrackVideo);
        if (!t) return;
        if (audio) {
            CodecKey key = m.present[kAudioCodecId] ? metadata_codec(m.values[kAudioCodecId], kSoundFormats)
                                                    : CodecKey{};
            set_track_codec(t, key.section ? key : tags.audio_key);
            int32_t rate = m.present[kAudioSampleRate] ? round_to_int32(m.values[kAudioSampleRate]) : 0;
            t->sample_rate = rate ? rate : tags.sample_rate;
            t->channels = m.present[kStereo] ? (m.values[kStereo] != 0 ? 2 : 1) : tags.channels;
            // The tags' sound type: one channel, or a left and a right one.
            if (t->channels == 1 || t->channels == 2) t->channel_mask = vorbis_channel_mask(t->channels);
            if (m.present[kAudioDataRate] && std::isfinite(m.values[kAudioDataRate]) && m.values[kAudioDataRate] > 0)
                t->bit_rate_kbps = m.values[kAudioDataRate] * 1.024;
        } else {
            CodecKey key = m.present[kVideoCodecId] ? metadata_codec(m.values[kVideoCodecId], kVideoCodecs)
                                                    : CodecKey{};
            set_track_codec(t, key.section ? key : tags.video_key);
            t->width = m.present[kWidth] ? round_to_int32(m.values[kWidth]) : tags.width;
            t->height = m.present[kHeight] ? round_to_int32(m.values[kHeight]) : tags.height;
            double rate = m.values[kFrameRate];
            if (m.present[kFrameRate] && std::isfinite(rate) && rate > 0) t->frame_rate = rate;
        }
        const Config& config = audio ? tags.audio_config : tags.video_config;
        if (config.read) config.read(config.data, config.size, t);
    }
}

static void fill_record(FILE* file, unsigned char* window, unsigned char flags, const Metadata& m,
                        const FirstTags& tags, IdentResult* record) {
    set_duration(file, record,
                 m.present[kDuration] ? m.values[kDuration] : last_time_stamp(file, window));
    if ((flags & kHasVideo) || tags.video_seen) {
        record->has_video = 1;
        record->width = m.present[kWidth] ? round_to_int32(m.values[kWidth]) : tags.width;
        record->height = m.present[kHeight] ? round_to_int32(m.values[kHeight]) : tags.height;
        double rate = m.values[kFrameRate];
        if (m.present[kFrameRate] && std::isfinite(rate) && rate > 0) record->frame_rate = rate;
        CodecKey key = m.present[kVideoCodecId] ? metadata_codec(m.values[kVideoCodecId], kVideoCodecs)
                                                : CodecKey{};
        set_video_codec(record, key.section ? key : tags.video_key);
    }
    if ((flags & kHasAudio) || tags.audio_seen) {
        record->has_audio = 1;
        int32_t rate = m.present[kAudioSampleRate] ? round_to_int32(m.values[kAudioSampleRate]) : 0;
        record->sample_rate = rate ? rate : tags.sample_rate;
        record->channels = m.present[kStereo] ? (m.values[kStereo] != 0 ? 2 : 1) : tags.channels;
        // Writers give the audio data rate in units of 1024 bits per second.
        if (m.present[kAudioDataRate])
            record->audio_byte_rate = round_to_int32(m.values[kAudioDataRate] * 128);
        CodecKey key = m.present[kAudioCodecId] ? metadata_codec(m.values[kAudioCodecId], kSoundFormats)
                                                : CodecKey{};
        set_audio_codec(record, key.section ? key : tags.audio_key);
    }
}

bool identify_flv(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    if (!has_signature(file, 0, "FLV", 3)) return false;
    unsigned char* window = static_cast<unsigned char*>(malloc(kWindow));
    size_t size = window ? read_window(file, 0, window, kWindow) : 0;
    bool recognised = size >= kFileHeader && memcmp(window, "FLV", 3) == 0 && window[3] == 1 &&
                      read_u32be(window + 5) >= kFileHeader;
    if (recognised) {
        set_format(record, {"Flash Video (FLV)", "FLV", "Adobe Inc.", "https://www.adobe.com"});
        unsigned char flags = window[4];
        Metadata meta = {};
        FirstTags tags = {};
        uint32_t first_tag = read_u32be(window + 5);
        if (first_tag <= size && size - first_tag >= kBackPointer)
            walk_tags(window, size, first_tag + kBackPointer, flags, &meta, &tags);
        add_tracks(meta, tags, (flags & kHasVideo) || tags.video_seen, (flags & kHasAudio) || tags.audio_seen,
                   record);
        fill_record(file, window, flags, meta, tags, record);
    }
    free(window);
    return recognised;
}
