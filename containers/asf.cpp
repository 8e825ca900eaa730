#include "containers/asf.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "containers/wave.h"
#include "model/byte_order.h"
#include "model/codec_db.h"
#include "model/meta_text.h"
#include "model/settings.h"
#include "model/stream_io.h"
#include "model/tracks.h"
#include "platform/platform.h"

// GUIDs as their 16 bytes stand in the file: the first group little-endian
// in 4 bytes, the next two little-endian in 2 bytes each, the last 8 bytes
// as written.
using Guid = unsigned char[16];
// 75B22630-668E-11CF-A6D9-00AA0062CE6C
static const Guid kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// 8CABDCA1-A947-11CF-8EE4-00C00C205365
static const Guid kFilePropertiesObject = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// B7DC0791-A9B7-11CF-8EE6-00C00C205365
static const Guid kStreamPropertiesObject = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// BC19EFC0-5B4D-11CF-A8FD-00805F5C442B
static const Guid kVideoMedia = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
// F8699E40-5B4D-11CF-A8FD-00805F5C442B
static const Guid kAudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
// 75B22633-668E-11CF-A6D9-00AA0062CE6C
static const Guid kContentDescriptionObject = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// 5FBF03B5-A92E-11CF-8EE3-00C00C205365
static const Guid kHeaderExtensionObject = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// 7C4346A9-EFE0-4BFC-B229-393EDE415C85
static const Guid kLanguageListObject = {0xA9, 0x46, 0x43, 0x7C, 0xE0, 0xEF, 0xFC, 0x4B,
                                         0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85};
// 14E6A5CB-C672-4332-8399-A96952065B5A
static const Guid kExtendedStreamPropertiesObject = {0xCB, 0xA5, 0xE6, 0x14, 0x72, 0xC6, 0x32, 0x43,
                                                     0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A};

// Every header object starts with its GUID and a 64-bit size that counts
// the 24 bytes of this header too.
static const int32_t kObjectHeader = 24;
// The header object's size and object count follow its GUID, then two
// reserved bytes; the first header object comes after them.
static const int64_t kFirstObject = 30;
// Fields read from each object body, up to the last one used.
static const size_t kFilePropertiesRead = 68;
static const size_t kStreamPropertiesRead = 54;
static const size_t kVideoTypeDataRead = 31;
static const size_t kAudioTypeDataRead = 12;
// The rest of an audio stream's WAVEFORMATEX taken for its track: up to the
// extensible format's sub-format GUID.
static const size_t kAudioTypeDataMore = 28;
// Where the type-specific data's length and the stream number stand in a
// stream properties body.
static const size_t kTypeDataLengthAt = 40;
static const size_t kStreamFlagsAt = 48;
static const uint32_t kStreamNumberMask = 0x7F;
// The header extension's body: a reserved GUID and 16-bit field, then the
// 32-bit size of the objects it holds.
static const size_t kHeaderExtensionRead = 22;
// Objects of the header extension examined; each moves forward by at least
// an object header.
static const int kMaxExtensionObjects = 256;
// Languages of the language list kept; a stream naming a later one gets none.
static const int kMaxLanguages = 128;
// Bytes of an extended stream properties body before its stream names.
static const size_t kExtendedStreamRead = 64;
// Stream names and payload extension systems of one extended stream
// properties object examined.
static const int kMaxExtendedEntries = 64;
static const uint32_t kBroadcastFlag = 1;
// Stream numbers have 7 bits, so a header describes at most 127 streams. The
// bound matters because every stream costs a codec database lookup, which
// reads the database afresh.
static const int kMaxStreams = 127;
// Longest content-description text taken, in bytes.
static const uint32_t kMaxMetaText = 1024;
static const int kMetaTexts = 5;
static const char* const kMetaLabels[kMetaTexts] = {"Title", "Author", "Copyright",
                                                    "Description", "Rating"};

static bool same_guid(const unsigned char* p, const Guid guid) { return memcmp(p, guid, 16) == 0; }

static void write_format_description(FormatInfo* format) {
    copy_text(format->name, "Advanced Systems Format (ASF)", 64);
    copy_text(format->short_name, "ASF", 16);
    copy_text(format->author, "Microsoft Corporation", 64);
    copy_text(format->web_site, "https://www.microsoft.com", 255);
}

char* wide_to_local(const unsigned char* text, int32_t units) {
    return utf16le_to_local(text, units, use_ansi_code_page != 0);
}

bool read_meta_string(FILE* file, MetaItem* items, int32_t* index, const char* label,
                      uint32_t length) {
    if (length == 0) return true;
    if (length > kMaxMetaText) return false;
    MetaItem* item = &items[*index];
    ++*index;
    item->label = label;
    unsigned char text[kMaxMetaText];
    // An odd last byte is read with the text and dropped.
    if (!read_exact(file, text, length)) return false;
    item->value = wide_to_local(text, int32_t(length / 2));
    return item->value != nullptr;
}

// Play time from the play duration (100 ns units) less the preroll (ms); a
// broadcast file has no play time. The data rate is the file size field over
// the play time, rounded; a quotient beyond 64 bits leaves it absent.
static void take_file_properties(const unsigned char* body, IdentResult* record) {
    if (read_u32le(body + 64) & kBroadcastFlag) return;
    double play_duration = u64le_to_double(body + 40);
    double preroll = u64le_to_double(body + 56);
    record->duration = (play_duration * 0.0001 - preroll) * 0.001;
    if (record->duration == 0) return;
    double rate = std::floor(u64le_to_double(body + 16) / record->duration + 0.5);
    if (std::isfinite(rate) && rate >= -9223372036854775808.0 && rate < 9223372036854775808.0)
        record->data_rate = int32_t(uint32_t(uint64_t(int64_t(rate))));
}

// What the header extension says of each stream number: the language (an
// index into its language list) and the name, kept until the streams'
// tracks are all known.
struct AsfStreamExtras {
    int32_t language;  // -1 none
    char name[256];
};
struct AsfExtras {
    int32_t language_count;
    char languages[kMaxLanguages][36];
    AsfStreamExtras streams[kStreamNumberMask + 1];
};

static TrackKind stream_kind(const unsigned char* type) {
    if (same_guid(type, kVideoMedia)) return kTrackVideo;
    if (same_guid(type, kAudioMedia)) return kTrackAudio;
    return kTrackData;  // script commands, file transfers, other media
}

// A track for a stream properties body whose first kStreamPropertiesRead
// bytes are read; the stream's type-specific data follows in the file, and
// available bytes of the object are left. Gives false when the walk ends
// here. With top_level, the record's picture and sound fields take the
// stream as they always have; a stream within the header extension has its
// type-specific data read only within its object.
static bool read_stream_properties(FILE* file, const unsigned char* body, int64_t available, IdentResult* record,
                                   bool top_level) {
    TrackInfo* track = add_track(record, stream_kind(body));
    if (track) {
        track->has_id = 1;
        track->id = read_u16le(body + kStreamFlagsAt) & kStreamNumberMask;
    }
    const uint32_t type_data_length = read_u32le(body + kTypeDataLengthAt);
    if (!top_level && available < int64_t(same_guid(body, kVideoMedia) ? kVideoTypeDataRead : kAudioTypeDataRead))
        return true;
    if (same_guid(body, kVideoMedia)) {
        if (top_level) record->has_video = 1;
        unsigned char video[kVideoTypeDataRead];
        if (!read_exact(file, video, sizeof video)) return false;
        const uint32_t width = read_u32le(video), height = read_u32le(video + 4);
        if (top_level) {
            record->width = int32_t(width);
            record->height = int32_t(height);
            record->video_codec_id = read_u32le(video + 27);
            record->has_video_codec_id = 1;
            lookup_codec("msvid", record->video_codec_id, &record->video_codec);
        }
        if (track) {
            track->width = fit_int32(width);
            track->height = fit_int32(height);
            set_display_aspect(track, track->width, track->height, 1, 1);
            set_track_codec(track, {"msvid", read_u32le(video + 27)});
        }
    } else if (same_guid(body, kAudioMedia)) {
        if (top_level) record->has_audio = 1;
        unsigned char audio[kAudioTypeDataRead + kAudioTypeDataMore];
        if (!read_exact(file, audio, kAudioTypeDataRead)) return false;
        if (top_level) {
            uint32_t tag_and_channels = read_u32le(audio);
            record->audio_codec_id = tag_and_channels & 0xFFFF;
            record->channels = int16_t(uint16_t(tag_and_channels >> 16));
            record->has_audio_codec_id = 1;
            lookup_codec("msaud", record->audio_codec_id, &record->audio_codec);
            record->sample_rate = int32_t(read_u32le(audio + 4));
            record->audio_byte_rate = int32_t(read_u32le(audio + 8));
        }
        if (track) {
            size_t got = kAudioTypeDataRead;
            const int64_t within = available < int64_t(type_data_length) ? available : int64_t(type_data_length);
            if (within > int64_t(kAudioTypeDataRead)) {
                const uint32_t more = uint32_t(within < 0xFFFF ? within : 0xFFFF) - kAudioTypeDataRead;
                const size_t wanted = more < kAudioTypeDataMore ? more : kAudioTypeDataMore;
                got += fread(audio + kAudioTypeDataRead, 1, wanted, file);
            }
            take_wave_format_track(audio, got, track);
        }
    }
    return true;
}

// The language list: a count, then each language as a byte count and a
// UTF-16LE tag ("en-us"). Reads stay within end.
static void read_language_list(FILE* file, int64_t end, AsfExtras* extras) {
    unsigned char count_bytes[2];
    int64_t at = position_of(file);
    if (at < 0 || end - at < 2 || !read_exact(file, count_bytes, 2)) return;
    at += 2;
    const int count = read_u16le(count_bytes);
    for (int i = 0; i < count && i < kMaxLanguages; ++i) {
        unsigned char length;
        unsigned char text[255];
        if (end - at < 1 || !read_exact(file, &length, 1)) return;
        at += 1 + length;
        if (at > end || !read_exact(file, text, length)) return;
        set_track_text(extras->languages[i], sizeof extras->languages[i], text, length, kTextUtf16Le);
        extras->language_count = i + 1;
    }
}

// An extended stream properties object: the stream's language index, its
// names (the first is taken), the payload extension systems passed over,
// then perhaps the properties of a stream the header itself does not list.
// Reads stay within end.
static void read_extended_stream_properties(FILE* file, int64_t end, AsfExtras* extras, IdentResult* record,
                                            int* streams) {
    unsigned char body[kExtendedStreamRead];
    int64_t at = position_of(file);
    if (at < 0 || end - at < int64_t(sizeof body) || !read_exact(file, body, sizeof body)) return;
    at += sizeof body;
    AsfStreamExtras* stream = &extras->streams[read_u16le(body + 48) & kStreamNumberMask];
    stream->language = read_u16le(body + 50);
    const int names = read_u16le(body + 60);
    const int systems = read_u16le(body + 62);
    if (names > kMaxExtendedEntries || systems > kMaxExtendedEntries) return;
    for (int i = 0; i < names; ++i) {
        unsigned char entry[4];
        unsigned char text[512];
        if (end - at < 4 || !read_exact(file, entry, 4)) return;
        const uint32_t length = read_u16le(entry + 2);
        at += 4 + length;
        if (at > end) return;
        const size_t wanted = length < sizeof text ? length : sizeof text;
        if (!read_exact(file, text, wanted) || !step_to(file, at)) return;
        if (stream->name[0] == '\0') set_track_text(stream->name, sizeof stream->name, text, wanted, kTextUtf16Le);
    }
    for (int i = 0; i < systems; ++i) {
        unsigned char entry[22];
        if (end - at < 22 || !read_exact(file, entry, sizeof entry)) return;
        at += 22 + int64_t(read_u32le(entry + 18));
        if (at > end || !step_to(file, at)) return;
    }
    unsigned char object[kObjectHeader];
    unsigned char properties[kStreamPropertiesRead];
    if (end - at < int64_t(kObjectHeader + kStreamPropertiesRead) || !read_exact(file, object, sizeof object) ||
        !same_guid(object, kStreamPropertiesObject) || !read_exact(file, properties, sizeof properties))
        return;
    // These streams are counted apart from the header's own, whose walk
    // they do not end.
    if (++*streams > kMaxStreams) return;
    read_stream_properties(file, properties, end - at - int64_t(kObjectHeader + kStreamPropertiesRead), record, false);
}

// The objects within the header extension, whose body starts at the file's
// position and ends at end.
static void read_header_extension(FILE* file, int64_t end, AsfExtras* extras, IdentResult* record) {
    unsigned char head[kHeaderExtensionRead];
    int64_t at = position_of(file);
    if (at < 0 || end - at < int64_t(sizeof head) || !read_exact(file, head, sizeof head)) return;
    at += kHeaderExtensionRead;
    const int64_t data_end = at + int64_t(read_u32le(head + 18));
    if (data_end < end) end = data_end;
    int streams = 0;
    for (int objects = 0; objects < kMaxExtensionObjects && end - at >= kObjectHeader; ++objects) {
        unsigned char object[kObjectHeader];
        if (!step_to(file, at) || !read_exact(file, object, sizeof object)) return;
        const uint64_t size = uint64_t(read_u32le(object + 16)) | uint64_t(read_u32le(object + 20)) << 32;
        if (size < uint64_t(kObjectHeader) || size > uint64_t(end - at)) return;
        const int64_t object_end = at + int64_t(size);
        if (same_guid(object, kLanguageListObject)) {
            read_language_list(file, object_end, extras);
        } else if (same_guid(object, kExtendedStreamPropertiesObject)) {
            read_extended_stream_properties(file, object_end, extras, record, &streams);
        }
        at = object_end;
    }
}

// Gives each track the language and name its stream number was given.
static void apply_extras(const AsfExtras& extras, IdentResult* record) {
    for (int32_t i = 0; i < record->track_count; ++i) {
        TrackInfo* track = &record->tracks[i];
        const AsfStreamExtras& stream = extras.streams[track->id & kStreamNumberMask];
        if (stream.language >= 0 && stream.language < extras.language_count)
            copy_text(track->language, extras.languages[stream.language], int(sizeof track->language) - 1);
        if (stream.name[0]) copy_text(track->title, stream.name, int(sizeof track->title) - 1);
    }
}

// The five texts go into a new array built on the side; only when all of
// them were read does it replace the record's array and count, so a failure
// leaves an earlier object's texts in place. Gives false when the walk ends
// here.
static bool read_content_description(FILE* file, IdentResult* record) {
    unsigned char lengths[2 * kMetaTexts];
    if (!read_exact(file, lengths, sizeof lengths)) return false;
    int32_t count = 0;
    for (int i = 0; i < kMetaTexts; ++i)
        if (read_u16le(lengths + 2 * i) != 0) ++count;
    MetaItem* items = nullptr;
    if (count > 0) {
        // One entry more than the texts: its null label ends the array.
        items = static_cast<MetaItem*>(calloc(size_t(count) + 1, sizeof *items));
        if (!items) return false;
    }
    int32_t index = 0;
    for (int i = 0; i < kMetaTexts; ++i) {
        if (!read_meta_string(file, items, &index, kMetaLabels[i], read_u16le(lengths + 2 * i))) {
            release_meta_items(items);
            return false;
        }
    }
    release_meta_items(record->meta_items);
    record->meta_items = items;
    record->meta_count = count;
    return true;
}

// The header's objects from the first one on.
static void walk_objects(FILE* file, uint32_t object_count, AsfExtras* extras, IdentResult* record) {
    int64_t position = kFirstObject;
    int streams = 0;
    for (uint32_t walked = 0; walked < object_count; ++walked) {
        if (!step_to(file, position)) return;
        unsigned char object[kObjectHeader];
        if (!read_exact(file, object, sizeof object)) return;
        if (read_u32le(object + 20) != 0) return;
        int32_t size = int32_t(read_u32le(object + 16));
        if (size < kObjectHeader) return;
        position += size;

        if (same_guid(object, kFilePropertiesObject)) {
            unsigned char body[kFilePropertiesRead];
            if (!read_exact(file, body, sizeof body)) return;
            take_file_properties(body, record);
        } else if (same_guid(object, kStreamPropertiesObject)) {
            if (++streams > kMaxStreams) return;
            unsigned char body[kStreamPropertiesRead];
            if (!read_exact(file, body, sizeof body)) return;
            if (!read_stream_properties(file, body, size - kObjectHeader - int64_t(kStreamPropertiesRead), record, true))
                return;
        } else if (same_guid(object, kContentDescriptionObject)) {
            if (!read_content_description(file, record)) return;
        } else if (extras && same_guid(object, kHeaderExtensionObject)) {
            read_header_extension(file, position, extras, record);
        }
    }
}

bool identify_asf(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char guid[16];
    if (!read_exact(file, guid, sizeof guid) || !same_guid(guid, kHeaderObject)) return false;
    write_format_description(&record->format);
    unsigned char header[12];
    if (!read_exact(file, header, sizeof header)) return false;
    uint32_t object_count = read_u32le(header + 8);

    // Each object moves the walk forward by at least its 24-byte header, so
    // a count beyond the header's objects ends at the end of the file.
    AsfExtras* extras = static_cast<AsfExtras*>(calloc(1, sizeof(AsfExtras)));
    // Without room for them the tracks go without languages and names.
    if (extras)
        for (AsfStreamExtras& stream : extras->streams) stream.language = -1;
    walk_objects(file, object_count, extras, record);
    if (extras) apply_extras(*extras, record);
    free(extras);
    return true;
}
