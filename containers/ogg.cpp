#include "containers/ogg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "containers/flac_streaminfo.h"
#include "containers/vorbis_comment.h"
#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/tracks.h"
#include "platform/platform.h"

// The stretches read: the start (the identification and comment headers of
// every stream lie on the first pages) and the end (the last granule
// position of each stream gives the play time).
static const size_t kWindow = 65536;
// A page: "OggS", version 0, flags, granule position (64 bits), serial
// number, sequence number, CRC, segment count, then that many lacing values
// and the segments they measure.
static const size_t kPageHeader = 27;
static const unsigned char kFirstPage = 0x02;
// Streams beyond this many are passed over; the report's picture, sound
// and play time come from the first kReportStreams of them.
static const int kMaxStreams = 64;
static const int kReportStreams = 8;
static const uint64_t kNoGranule = UINT64_MAX;

struct OggStream;
using HeaderReader = bool (*)(const unsigned char* packet, size_t size, OggStream* stream);

// A codec's identification header: the signature its first packet begins
// with, the database key, how to read the header, and how its comment
// packet (the second) begins: a signature to check (the first byte masked
// to 7 bits) and the bytes to skip before the comments.
struct OggCodec {
    const char* signature;
    size_t signature_length;
    CodecKey key;
    HeaderReader read_header;
    const char* comment_signature;
    size_t comment_signature_length;
    size_t comment_skip;
};

struct OggStream {
    uint32_t serial;
    const OggCodec* codec;
    bool is_video;
    int32_t sample_rate;
    int32_t channels;
    int32_t byte_rate;
    int32_t width;
    int32_t height;
    int64_t aspect_num;  // pixel aspect ratio; 0 not given
    int64_t aspect_den;
    double frame_rate;
    int32_t bits_per_sample;
    uint64_t channel_mask;
    double granule_rate;  // granule units per second; 0 when unknown
    uint64_t pre_skip;
    int granule_shift;  // Theora: the key frame number lies above this bit
    uint8_t has_chroma;  // Theora: the pixel format gives the chroma format
    uint8_t chroma_format;
    uint64_t last_granule;
    int packets;  // packets completed on the pages walked
};

// Vorbis: version, channels, rate, maximum, nominal and minimum bit rates.
static bool read_vorbis(const unsigned char* p, size_t size, OggStream* s) {
    if (size < 30) return false;
    s->channels = p[11];
    s->sample_rate = fit_int32(read_u32le(p + 12));
    int32_t nominal = int32_t(read_u32le(p + 20));
    if (nominal > 0) s->byte_rate = nominal / 8;
    s->granule_rate = s->sample_rate;
    s->channel_mask = vorbis_channel_mask(s->channels);
    return true;
}

// Opus always decodes at 48 kHz; granules count 48 kHz samples, the first
// pre-skip of them not played.
static bool read_opus(const unsigned char* p, size_t size, OggStream* s) {
    if (size < 19) return false;
    s->channels = p[9];
    s->pre_skip = read_u16le(p + 10);
    s->sample_rate = 48000;
    s->granule_rate = 48000;
    // Channel mapping families 0 and 1 order the channels as Vorbis does.
    if (p[18] <= 1) s->channel_mask = vorbis_channel_mask(s->channels);
    return true;
}

// Ogg FLAC: "\x7FFLAC", version, header count, "fLaC", then the STREAMINFO
// block behind its 4-byte block header.
static bool read_flac(const unsigned char* p, size_t size, OggStream* s) {
    FlacStreamInfo info;
    if (size < 17 || !read_flac_streaminfo(p + 17, size - 17, &info)) return false;
    s->channels = int32_t(info.channels);
    s->sample_rate = fit_int32(info.sample_rate);
    s->granule_rate = s->sample_rate;
    s->bits_per_sample = int32_t(info.bits_per_sample);
    s->channel_mask = vorbis_channel_mask(s->channels);
    return true;
}

// The older FLAC mapping: "fLaC" and, when the packet holds it, STREAMINFO.
static bool read_old_flac(const unsigned char* p, size_t size, OggStream* s) {
    FlacStreamInfo info;
    if (size >= 8 && read_flac_streaminfo(p + 8, size - 8, &info)) {
        s->channels = int32_t(info.channels);
        s->sample_rate = fit_int32(info.sample_rate);
        s->granule_rate = s->sample_rate;
        s->bits_per_sample = int32_t(info.bits_per_sample);
        s->channel_mask = vorbis_channel_mask(s->channels);
    }
    return true;
}

// Speex: a 20-byte version text, version, header size, rate, mode, mode
// version, channels, bit rate.
static bool read_speex(const unsigned char* p, size_t size, OggStream* s) {
    if (size < 56) return false;
    s->sample_rate = int32_t(read_u32le(p + 36));
    s->channels = int32_t(read_u32le(p + 48));
    int32_t bit_rate = int32_t(read_u32le(p + 52));
    if (s->sample_rate < 0) s->sample_rate = 0;
    if (s->channels < 0) s->channels = 0;
    if (bit_rate > 0) s->byte_rate = bit_rate / 8;
    s->granule_rate = s->sample_rate;
    // One channel, or a left and right one.
    if (s->channels <= 2) s->channel_mask = vorbis_channel_mask(s->channels);
    return true;
}

// Theora: version, frame size in macroblocks, picture size (24 bits each),
// offsets, frame rate as a fraction, aspect, colour space, bit rate, then
// quality, the granule shift and the pixel format in 16 bits.
static bool read_theora(const unsigned char* p, size_t size, OggStream* s) {
    if (size < 42) return false;
    s->is_video = true;
    s->width = int32_t(read_u32be(p + 13) & 0xFFFFFF);
    s->height = int32_t(read_u32be(p + 16) & 0xFFFFFF);
    uint32_t numerator = read_u32be(p + 22);
    uint32_t denominator = read_u32be(p + 26);
    if (numerator && denominator) s->frame_rate = double(numerator) / double(denominator);
    s->aspect_num = read_u32be(p + 29) & 0xFFFFFF;
    s->aspect_den = read_u32be(p + 32) & 0xFFFFFF;
    s->granule_shift = (read_u16be(p + 40) >> 5) & 0x1F;
    // Pixel format: 0 4:2:0, 1 reserved, 2 4:2:2, 3 4:4:4.
    const int pixel_format = (read_u16be(p + 40) >> 3) & 0x03;
    if (pixel_format != 1) {
        s->has_chroma = 1;
        s->chroma_format = uint8_t(pixel_format == 0 ? 1 : pixel_format);
    }
    s->granule_rate = s->frame_rate;
    return true;
}

static bool read_video_codec_only(const unsigned char*, size_t, OggStream* s) {
    s->is_video = true;
    return true;
}

static bool read_audio_codec_only(const unsigned char*, size_t, OggStream*) { return true; }

static const OggCodec kOggCodecs[] = {
    {"\x01vorbis", 7, {"msaud", 0x674F}, read_vorbis, "\x03vorbis", 7, 7},
    {"\x7F" "FLAC", 5, {"qtaud", fourcc("fLaC")}, read_flac, "\x04", 1, 4},
    {"\x80theora", 7, {"msvid", fourcc("THEO")}, read_theora, "\x81theora", 7, 7},
    {"BBCD\0", 5, {"qtvid", fourcc("drac")}, read_video_codec_only, nullptr, 0, 0},
    {"KW-DIRAC", 8, {"qtvid", fourcc("drac")}, read_video_codec_only, nullptr, 0, 0},
    {"OVP80", 5, {"qtvid", fourcc("vp08")}, read_video_codec_only, nullptr, 0, 0},
    {"OpusHead", 8, {"qtaud", fourcc("Opus")}, read_opus, "OpusTags", 8, 8},
    {"PCM     ", 8, {"msaud", 0x0001}, read_audio_codec_only, nullptr, 0, 0},
    {"Speex   ", 8, {"msaud", 0xA109}, read_speex, "", 0, 0},
    {"fLaC", 4, {"qtaud", fourcc("fLaC")}, read_old_flac, nullptr, 0, 0},
};

static const OggCodec* find_codec(const unsigned char* packet, size_t size) {
    for (const OggCodec& codec : kOggCodecs)
        if (size >= codec.signature_length && memcmp(packet, codec.signature, codec.signature_length) == 0)
            return &codec;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Pages.

struct Page {
    unsigned char flags;
    uint64_t granule;
    uint32_t serial;
    size_t segments;  // lacing values at data + kPageHeader
    size_t size;      // header, lacing values and body
};

// The page at data[at] when its header and body lie before end.
static bool read_page(const unsigned char* data, size_t at, size_t end, Page* page) {
    if (end - at < kPageHeader || memcmp(data + at, "OggS", 4) != 0 || data[at + 4] != 0) return false;
    const unsigned char* p = data + at;
    page->flags = p[5];
    page->granule = uint64_t(read_u32le(p + 6)) | uint64_t(read_u32le(p + 10)) << 32;
    page->serial = read_u32le(p + 14);
    page->segments = p[26];
    if (end - at - kPageHeader < page->segments) return false;
    size_t body = 0;
    for (size_t i = 0; i < page->segments; ++i) body += p[kPageHeader + i];
    page->size = kPageHeader + page->segments + body;
    return page->size <= end - at;
}

// The page checksum: CRC-32 with the polynomial 0x04C11DB7, most significant
// bit first, over the page with its checksum field taken as zero. A table
// of the checksum of each byte value takes a byte at a time.
struct CrcTable {
    uint32_t of[256];
};

static constexpr CrcTable crc_table() {
    CrcTable table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        table.of[byte] = crc;
    }
    return table;
}

static constexpr CrcTable kCrc = crc_table();

static bool crc_matches(const unsigned char* page, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        unsigned char byte = i >= 22 && i < 26 ? 0 : page[i];
        crc = crc << 8 ^ kCrc.of[(crc >> 24 ^ byte) & 0xFF];
    }
    return crc == read_u32le(page + 22);
}

// What the walk over the first pages gathers.
struct Walk {
    OggStream streams[kMaxStreams];
    int count;
    // The comment packet of the first stream whose codec has one.
    OggStream* commented;
    unsigned char* comments;
    size_t comments_size;
    bool comments_done;
};

static OggStream* find_stream(Walk* walk, uint32_t serial) {
    for (int i = 0; i < walk->count; ++i)
        if (walk->streams[i].serial == serial) return &walk->streams[i];
    return nullptr;
}

// A first page: its first packet names the stream's codec.
static void begin_stream(Walk* walk, const unsigned char* page, const Page& info) {
    if (walk->count == kMaxStreams || find_stream(walk, info.serial)) return;
    const unsigned char* lacing = page + kPageHeader;
    size_t size = 0, i = 0;
    while (i < info.segments) {
        size += lacing[i];
        if (lacing[i++] < 255) break;
    }
    const unsigned char* packet = lacing + info.segments;
    const OggCodec* codec = find_codec(packet, size);
    OggStream stream = {};
    stream.serial = info.serial;
    stream.granule_shift = -1;
    stream.last_granule = kNoGranule;
    if (codec && codec->read_header(packet, size, &stream)) stream.codec = codec;
    walk->streams[walk->count++] = stream;
    if (stream.codec && stream.codec->comment_signature && !walk->commented && walk->count <= kReportStreams)
        walk->commented = &walk->streams[walk->count - 1];
}

// Counts the stream's packets on the page and gathers the second one when
// the stream is the commented one.
static void take_packets(Walk* walk, OggStream* stream, const unsigned char* page, const Page& info) {
    const unsigned char* lacing = page + kPageHeader;
    const unsigned char* segment = lacing + info.segments;
    for (size_t i = 0; i < info.segments; segment += lacing[i], ++i) {
        if (stream == walk->commented && stream->packets == 1 && !walk->comments_done) {
            memcpy(walk->comments + walk->comments_size, segment, lacing[i]);
            walk->comments_size += lacing[i];
        }
        if (lacing[i] < 255 && ++stream->packets == 2 && stream == walk->commented)
            walk->comments_done = true;
    }
}

// The pages of the start window, until every stream has begun and the
// comment packet is complete. Each page moves the walk forward by at least
// its header.
static void walk_first_pages(const unsigned char* data, size_t size, Walk* walk) {
    bool streams_known = false;
    Page page;
    for (size_t at = 0; read_page(data, at, size, &page); at += page.size) {
        if (page.flags & kFirstPage)
            begin_stream(walk, data + at, page);
        else
            streams_known = true;
        OggStream* stream = find_stream(walk, page.serial);
        if (stream) take_packets(walk, stream, data + at, page);
        if (streams_known && (!walk->commented || walk->comments_done)) return;
    }
}

// The end window: the last granule position of each stream. A capture
// pattern in other data is told apart from a page by the checksum.
static void find_last_granules(const unsigned char* data, size_t size, Walk* walk) {
    size_t at = 0;
    while (at + kPageHeader <= size) {
        Page page;
        if (!read_page(data, at, size, &page) || !crc_matches(data + at, page.size)) {
            ++at;
            continue;
        }
        OggStream* stream = find_stream(walk, page.serial);
        if (stream && page.granule != kNoGranule) stream->last_granule = page.granule;
        at += page.size;
    }
}

static double stream_seconds(const OggStream& s) {
    if (s.last_granule == kNoGranule || s.granule_rate <= 0) return 0;
    uint64_t units = s.last_granule;
    if (s.granule_shift > 0 && s.granule_shift < 64)
        units = (units >> s.granule_shift) + (units & ((uint64_t(1) << s.granule_shift) - 1));
    units = units > s.pre_skip ? units - s.pre_skip : 0;
    return double(units) / s.granule_rate;
}

static void fill_record(FILE* file, const Walk& walk, IdentResult* record) {
    const OggStream* video = nullptr;
    const OggStream* audio = nullptr;
    double seconds = 0;
    for (int i = 0; i < walk.count && i < kReportStreams; ++i) {
        const OggStream& s = walk.streams[i];
        if (!s.codec) continue;
        if (s.is_video && !video) video = &s;
        if (!s.is_video && !audio) audio = &s;
        double stream = stream_seconds(s);
        if (stream > seconds) seconds = stream;
    }
    set_duration(file, record, seconds);
    if (video) {
        record->has_video = 1;
        record->width = video->width;
        record->height = video->height;
        record->frame_rate = video->frame_rate;
        set_video_codec(record, video->codec->key);
    }
    if (audio) {
        record->has_audio = 1;
        record->sample_rate = audio->sample_rate;
        record->channels = audio->channels;
        record->audio_byte_rate = audio->byte_rate;
        set_audio_codec(record, audio->codec->key);
    }
}

// ---------------------------------------------------------------------------
// Tracks and chapters.

// Every stream a first page began, in the order of those pages.
static void add_tracks(const Walk& walk, IdentResult* record) {
    for (int i = 0; i < walk.count; ++i) {
        const OggStream& s = walk.streams[i];
        TrackInfo* t = add_track(record, !s.codec ? kTrackData : s.is_video ? kTrackVideo : kTrackAudio);
        if (!t) return;
        t->has_id = 1;
        t->id = s.serial;
        if (!s.codec) continue;
        set_track_codec(t, s.codec->key);
        t->bit_rate_kbps = s.byte_rate * 8 / 1000.0;
        t->duration = stream_seconds(s);
        if (s.is_video) {
            t->width = s.width;
            t->height = s.height;
            t->frame_rate = s.frame_rate;
            set_display_aspect(t, s.width, s.height, s.aspect_num, s.aspect_den);
            t->has_chroma = s.has_chroma;
            t->chroma_format = s.chroma_format;
        } else {
            t->sample_rate = s.sample_rate;
            t->channels = s.channels;
            t->channel_mask = s.channel_mask;
            t->bits_per_sample = s.bits_per_sample;
        }
    }
}

// A comment "NAME=value": true when its name is name (ASCII letters in
// either case), value then pointing past the '='.
static bool comment_named(const unsigned char* text, size_t length, const char* name, size_t* value) {
    size_t n = strlen(name);
    if (length <= n || text[n] != '=') return false;
    for (size_t i = 0; i < n; ++i)
        if ((text[i] | 0x20) != (name[i] | 0x20)) return false;
    *value = n + 1;
    return true;
}

// The number of a CHAPTERxx or CHAPTERxxNAME comment (digits after
// "CHAPTER"), with name telling which and value pointing past the '=';
// -1 for another comment.
static const size_t kMaxChapterDigits = 6;
static int chapter_number(const unsigned char* text, size_t length, bool* name, size_t* value) {
    static const char kPrefix[] = "chapter";
    const size_t prefix = sizeof kPrefix - 1;
    size_t equals = 0;
    while (equals < length && text[equals] != '=') ++equals;
    if (equals == length || equals <= prefix) return -1;
    for (size_t i = 0; i < prefix; ++i)
        if ((text[i] | 0x20) != kPrefix[i]) return -1;
    size_t digits = prefix;
    int number = 0;
    while (digits < equals && digits - prefix < kMaxChapterDigits && text[digits] >= '0' && text[digits] <= '9')
        number = number * 10 + (text[digits++] - '0');
    if (digits == prefix) return -1;
    if (equals - digits == 4 && comment_named(text + digits, length - digits, "NAME", value)) {
        *name = true;
        *value += digits;
        return number;
    }
    if (equals != digits) return -1;
    *name = false;
    *value = equals + 1;
    return number;
}

// "HH:MM:SS.sss" in seconds; false when the text is not such a time.
static bool chapter_time(const unsigned char* text, size_t length, double* seconds) {
    int fields[3] = {};
    size_t at = 0;
    for (int f = 0; f < 3; ++f) {
        size_t start = at;
        while (at < length && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            fields[f] = fields[f] * 10 + (text[at++] - '0');
        if (at == start || (f < 2 && (at == length || text[at++] != ':'))) return false;
    }
    double fraction = 0, scale = 0.1;
    if (at < length && text[at] == '.') {
        for (++at; at < length && text[at] >= '0' && text[at] <= '9' && scale > 1e-9; ++at, scale /= 10)
            fraction += (text[at] - '0') * scale;
    }
    *seconds = fields[0] * 3600.0 + fields[1] * 60.0 + fields[2] + fraction;
    return true;
}

// The comment list: the vendor text, a count, then each comment behind its
// 32-bit length. Gives the commented stream its title and language, and
// the record its chapters (a CHAPTERxx time, then CHAPTERxxNAME). Each
// comment moves past at least its length, so the packet bounds the count.
static void read_track_comments(const unsigned char* p, size_t size, TrackInfo* track, IdentResult* record) {
    if (size < 8) return;
    uint32_t vendor = read_u32le(p);
    if (vendor > size - 8) return;
    size_t at = 4 + size_t(vendor);
    uint32_t count = read_u32le(p + at);
    at += 4;
    int chapter_numbers[kMaxChapters];
    int chapters = 0;
    for (uint32_t i = 0; i < count && size - at >= 4; ++i) {
        uint32_t length = read_u32le(p + at);
        at += 4;
        if (length > size - at) return;
        const unsigned char* text = p + at;
        at += length;
        size_t value = 0;
        bool name = false;
        if (comment_named(text, length, "TITLE", &value) && track && !track->title[0]) {
            set_track_text(track->title, sizeof track->title, text + value, length - value, kTextUtf8);
            continue;
        }
        if (comment_named(text, length, "LANGUAGE", &value) && track && !track->language[0]) {
            set_track_text(track->language, sizeof track->language, text + value, length - value, kTextUtf8);
            continue;
        }
        int number = chapter_number(text, length, &name, &value);
        if (number < 0) continue;
        double start = 0;
        if (!name && chapter_time(text + value, length - value, &start)) {
            ChapterInfo* chapter = add_chapter(record);
            if (!chapter) continue;
            chapter->start = start;
            chapter_numbers[chapters++] = number;
        } else if (name) {
            for (int c = chapters - 1; c >= 0; --c) {
                if (chapter_numbers[c] != number) continue;
                ChapterInfo* chapter = &record->chapters[record->chapter_count - chapters + c];
                set_track_text(chapter->title, sizeof chapter->title, text + value, length - value, kTextUtf8);
                break;
            }
        }
    }
}

static void read_comments(const Walk& walk, IdentResult* record) {
    const OggCodec* codec = walk.commented ? walk.commented->codec : nullptr;
    if (!codec || walk.comments_size < codec->comment_skip) return;
    const unsigned char* packet = walk.comments;
    size_t length = codec->comment_signature_length;
    if (length && ((packet[0] ^ codec->comment_signature[0]) & 0x7F)) return;
    if (length > 1 && memcmp(packet + 1, codec->comment_signature + 1, length - 1) != 0) return;
    read_vorbis_comments(packet + codec->comment_skip, walk.comments_size - codec->comment_skip, record);
    TrackInfo* track = find_track(record, walk.commented->serial);
    read_track_comments(packet + codec->comment_skip, walk.comments_size - codec->comment_skip, track, record);
}

bool identify_ogg(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    if (!has_signature(file, 0, "OggS", 4)) return false;
    unsigned char* window = static_cast<unsigned char*>(malloc(kWindow));
    unsigned char* comments = static_cast<unsigned char*>(malloc(kWindow));
    size_t size = window ? read_window(file, 0, window, kWindow) : 0;
    Page first;
    // The file must begin with a whole first page of a stream.
    bool recognised = comments && read_page(window, 0, size, &first) && (first.flags & kFirstPage);
    if (recognised) {
        set_format(record, {"Ogg", "OGG", "Xiph.Org Foundation", "https://www.xiph.org"});
        Walk walk = {};
        walk.comments = comments;
        walk_first_pages(window, size, &walk);
        int32_t length = file_length(file);
        int64_t tail = length > int32_t(kWindow) ? int64_t(length) - int64_t(kWindow) : 0;
        size = read_window(file, tail, window, kWindow);
        find_last_granules(window, size, &walk);
        fill_record(file, walk, record);
        add_tracks(walk, record);
        read_comments(walk, record);
    }
    free(window);
    free(comments);
    return recognised;
}
