#include "containers/quicktime_tracks.h"

#include <cstdint>
#include <cstring>

#include "codecs/codec_config.h"
#include "model/byte_order.h"
#include "model/stream_io.h"
#include "model/tracks.h"

// Bytes of a configuration atom inside a sample description read into
// memory (an "hvcC" with parameter sets and SEI runs to a few KiB), child
// atoms examined per description, references kept, and bytes read of one
// chapter sample (a length and the title).
static const size_t kMaxConfigBytes = 4096;
static const int kMaxEntryChildren = 16;
static const int kMaxUserDataChildren = 64;
static const int kMaxChapterReferences = 4;
static const size_t kMaxChapterSampleBytes = 1024;

// Full atoms begin with a version byte and 3 bytes of flags.
static const size_t kFullAtomHeader = 4;

struct AtomSpan {
    int64_t start;  // body start; 0: not met
    int64_t end;
};

// What the walk learns of a track beyond its TrackInfo: display size and
// flags of the header, the media time scale, where its sample tables lie.
struct WalkTrack {
    uint32_t time_scale;
    uint32_t display_width, display_height;  // tkhd, whole pixels; 0 not given
    bool entry_seen;                          // its first sample description was read
    bool has_extended_language;
    AtomSpan stts, stsz, stsc, stco;
    bool stco_is_64;
};

struct WalkState {
    int32_t current;  // index of the track being walked; -1 none
    WalkTrack tracks[kMaxTracks];
    uint32_t chapter_refs[kMaxChapterReferences];
    int chapter_ref_count;
};

static thread_local WalkState walk_state;

void qt_tracks_begin() {
    walk_state.current = -1;
    walk_state.chapter_ref_count = 0;
}

static TrackInfo* current_track(IdentResult* record) {
    int32_t i = walk_state.current;
    if (i < 0 || i >= record->track_count) return nullptr;
    return &record->tracks[i];
}

static WalkTrack* current_walk() {
    return walk_state.current < 0 ? nullptr : &walk_state.tracks[walk_state.current];
}

// Reads up to size bytes of the body that ends at end; how many were read.
static size_t read_body(FILE* file, int64_t end, unsigned char* buf, size_t size) {
    int64_t available = end - position_of(file);
    if (available <= 0) return 0;
    size_t n = available < int64_t(size) ? size_t(available) : size;
    return read_exact(file, buf, n) ? n : 0;
}

// The next child atom of a list that ends at end: its type, and the span
// of its body. False at the end of the list or at a malformed header.
static bool next_child(FILE* file, int64_t end, char type[4], AtomSpan* body) {
    unsigned char header[8];
    int64_t at = position_of(file);
    if (at < 0 || at + 8 > end || !read_exact(file, header, 8)) return false;
    uint32_t size = read_u32be(header);
    int64_t body_start = at + 8;
    if (size == 1) {
        unsigned char wide[8];
        if (body_start + 8 > end || !read_exact(file, wide, 8)) return false;
        uint64_t large = read_u64be(wide);
        if (large < 16 || large > uint64_t(end - at)) return false;
        body_start += 8;
        size = 0;
        body->end = at + int64_t(large);
    } else if (size == 0) {
        body->end = end;
    } else {
        if (size < 8 || int64_t(size) > end - at) return false;
        body->end = at + int64_t(size);
    }
    memcpy(type, header + 4, 4);
    body->start = body_start;
    return true;
}

void qt_track_start(IdentResult* record) {
    walk_state.current = -1;
    if (!add_track(record, kTrackData)) return;
    walk_state.current = record->track_count - 1;
    memset(&walk_state.tracks[walk_state.current], 0, sizeof(WalkTrack));
}

void qt_track_header(FILE* file, IdentResult* record, int64_t end) {
    TrackInfo* track = current_track(record);
    WalkTrack* walk = current_walk();
    if (!track) return;
    // Version 0: flags, two 32-bit times, id, reserved, 32-bit duration,
    // reserved, layer, group, volume, reserved, matrix, width, height.
    // Version 1 widens the times and the duration to 64 bits.
    unsigned char body[96];
    size_t n = read_body(file, end, body, sizeof body);
    if (n < 16) return;
    bool wide = body[0] == 1;
    size_t id_at = wide ? 20 : 12;
    if (n < id_at + 4) return;
    track->has_id = 1;
    track->id = read_u32be(body + id_at);
    // The enabled flag is what other tools show as a default track.
    track->default_flag = (body[3] & 1) ? 1 : 0;
    size_t matrix_at = wide ? 52 : 40;
    if (n < matrix_at + 44) return;
    // The matrix: a, b, u, c, d, v, x, y, w; kept when it is not the identity.
    static const int32_t kIdentity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    bool identity = true;
    for (int i = 0; i < 9; ++i) {
        track->display_matrix[i] = int32_t(read_u32be(body + matrix_at + 4 * i));
        identity = identity && track->display_matrix[i] == kIdentity[i];
    }
    track->has_display_matrix = identity ? 0 : 1;
    // A display size counts only where the matrix keeps the picture upright:
    // a turned picture swaps the sizes, not its aspect.
    if (read_u32be(body + matrix_at + 4) != 0 || read_u32be(body + matrix_at + 12) != 0) return;
    walk->display_width = read_u32be(body + matrix_at + 36) >> 16;
    walk->display_height = read_u32be(body + matrix_at + 40) >> 16;
}

// The Macintosh language codes QuickTime stores below 0x400, as ISO 639-2
// codes; an empty entry has none.
static const char kMacLanguages[][4] = {
    "eng", "fre", "ger", "ita", "dut", "swe", "spa", "dan", "por", "nor", "heb", "jpn", "ara", "fin",
    "gre", "ice", "mlt", "tur", "hrv", "chi", "urd", "hin", "tha", "kor", "lit", "pol", "hun", "est",
    "lav", "",    "fao", "per", "rus", "chi", "dut", "gle", "alb", "rum", "cze", "slo", "slv", "yid",
    "srp", "mac", "bul", "ukr", "bel", "uzb", "kaz", "aze", "aze", "arm", "geo", "mol", "kir", "tgk",
    "tuk", "mon", "mon", "pus", "kur", "kas", "snd", "tib", "nep", "san", "mar", "ben", "asm", "guj",
    "pan", "ori", "mal", "kan", "tam", "tel", "sin", "bur", "khm", "lao", "vie", "ind", "tgl", "may",
    "may", "amh", "tir", "orm", "som", "swa", "kin", "run", "nya", "mlg", "epo",
};
static const char kMacLanguagesFrom128[][4] = {
    "wel", "baq", "cat", "lat", "que", "grn", "aym", "tat", "uig", "dzo", "jav",
};
static const uint16_t kUnspecifiedLanguage = 0x7FFF;

static void set_media_language(TrackInfo* track, uint16_t code) {
    const size_t mac_count = sizeof kMacLanguages / sizeof kMacLanguages[0];
    const size_t mac_high_count = sizeof kMacLanguagesFrom128 / sizeof kMacLanguagesFrom128[0];
    if (code == kUnspecifiedLanguage) return;
    if (code < 0x400) {
        if (code < mac_count) copy_text(track->language, kMacLanguages[code], 3);
        else if (code >= 128 && code - 128u < mac_high_count)
            copy_text(track->language, kMacLanguagesFrom128[code - 128], 3);
        return;
    }
    // ISO 639-2 packed as three 5-bit letters, each less 0x60.
    char text[4];
    for (int i = 0; i < 3; ++i) {
        int letter = (code >> (10 - 5 * i)) & 0x1F;
        if (letter < 1 || letter > 26) return;
        text[i] = char(0x60 + letter);
    }
    text[3] = 0;
    copy_text(track->language, text, 3);
}

void qt_track_media_header(FILE* file, IdentResult* record, const unsigned char* body, int64_t end) {
    TrackInfo* track = current_track(record);
    WalkTrack* walk = current_walk();
    if (!track) return;
    bool wide = body[0] == 1;
    walk->time_scale = read_u32be(body + (wide ? 20 : 12));
    if (walk->time_scale != 0) {
        track->time_base_num = 1;
        track->time_base_den = walk->time_scale;
    }
    // Behind the time scale: the duration (32 or 64 bits), then the language.
    unsigned char rest[10];
    size_t want = wide ? 10 : 6;
    if (read_body(file, end, rest, want) != want) return;
    double duration = wide ? double(read_u64be(rest)) : double(read_u32be(rest));
    bool unknown_duration = wide ? read_u64be(rest) == UINT64_MAX : read_u32be(rest) == UINT32_MAX;
    if (walk->time_scale != 0 && !unknown_duration) track->duration = duration / double(walk->time_scale);
    if (!walk->has_extended_language) set_media_language(track, read_u16be(rest + want - 2));
}

void qt_track_extended_language(FILE* file, IdentResult* record, int64_t end) {
    TrackInfo* track = current_track(record);
    if (!track) return;
    unsigned char body[kFullAtomHeader + sizeof track->language];
    size_t n = read_body(file, end, body, sizeof body);
    if (n <= kFullAtomHeader) return;
    size_t length = 0;
    while (kFullAtomHeader + length < n && body[kFullAtomHeader + length] != 0) ++length;
    if (length == 0 || length >= sizeof track->language) return;
    memcpy(track->language, body + kFullAtomHeader, length);
    track->language[length] = 0;
    current_walk()->has_extended_language = true;
}

void qt_track_handler(IdentResult* record, const unsigned char* handler_type) {
    TrackInfo* track = current_track(record);
    if (!track) return;
    static const struct {
        const char* type;
        TrackKind kind;
    } kHandlers[] = {
        {"vide", kTrackVideo}, {"soun", kTrackAudio},    {"sbtl", kTrackSubtitle},
        {"subt", kTrackSubtitle}, {"text", kTrackSubtitle}, {"clcp", kTrackSubtitle},
    };
    track->kind = kTrackData;
    for (const auto& handler : kHandlers)
        if (memcmp(handler_type, handler.type, 4) == 0) track->kind = handler.kind;
}

// Behind the handler type: 12 reserved bytes, then the name, NUL-ended in
// ISO files, a counted (Pascal) string in QuickTime ones.
static const size_t kHandlerReserved = 12;

void qt_track_handler_name(FILE* file, IdentResult* record, int64_t end) {
    TrackInfo* track = current_track(record);
    if (!track) return;
    unsigned char body[kHandlerReserved + sizeof track->handler_name];
    const int64_t whole = end - position_of(file) - int64_t(kHandlerReserved);
    size_t n = read_body(file, end, body, sizeof body);
    if (n <= kHandlerReserved) return;
    const unsigned char* name = body + kHandlerReserved;
    size_t length = n - kHandlerReserved;
    if (name[0] != 0 && int64_t(name[0]) == whole - 1) {
        ++name;
        --length;
    }
    set_track_text(track->handler_name, sizeof track->handler_name, name, length, kTextUtf8);
}

void qt_track_frame_rate(IdentResult* record, double frame_rate) {
    TrackInfo* track = current_track(record);
    if (track && track->kind == kTrackVideo) track->frame_rate = frame_rate;
}

void qt_track_sample_table(const char* type, int64_t body_start, int64_t end) {
    WalkTrack* walk = current_walk();
    if (!walk) return;
    AtomSpan span = {body_start, end};
    if (memcmp(type, "stts", 4) == 0) walk->stts = span;
    else if (memcmp(type, "stsz", 4) == 0) walk->stsz = span;
    else if (memcmp(type, "stsc", 4) == 0) walk->stsc = span;
    else if (memcmp(type, "stco", 4) == 0 || memcmp(type, "co64", 4) == 0) {
        walk->stco = span;
        walk->stco_is_64 = type[2] == '6';
    }
}

// ---------------------------------------------------------------------------
// Sample descriptions.

// The configuration atoms of a sample description, read into memory.
struct EntryConfig {
    bool has_colr;
    int16_t primaries, transfer, matrix;
    int8_t range;
    bool has_pasp;
    uint32_t pasp_h, pasp_v;
    bool has_codec_colour;  // a codec configuration was read
    uint64_t chan_mask;     // from "chan"; the codec's own configuration wins
};

static bool is_type(const char* a, const char* b) { return memcmp(a, b, 4) == 0; }

// An MPEG-4 descriptor's tag and size (1 to 4 bytes of 7 bits).
static bool enter_descriptor(const unsigned char* p, size_t n, size_t* pos, unsigned char tag, size_t* size) {
    if (*pos >= n || p[*pos] != tag) return false;
    ++*pos;
    size_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (*pos >= n) return false;
        unsigned char b = p[(*pos)++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    *size = value;
    return true;
}

static int count_speakers(uint64_t mask) {
    int n = 0;
    for (; mask; mask &= mask - 1) ++n;
    return n;
}

// An "esds" up to its decoder configuration: pos set at the decoder
// configuration's fields (object type, stream type, buffer size in 3 bytes,
// maximum and average bit rates). False when the atom holds none.
static const size_t kDecoderConfigFields = 13;

static bool enter_decoder_config(const unsigned char* p, size_t n, size_t* pos) {
    size_t size;
    *pos = kFullAtomHeader;
    if (!enter_descriptor(p, n, pos, 0x03, &size) || *pos + 3 > n) return false;
    unsigned char flags = p[*pos + 2];
    *pos += 3;
    if (flags & 0x80) *pos += 2;
    if (flags & 0x40) {
        if (*pos >= n) return false;
        *pos += 1 + size_t(p[*pos]);
    }
    if (flags & 0x20) *pos += 2;
    return enter_descriptor(p, n, pos, 0x04, &size) && *pos + kDecoderConfigFields <= n;
}

// A picture's "esds": for MPEG-4 Visual (object type 0x20), the decoder
// specific information holds the visual object sequence and object layer.
static bool read_video_esds(const unsigned char* p, size_t n, TrackInfo* track) {
    size_t pos, size;
    if (!enter_decoder_config(p, n, &pos) || p[pos] != 0x20) return false;
    pos += kDecoderConfigFields;
    if (!enter_descriptor(p, n, &pos, 0x05, &size) || pos >= n) return false;
    return read_mpeg4_visual_config(p + pos, size < n - pos ? size : n - pos, track);
}

// An "esds": the decoder configuration's average bit rate and, for AAC,
// its AudioSpecificConfig (its channel configuration when the shared reader
// gives nothing).
static void read_esds(const unsigned char* p, size_t n, TrackInfo* track) {
    size_t pos, size;
    if (!enter_decoder_config(p, n, &pos)) return;
    unsigned char object_type = p[pos];
    uint32_t average = read_u32be(p + pos + 9);
    if (average != 0) track->bit_rate_kbps = average / 1000.0;
    pos += kDecoderConfigFields;
    if (object_type != 0x40 && (object_type < 0x66 || object_type > 0x68)) return;
    if (!enter_descriptor(p, n, &pos, 0x05, &size) || pos >= n) return;
    size_t length = size < n - pos ? size : n - pos;
    if (read_aac_config(p + pos, length, track) && track->channel_mask != 0) return;
    // Object type (5 bits, 6 more when escaped), sampling frequency index
    // (4 bits, 24 more when explicit), channel configuration (4 bits).
    const unsigned char* c = p + pos;
    if (length < 2) return;
    uint32_t bits = uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | (length > 2 ? uint32_t(c[2]) << 8 : 0) |
                    (length > 3 ? c[3] : 0);
    int at = 5;
    if ((bits >> 27) == 31) at += 6;
    if (((bits >> (28 - at)) & 0xF) == 15) return;  // explicit frequency: not read here
    at += 4;
    int configuration = int((bits >> (28 - at)) & 0xF);
    uint64_t mask = aac_channel_mask(configuration);
    if (mask == 0) return;
    track->channel_mask = mask;
    track->channels = count_speakers(mask);
}

// AC-3 ("dac3"): sample rate code, stream id, service mode, coding mode,
// LFE, bit rate code.
static void read_dac3(const unsigned char* p, size_t n, TrackInfo* track) {
    static const int kBitRates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                    192, 224, 256, 320, 384, 448, 512, 576, 640};
    if (n < 3) return;
    int acmod = (p[1] >> 3) & 7;
    bool lfe = (p[1] >> 2) & 1;
    track->channel_mask = ac3_channel_mask(acmod, lfe);
    track->channels = count_speakers(track->channel_mask);
    int rate_code = ((p[1] & 3) << 3) | (p[2] >> 5);
    if (rate_code < int(sizeof kBitRates / sizeof kBitRates[0])) track->bit_rate_kbps = kBitRates[rate_code];
}

// E-AC-3 ("dec3"): data rate (13 bits) and substream count (3 bits), then
// the first independent substream: sample rate code, stream id, reserved,
// service flags and mode, coding mode, LFE. Channels that dependent
// substreams add are not counted.
static void read_dec3(const unsigned char* p, size_t n, TrackInfo* track) {
    if (n < 5) return;
    int data_rate = (p[0] << 5) | (p[1] >> 3);
    if (data_rate != 0) track->bit_rate_kbps = data_rate;
    int acmod = (p[3] >> 1) & 7;
    bool lfe = p[3] & 1;
    track->channel_mask = ac3_channel_mask(acmod, lfe);
    track->channels = count_speakers(track->channel_mask);
}

// Opus ("dOps"): version, output channel count, pre-skip, input rate,
// gain, channel mapping family.
static void read_dops(const unsigned char* p, size_t n, TrackInfo* track) {
    if (n < 11) return;
    int channels = p[1];
    int family = p[10];
    track->channels = channels;
    if (family == 0 && channels <= 2) track->channel_mask = vorbis_channel_mask(channels);
    else if (family == 1) track->channel_mask = vorbis_channel_mask(channels);
    // Opus decodes at 48 kHz whatever rate the input had.
    track->sample_rate = 48000;
}

// FLAC ("dfLa"): a full atom holding metadata blocks, the first one the
// stream information: block and frame sizes, then rate (20 bits),
// channels less one (3 bits), bits per sample less one (5 bits).
static void read_dfla(const unsigned char* p, size_t n, TrackInfo* track) {
    const size_t info = kFullAtomHeader + 4;
    if (n < info + 14 || (p[kFullAtomHeader] & 0x7F) != 0) return;
    const unsigned char* s = p + info + 10;
    int32_t rate = int32_t(s[0]) << 12 | s[1] << 4 | s[2] >> 4;
    int channels = ((s[2] >> 1) & 7) + 1;
    int bits = (((s[2] & 1) << 4) | (s[3] >> 4)) + 1;
    if (rate != 0) track->sample_rate = rate;
    track->channels = channels;
    track->channel_mask = vorbis_channel_mask(channels);
    track->bits_per_sample = bits;
}

// A QuickTime channel layout ("chan"): taken when it is a speaker bitmap
// (the bits are those of WAVE's channel mask) or plain mono or stereo.
static void read_chan(const unsigned char* p, size_t n, EntryConfig* config) {
    static const uint32_t kUseBitmap = 0x10000, kMono = (100u << 16) | 1, kStereo = (101u << 16) | 2;
    if (n < kFullAtomHeader + 8) return;
    uint32_t tag = read_u32be(p + kFullAtomHeader);
    uint64_t mask = 0;
    if (tag == kUseBitmap) mask = read_u32be(p + kFullAtomHeader + 4) & 0x3FFFF;
    else if (tag == kMono) mask = kSpeakerFC;
    else if (tag == kStereo) mask = kSpeakerFL | kSpeakerFR;
    config->chan_mask = mask;
}

// One child of a sample description, its body in memory.
static void read_entry_child(const char* type, const unsigned char* p, size_t n, TrackInfo* track,
                             EntryConfig* config) {
    if (track->kind == kTrackVideo) {
        if (is_type(type, "avcC")) config->has_codec_colour |= read_avc_config(p, n, track);
        else if (is_type(type, "hvcC")) config->has_codec_colour |= read_hevc_config(p, n, track);
        else if (is_type(type, "av1C")) config->has_codec_colour |= read_av1_config(p, n, track);
        else if (is_type(type, "vpcC")) config->has_codec_colour |= read_vp_config(p, n, track);
        else if (is_type(type, "esds")) read_video_esds(p, n, track);
        else if (is_type(type, "dvcC") || is_type(type, "dvvC") || is_type(type, "dvwC"))
            read_dolby_vision_config(p, n, track);
        else if (is_type(type, "colr") && n >= 10 && !config->has_colr &&
                 (memcmp(p, "nclx", 4) == 0 || memcmp(p, "nclc", 4) == 0)) {
            // Primaries, transfer, matrix; "nclx" adds the full-range bit.
            config->has_colr = true;
            config->primaries = int16_t(read_u16be(p + 4));
            config->transfer = int16_t(read_u16be(p + 6));
            config->matrix = int16_t(read_u16be(p + 8));
            config->range = memcmp(p, "nclx", 4) == 0 && n >= 11 ? int8_t(p[10] >> 7) : -1;
        } else if (is_type(type, "pasp") && n >= 8) {
            config->has_pasp = true;
            config->pasp_h = read_u32be(p);
            config->pasp_v = read_u32be(p + 4);
        } else if (is_type(type, "fiel") && n >= 1) {
            if (p[0] == 1) track->scan = kScanProgressive;
            else if (p[0] == 2) track->scan = kScanInterlaced;
        } else if (is_type(type, "mdcv") && n >= 24) {
            // Display primaries green, blue, red (x, y in 0.00002), white
            // point, then maximum and minimum luminance in 0.0001 cd/m².
            MasteringDisplay& m = track->mastering;
            m.green_x = read_u16be(p) * 0.00002;
            m.green_y = read_u16be(p + 2) * 0.00002;
            m.blue_x = read_u16be(p + 4) * 0.00002;
            m.blue_y = read_u16be(p + 6) * 0.00002;
            m.red_x = read_u16be(p + 8) * 0.00002;
            m.red_y = read_u16be(p + 10) * 0.00002;
            m.white_x = read_u16be(p + 12) * 0.00002;
            m.white_y = read_u16be(p + 14) * 0.00002;
            m.max_luminance = read_u32be(p + 16) * 0.0001;
            m.min_luminance = read_u32be(p + 20) * 0.0001;
            track->has_mastering = 1;
        } else if (is_type(type, "clli") && n >= 4) {
            track->max_cll = read_u16be(p);
            track->max_fall = read_u16be(p + 2);
            track->has_content_light = 1;
        }
    } else if (track->kind == kTrackAudio) {
        if (is_type(type, "esds")) read_esds(p, n, track);
        else if (is_type(type, "dac3")) read_dac3(p, n, track);
        else if (is_type(type, "dec3")) read_dec3(p, n, track);
        else if (is_type(type, "dOps")) read_dops(p, n, track);
        else if (is_type(type, "dfLa")) read_dfla(p, n, track);
        else if (is_type(type, "chan")) read_chan(p, n, config);
    }
    // Buffer size, maximum and average bit rate.
    if (is_type(type, "btrt") && n >= 12 && read_u32be(p + 8) != 0 && track->bit_rate_kbps == 0)
        track->bit_rate_kbps = read_u32be(p + 8) / 1000.0;
}

// The children of a sample description from the current position to end.
// QuickTime's sound descriptions of version 1 and 2 keep the codec's
// configuration one level down, in a "wave" atom.
static void read_entry_children(FILE* file, int64_t end, TrackInfo* track, EntryConfig* config, bool top) {
    unsigned char buf[kMaxConfigBytes];
    char child[4];
    AtomSpan span;
    for (int i = 0; i < kMaxEntryChildren && next_child(file, end, child, &span); ++i) {
        if (top && track->kind == kTrackAudio && is_type(child, "wave")) {
            read_entry_children(file, span.end, track, config, false);
        } else {
            size_t n = read_body(file, span.end, buf, sizeof buf);
            read_entry_child(child, buf, n, track, config);
        }
        // The walk moves past the last child itself: no seek of our own there.
        if (span.end >= end || !seek_to(file, span.end)) break;
    }
}

// Bits per sample of the uncompressed sound types; 0 for the others and
// for those whose entry's sample size tells it.
static int32_t pcm_bits(const char* type, int32_t entry_bits) {
    static const struct {
        const char* type;
        int32_t bits;
    } kPcm[] = {{"raw ", 8}, {"in24", 24}, {"in32", 32}, {"fl32", 32}, {"fl64", 64}};
    for (const auto& pcm : kPcm)
        if (is_type(type, pcm.type)) return pcm.bits;
    if (is_type(type, "twos") || is_type(type, "sowt") || is_type(type, "NONE")) return entry_bits;
    return 0;
}

// A video description: 78 bytes (reserved, reference index, version,
// revision, vendor, qualities, width, height, resolutions, data size, frame
// count, compressor name, depth, colour table) before its children. A sound
// description: 28 bytes (reserved, reference index, version, revision,
// vendor, channels, sample size, compression id, packet size, 16.16 rate);
// version 1 adds 16 bytes, version 2 replaces the tail with 36 bytes
// (64-bit rate, 32-bit channels and bits).
static const size_t kVideoEntryFields = 78;
static const size_t kSoundEntryFields = 28;
static const size_t kSoundEntryV1Fields = 44;
static const size_t kSoundEntryV2Fields = 64;

void qt_track_sample_entry(FILE* file, IdentResult* record, const char* type, int64_t body_start, int64_t end) {
    TrackInfo* track = current_track(record);
    WalkTrack* walk = current_walk();
    if (!track || walk->entry_seen) return;
    walk->entry_seen = true;
    bool printable = true;
    for (int i = 0; i < 4; ++i) printable &= type[i] >= 0x20 && type[i] < 0x7F;
    if (printable) copy_text(track->codec_text, type, 4);
    uint32_t code = make_fourcc(type[0], type[1], type[2], type[3]);
    if (track->kind == kTrackVideo) set_track_codec(track, CodecKey{"qtvid", code});
    if (track->kind == kTrackAudio) set_track_codec(track, CodecKey{"qtaud", code});

    unsigned char fields[kVideoEntryFields > kSoundEntryV2Fields ? kVideoEntryFields : kSoundEntryV2Fields];
    int64_t children = 0;
    if (track->kind == kTrackVideo) {
        if (!seek_to(file, body_start) || read_body(file, end, fields, kVideoEntryFields) != kVideoEntryFields) return;
        track->width = read_u16be(fields + 24);
        track->height = read_u16be(fields + 26);
        children = body_start + int64_t(kVideoEntryFields);
    } else if (track->kind == kTrackAudio) {
        if (!seek_to(file, body_start) || read_body(file, end, fields, kSoundEntryFields) != kSoundEntryFields) return;
        uint16_t version = read_u16be(fields + 8);
        int32_t bits = read_u16be(fields + 18);
        track->channels = read_u16be(fields + 16);
        track->sample_rate = int32_t(read_u32be(fields + 24) >> 16);
        size_t size = kSoundEntryFields;
        if (version == 1) size = kSoundEntryV1Fields;
        if (version == 2) {
            size = kSoundEntryV2Fields;
            if (read_body(file, end, fields + kSoundEntryFields, size - kSoundEntryFields) != size - kSoundEntryFields)
                return;
            uint64_t rate_bits = read_u64be(fields + 32);
            double rate;
            memcpy(&rate, &rate_bits, sizeof rate);
            track->sample_rate = rate >= 1 && rate < 1e7 ? int32_t(rate + 0.5) : 0;
            uint32_t channels = read_u32be(fields + 40);
            track->channels = channels < 1024 ? int32_t(channels) : 0;
            bits = int32_t(read_u32be(fields + 48) & 0xFFFF);
        }
        if (track->sample_rate == 0 && walk->time_scale < 10000000) track->sample_rate = int32_t(walk->time_scale);
        // AMR is mono by definition (ISO files write a fixed 2 there).
        if (is_type(type, "samr") || is_type(type, "sawb")) track->channels = 1;
        track->bits_per_sample = pcm_bits(type, bits);
        if (is_type(type, "lpcm") && version == 2) track->bits_per_sample = bits;
        children = body_start + int64_t(size);
    } else {
        return;
    }

    EntryConfig config = {};
    if (!seek_to(file, children)) return;
    read_entry_children(file, end, track, &config, true);

    if (track->kind == kTrackAudio) {
        if (track->channel_mask == 0 && config.chan_mask != 0) {
            track->channel_mask = config.chan_mask;
            track->channels = count_speakers(config.chan_mask);
        }
        if (track->channel_mask == 0 && track->channels <= 2) track->channel_mask = vorbis_channel_mask(track->channels);
        return;
    }
    // The codec configuration's colour wins where it states one; the
    // container's "colr" fills what it leaves unspecified.
    const int16_t kUnspecified = 2;
    if (config.has_colr) {
        if (track->colour_primaries < 0 || track->colour_primaries == kUnspecified)
            track->colour_primaries = config.primaries;
        if (track->colour_transfer < 0 || track->colour_transfer == kUnspecified)
            track->colour_transfer = config.transfer;
        if (track->colour_matrix < 0 || track->colour_matrix == kUnspecified) track->colour_matrix = config.matrix;
        if (track->colour_range < 0) track->colour_range = config.range;
    }
    // The display aspect: from the pixel aspect atom, else the track
    // header's display size, else square pixels.
    if (config.has_pasp) {
        set_display_aspect(track, track->width, track->height, config.pasp_h, config.pasp_v);
    } else if (track->dar_num == 0 && walk->display_width != 0 && walk->display_height != 0) {
        set_display_aspect(track, walk->display_width, walk->display_height, 1, 1);
    } else if (track->dar_num == 0) {
        set_display_aspect(track, track->width, track->height, 1, 1);
    }
}

// ---------------------------------------------------------------------------
// User data, references and chapters.

// The Nero chapter list: version, flags, (version 1) 4 more bytes, a count
// of chapters, then per chapter a start in 100 ns units, a title length and
// the title in UTF-8.
static void read_chapter_list(FILE* file, IdentResult* record, int64_t end) {
    unsigned char head[9];
    if (read_body(file, end, head, kFullAtomHeader) != kFullAtomHeader) return;
    if (head[0] == 1 && read_body(file, end, head, 4) != 4) return;
    if (read_body(file, end, head, 1) != 1) return;
    int count = head[0];
    for (int i = 0; i < count; ++i) {
        unsigned char title[255];
        if (read_body(file, end, head, 9) != 9) return;
        size_t length = head[8];
        if (read_body(file, end, title, length) != length) return;
        ChapterInfo* chapter = add_chapter(record);
        if (!chapter) return;
        chapter->start = double(read_u64be(head)) / 1e7;
        set_track_text(chapter->title, sizeof chapter->title, title, length, kTextUtf8);
    }
}

void qt_user_data(FILE* file, IdentResult* record, bool in_track, int64_t end) {
    TrackInfo* track = in_track ? current_track(record) : nullptr;
    if (in_track && !track) return;
    char type[4];
    AtomSpan span;
    for (int i = 0; i < kMaxUserDataChildren && next_child(file, end, type, &span); ++i) {
        if (in_track && is_type(type, "name")) {
            unsigned char name[sizeof track->title];
            size_t n = read_body(file, span.end, name, sizeof name - 1);
            set_track_text(track->title, sizeof track->title, name, n, kTextUtf8);
        } else if (!in_track && is_type(type, "chpl") && record->chapter_count == 0) {
            read_chapter_list(file, record, span.end);
        }
        // The walk moves past the last child itself: no seek of our own there.
        if (span.end >= end || !seek_to(file, span.end)) break;
    }
}

void qt_track_references(FILE* file, int64_t end) {
    char type[4];
    AtomSpan span;
    for (int i = 0; i < kMaxUserDataChildren && next_child(file, end, type, &span); ++i) {
        if (is_type(type, "chap")) {
            unsigned char id[4];
            while (walk_state.chapter_ref_count < kMaxChapterReferences && read_body(file, span.end, id, 4) == 4) {
                uint32_t value = read_u32be(id);
                bool known = false;
                for (int k = 0; k < walk_state.chapter_ref_count; ++k) known |= walk_state.chapter_refs[k] == value;
                if (!known) walk_state.chapter_refs[walk_state.chapter_ref_count++] = value;
            }
        }
        // The walk moves past the last child itself: no seek of our own there.
        if (span.end >= end || !seek_to(file, span.end)) break;
    }
}

// Reads the next size bytes of a sample table whose body is span; false
// when the table was not met or ends before them.
static bool read_table_entry(FILE* file, const AtomSpan& span, unsigned char* buf, size_t size) {
    return span.start != 0 && read_body(file, span.end, buf, size) == size;
}

// The chapters of a chapter track: each sample is one chapter, its time
// from the time-to-sample table, its title a text sample (a 16-bit length,
// then UTF-8 text or UTF-16 with a byte-order mark) found through the
// sample size, sample-to-chunk and chunk offset tables. Only the first
// kMaxChapters samples are read, kMaxChapterSampleBytes of each.
static void read_chapter_track(FILE* file, IdentResult* record, const WalkTrack& walk) {
    if (walk.time_scale == 0 || walk.stts.start == 0) return;
    unsigned char buf[12];
    if (!seek_to(file, walk.stts.start) || !read_table_entry(file, walk.stts, buf, 8)) return;
    uint32_t runs = read_u32be(buf + 4);
    uint64_t time = 0;
    int first = record->chapter_count;
    for (uint32_t r = 0; r < runs && record->chapter_count < kMaxChapters; ++r) {
        if (!read_table_entry(file, walk.stts, buf, 8)) break;
        uint32_t count = read_u32be(buf), delta = read_u32be(buf + 4);
        for (uint32_t s = 0; s < count && record->chapter_count < kMaxChapters; ++s) {
            ChapterInfo* chapter = add_chapter(record);
            if (!chapter) break;
            chapter->start = double(time) / walk.time_scale;
            time += delta;
            chapter->end = double(time) / walk.time_scale;
        }
    }
    int samples = record->chapter_count - first;
    if (samples == 0 || walk.stsz.start == 0 || walk.stsc.start == 0 || walk.stco.start == 0) return;

    // Sample sizes: one for all, or one per sample.
    if (!seek_to(file, walk.stsz.start) || !read_table_entry(file, walk.stsz, buf, 12)) return;
    uint32_t common_size = read_u32be(buf + 4);
    int64_t sizes_at = position_of(file);
    // Sample-to-chunk runs: first chunk, samples per chunk, description.
    if (!seek_to(file, walk.stsc.start) || !read_table_entry(file, walk.stsc, buf, 8)) return;
    uint32_t chunk_runs = read_u32be(buf + 4);
    int64_t runs_at = position_of(file);
    if (!seek_to(file, walk.stco.start) || !read_table_entry(file, walk.stco, buf, 8)) return;
    uint32_t chunk_count = read_u32be(buf + 4);
    int64_t offsets_at = position_of(file);
    size_t offset_size = walk.stco_is_64 ? 8 : 4;

    int sample = 0;
    uint32_t run = 0, run_first = 0, run_samples = 0, next_first = 0;
    auto load_run = [&](uint32_t index) {
        unsigned char entry[12];
        if (index >= chunk_runs || !seek_to(file, runs_at + int64_t(index) * 12) ||
            !read_table_entry(file, walk.stsc, entry, 12))
            return false;
        run_first = read_u32be(entry);
        run_samples = read_u32be(entry + 4);
        next_first = UINT32_MAX;
        if (index + 1 < chunk_runs && seek_to(file, runs_at + int64_t(index + 1) * 12) &&
            read_table_entry(file, walk.stsc, entry, 4))
            next_first = read_u32be(entry);
        return true;
    };
    if (!load_run(0)) return;
    // Chunks without samples are allowed, so the chunks looked at are
    // bounded too.
    const uint32_t kMaxChunks = 4 * uint32_t(kMaxChapters);
    for (uint32_t chunk = 1; chunk <= chunk_count && chunk <= kMaxChunks && sample < samples; ++chunk) {
        while (chunk >= next_first && load_run(++run)) {
        }
        if (chunk < run_first) continue;
        unsigned char entry[8];
        if (!seek_to(file, offsets_at + int64_t(chunk - 1) * int64_t(offset_size)) ||
            !read_table_entry(file, walk.stco, entry, offset_size))
            return;
        uint64_t offset = walk.stco_is_64 ? read_u64be(entry) : read_u32be(entry);
        for (uint32_t k = 0; k < run_samples && sample < samples; ++k, ++sample) {
            uint32_t size = common_size;
            if (size == 0) {
                if (!seek_to(file, sizes_at + int64_t(sample) * 4) || !read_table_entry(file, walk.stsz, entry, 4))
                    return;
                size = read_u32be(entry);
            }
            unsigned char text[kMaxChapterSampleBytes];
            size_t want = size < sizeof text ? size : sizeof text;
            if (offset > uint64_t(INT64_MAX) || !seek_to(file, int64_t(offset))) return;
            if (want >= 2 && read_exact(file, text, want)) {
                size_t length = read_u16be(text);
                if (length > want - 2) length = want - 2;
                const unsigned char* t = text + 2;
                bool utf16 = length >= 2 && ((t[0] == 0xFE && t[1] == 0xFF) || (t[0] == 0xFF && t[1] == 0xFE));
                ChapterInfo* chapter = &record->chapters[first + sample];
                set_track_text(chapter->title, sizeof chapter->title, t, length, utf16 ? kTextUtf16Bom : kTextUtf8);
            }
            offset += size;
        }
    }
}

void qt_tracks_finish(FILE* file, IdentResult* record) {
    // The sample count of each track's sample size table: version and
    // flags, the common size, then the count.
    for (int32_t i = 0; i < record->track_count; ++i) {
        const AtomSpan& stsz = walk_state.tracks[i].stsz;
        unsigned char buf[12];
        if (stsz.start != 0 && seek_to(file, stsz.start) && read_table_entry(file, stsz, buf, 12))
            record->tracks[i].frame_count = read_u32be(buf + 8);
    }
    // A chapter list's chapters end where the next one starts, the last at
    // the end of the movie.
    for (int32_t i = 0; i < record->chapter_count; ++i) {
        ChapterInfo& chapter = record->chapters[i];
        if (i + 1 < record->chapter_count) chapter.end = record->chapters[i + 1].start;
        else if (record->duration > chapter.start) chapter.end = record->duration;
    }
    bool have_chapters = record->chapter_count > 0;
    for (int k = 0; k < walk_state.chapter_ref_count; ++k) {
        TrackInfo* track = find_track(record, walk_state.chapter_refs[k]);
        // A text track that holds chapters is not a subtitle.
        if (!track || track->kind != kTrackSubtitle) continue;
        track->kind = kTrackData;
        if (have_chapters) continue;
        read_chapter_track(file, record, walk_state.tracks[track - record->tracks]);
        have_chapters = record->chapter_count > 0;
    }
}
