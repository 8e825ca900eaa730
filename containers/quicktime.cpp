#include "containers/quicktime.h"

#include <climits>
#include <cstring>

#include "containers/mp4_fragments.h"
#include "containers/quicktime_tracks.h"
#include "model/bit_reader.h"
#include "model/byte_order.h"
#include "model/codec_db.h"
#include "model/stream_io.h"
#include "platform/platform.h"

thread_local AtomPathEntry atom_path[kAtomPathDepth];
thread_local MediaKind media_kind = kMediaNone;
thread_local uint32_t media_time_scale = 0;

// Atoms whose bodies are lists of atoms. An "stsd" body starts with version,
// flags and entry count before its list of sample descriptions.
static const char* const kContainerTypes[] = {"moov", "cmov", "trak", "mdia",
                                              "minf", "dinf", "stbl", "stsd"};
static const int64_t kSampleTableHeader = 8;
// Body bytes read from each handled atom (see handle_atom).
static const size_t kMovieHeaderSize = 20;
static const size_t kMediaHeaderSize = 16;
static const size_t kHandlerSize = 12;
static const size_t kTimeToSampleHeader = 8;
static const size_t kTimeToSampleEntry = 8;
// A sample description starts with 6 reserved bytes and a data-reference
// index; a video one then has version, revision, vendor and qualities before
// its width and height, a sound one version, revision and vendor before its
// channel count.
static const int64_t kSampleDescriptionHeader = 8;
static const int64_t kVideoFieldsBeforeSize = 16;
static const int64_t kSoundFieldsBeforeChannels = 8;

static bool type_is(const AtomPathEntry* entry, const char* type) {
    return memcmp(entry->type, type, 4) == 0;
}

static bool is_container(const AtomPathEntry* entry) {
    for (const char* type : kContainerTypes)
        if (type_is(entry, type)) return true;
    return false;
}

bool read_atom_header(FILE* file, AtomPathEntry* entry, int64_t* end_position) {
    return read_atom_header(file, entry, end_position, file_length(file));
}

bool read_atom_header(FILE* file, AtomPathEntry* entry, int64_t* end_position, int64_t length) {
    // Without the file's length no atom's extent can be checked.
    if (length < 0) return false;
    unsigned char header[8];
    if (!read_exact(file, header, sizeof header)) return false;
    memcpy(entry->type, header + 4, 4);
    entry->separator = 0;
    int32_t size = int32_t(read_u32be(header));
    int64_t end;
    if (size == 0) {
        // The atom runs to the end of the file.
        end = length;
    } else if (size == 1) {
        // A 64-bit size follows the type; only sizes below 2^31 are taken.
        unsigned char extended[8];
        if (!read_exact(file, extended, sizeof extended)) return false;
        if (read_u32be(extended) != 0) return false;
        int32_t low = int32_t(read_u32be(extended + 4));
        if (low < 16) return false;
        end = position_of(file) + low - 16;
    } else {
        if (size < 8) return false;
        end = position_of(file) + size - 8;
    }
    if (end > length) return false;
    *end_position = end;
    return true;
}

// Movie and media headers of version 1 have 64-bit creation and
// modification times: their time scale stands at bytes 20-23 and a 64-bit
// duration at 24-31, where version 0 has them at 12-15 and 16-19. The rest
// of such a header is read behind the version 0 bytes.
static const size_t kLongMovieHeaderSize = 32;  // through the 64-bit duration
static const size_t kLongMediaHeaderSize = 24;  // through the time scale

static bool is_long_header(const unsigned char* body) {
    return body[0] == 1;
}

static uint32_t header_time_scale(const unsigned char* body) {
    return read_u32be(body + (is_long_header(body) ? 20 : 12));
}

static double header_duration(const unsigned char* body) {
    return is_long_header(body) ? double(read_u64be(body + 24)) : double(read_u32be(body + 16));
}

static void handle_movie_header(FILE* file, IdentResult* record) {
    unsigned char body[kLongMovieHeaderSize];
    if (!read_exact(file, body, kMovieHeaderSize)) return;
    if (is_long_header(body) &&
        !read_exact(file, body + kMovieHeaderSize, kLongMovieHeaderSize - kMovieHeaderSize))
        return;
    uint32_t time_scale = header_time_scale(body);
    // Without a time scale the duration has no unit; keep what was known.
    if (time_scale == 0) return;
    record->duration = header_duration(body) / double(time_scale);
}

static void handle_media_header(FILE* file, IdentResult* record, int64_t end_position) {
    unsigned char body[kLongMediaHeaderSize];
    if (!read_exact(file, body, kMediaHeaderSize)) return;
    if (is_long_header(body) &&
        !read_exact(file, body + kMediaHeaderSize, kLongMediaHeaderSize - kMediaHeaderSize))
        return;
    media_time_scale = header_time_scale(body);
    qt_track_media_header(file, record, body, end_position);
}

// Only a media handler names the track's kind. QuickTime stores the
// component type "mhlr" there; ISO media files (MP4, M4A, 3GP) leave the
// field zero. A data handler ("dhlr") changes nothing. The handler of the
// media atom itself gives the track's kind.
static void handle_handler_reference(FILE* file, IdentResult* record, bool in_media, int64_t end) {
    unsigned char body[kHandlerSize];
    if (!read_exact(file, body, sizeof body)) return;
    static const unsigned char kNoComponentType[4] = {0, 0, 0, 0};
    if (memcmp(body + 4, "mhlr", 4) != 0 && memcmp(body + 4, kNoComponentType, 4) != 0) return;
    if (in_media) {
        qt_track_handler(record, body + 8);
        qt_track_handler_name(file, record, end);
    }
    if (memcmp(body + 8, "vide", 4) == 0) {
        record->has_video = 1;
        media_kind = kMediaVideo;
    } else if (memcmp(body + 8, "soun", 4) == 0) {
        record->has_audio = 1;
        media_kind = kMediaSound;
    }
}

// The time-to-sample table: runs of samples of one duration. Their average
// duration gives a video track's frame rate. A sound track's sampling rate
// is its media time scale; a table sample there is a packet (1024 audio
// samples for AAC), so the table only tells that the track has samples.
static void handle_time_to_sample(FILE* file, IdentResult* record, int64_t end_position) {
    unsigned char buf[kTimeToSampleHeader];
    if (!read_exact(file, buf, sizeof buf)) return;
    uint32_t entry_count = read_u32be(buf + 4);
    // Only entries inside the atom are read, so a hostile count ends with
    // the atom rather than rereading the rest of the file for every table.
    int64_t room = (end_position - position_of(file)) / int64_t(kTimeToSampleEntry);
    if (room < 0) room = 0;
    if (int64_t(entry_count) > room) entry_count = uint32_t(room);
    double weighted = 0;
    double total = 0;
    for (uint32_t i = 0; i < entry_count; ++i) {
        if (!read_exact(file, buf, kTimeToSampleEntry)) return;
        double count = int32_t(read_u32be(buf));
        double duration = int32_t(read_u32be(buf + 4));
        weighted += duration * count;
        total += count;
    }
    if (weighted == 0 || total == 0) return;
    if (media_kind == kMediaVideo) {
        record->frame_rate = double(media_time_scale) / (weighted / total);
        qt_track_frame_rate(record, record->frame_rate);
    } else if (media_kind == kMediaSound) {
        record->sample_rate =
            media_time_scale > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(media_time_scale);
    }
}

// The channel count of an AAC stream from the AudioSpecificConfig inside an
// "esds" atom: an elementary stream descriptor (tag 3) holds a decoder
// configuration (tag 4) that holds the decoder-specific information (tag
// 5). Each descriptor's size takes 1 to 4 bytes of 7 bits. 0 when the
// atom gives no channel configuration.
static const size_t kMaxEsdsBytes = 256;
static const int kMaxDescriptorSizeBytes = 4;
static const size_t kDecoderConfigFields = 13;  // object type, stream type, buffer, bit rates

static bool enter_descriptor(const unsigned char* p, size_t n, size_t* pos, unsigned char tag, size_t* size) {
    if (*pos >= n || p[*pos] != tag) return false;
    ++*pos;
    size_t value = 0;
    for (int i = 0; i < kMaxDescriptorSizeBytes; ++i) {
        if (*pos >= n) return false;
        unsigned char b = p[(*pos)++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    *size = value;
    return true;
}

static int32_t esds_channels(const unsigned char* p, size_t n) {
    size_t pos = 4;  // version and flags
    size_t size;
    if (!enter_descriptor(p, n, &pos, 0x03, &size) || pos + 3 > n) return 0;
    unsigned char flags = p[pos + 2];
    pos += 3;                        // stream id, flags
    if (flags & 0x80) pos += 2;      // id of the stream this one depends on
    if (flags & 0x40) {              // URL
        if (pos >= n) return 0;
        pos += 1 + size_t(p[pos]);
    }
    if (flags & 0x20) pos += 2;      // clock reference stream id
    if (!enter_descriptor(p, n, &pos, 0x04, &size) || pos >= n) return 0;
    // MPEG-4 audio, or MPEG-2 AAC (main, LC, SSR): both carry an
    // AudioSpecificConfig.
    unsigned char object_type = p[pos];
    if (object_type != 0x40 && (object_type < 0x66 || object_type > 0x68)) return 0;
    pos += kDecoderConfigFields;
    if (!enter_descriptor(p, n, &pos, 0x05, &size) || pos >= n) return 0;
    BitReader bits(p + pos, size < n - pos ? size : n - pos);
    if (bits.read_bits(5) == 31) bits.skip_bits(6);  // escaped object type
    if (bits.read_bits(4) == 15) bits.skip_bits(24); // explicit sampling frequency
    uint32_t configuration = bits.read_bits(4);
    if (bits.failed || configuration < 1 || configuration > 7) return 0;
    return configuration == 7 ? 8 : int32_t(configuration);  // 7 is 7.1
}

// ISO files (MP4, M4A, 3GP) write a fixed 2 in a sound entry's channel
// count. AMR is mono by definition; an AAC entry's "esds" gives the real
// count. QuickTime's own sound descriptions (version 1 and 2) carry a real
// count and keep it. The file stands just after the channel count.
static const int64_t kSoundVersionBack = 10;            // from after the count to the version
static const int64_t kSoundEntryFields = 20;          // version to sample rate
static const int kMaxSoundEntryChildren = 16;

static void correct_iso_channels(FILE* file, IdentResult* record, const AtomPathEntry* entry,
                                 int64_t end_position) {
    if (type_is(entry, "samr") || type_is(entry, "sawb")) {
        record->channels = 1;
        return;
    }
    if (!type_is(entry, "mp4a")) return;
    int64_t fields = position_of(file) - kSoundVersionBack;
    unsigned char version[2];
    if (!seek_to(file, fields) || !read_exact(file, version, 2) || read_u16be(version) != 0) return;
    if (!seek_to(file, fields + kSoundEntryFields)) return;
    // The entry's child atoms; each step moves on to the end of one.
    for (int i = 0; i < kMaxSoundEntryChildren; ++i) {
        AtomPathEntry child;
        int64_t child_end;
        if (!read_atom_header(file, &child, &child_end) || child_end > end_position) return;
        if (type_is(&child, "esds")) {
            unsigned char body[kMaxEsdsBytes];
            int64_t available = child_end - position_of(file);
            size_t n = available < int64_t(sizeof body) ? size_t(available) : sizeof body;
            if (!read_exact(file, body, n)) return;
            int32_t channels = esds_channels(body, n);
            if (channels != 0) record->channels = channels;
            return;
        }
        if (!seek_to(file, child_end)) return;
    }
}

// An atom inside "stsd": its type is the codec of the track's samples. The
// codec is described once the walk is over (see identify_quicktime).
static void read_report_sample_fields(FILE* file, IdentResult* record, const AtomPathEntry* entry,
                                      int64_t end_position) {
    if (!seek_by(file, kSampleDescriptionHeader)) return;
    unsigned char type_bytes[4];
    memcpy(type_bytes, entry->type, 4);
    unsigned char buf[4];
    if (media_kind == kMediaVideo) {
        record->has_video_codec_id = 1;
        record->video_codec_id = read_u32le(type_bytes);
        if (!seek_by(file, kVideoFieldsBeforeSize)) return;
        if (!read_exact(file, buf, 4)) return;
        record->width = read_u16be(buf);
        record->height = read_u16be(buf + 2);
    } else if (media_kind == kMediaSound) {
        record->has_audio_codec_id = 1;
        record->audio_codec_id = read_u32le(type_bytes);
        if (!seek_by(file, kSoundFieldsBeforeChannels)) return;
        if (!read_exact(file, buf, 2)) return;
        record->channels = read_u16be(buf);
        correct_iso_channels(file, record, entry, end_position);
    }
}

// The report's fields are read first, then the track list goes over the
// description from its start: the step back stays within the few bytes
// just read, where the stream's buffer still holds them.
static void handle_sample_description(FILE* file, IdentResult* record, const AtomPathEntry* entry,
                                      int64_t end_position) {
    int64_t body_start = position_of(file);
    read_report_sample_fields(file, record, entry, end_position);
    qt_track_sample_entry(file, record, entry->type, body_start, end_position);
}

void handle_atom(FILE* file, IdentResult* record, AtomPathEntry* path, AtomPathEntry* entry,
                 int64_t end_position) {
    if (type_is(entry, "dcom")) {
        // Stands inside a compressed movie ("cmov"); its data is not entered.
        copy_text(record->format.name, "QuickTime 3+", 64);
    } else if (type_is(entry, "trak")) {
        media_kind = kMediaNone;
        media_time_scale = 0;
        qt_track_start(record);
    } else if (type_is(entry, "mvhd")) {
        handle_movie_header(file, record);
    } else if (type_is(entry, "mdhd")) {
        handle_media_header(file, record, end_position);
    } else if (type_is(entry, "hdlr")) {
        handle_handler_reference(file, record, entry != path && type_is(entry - 1, "mdia"), end_position);
    } else if (type_is(entry, "stts")) {
        qt_track_sample_table(entry->type, position_of(file), end_position);
        handle_time_to_sample(file, record, end_position);
    } else if (entry != path && type_is(entry - 1, "stsd")) {
        handle_sample_description(file, record, entry, end_position);
    } else if (type_is(entry, "tkhd")) {
        // The atoms below only feed the track list.
        qt_track_header(file, record, end_position);
    } else if (type_is(entry, "elng")) {
        qt_track_extended_language(file, record, end_position);
    } else if (type_is(entry, "stsz") || type_is(entry, "stsc") || type_is(entry, "stco") ||
               type_is(entry, "co64")) {
        qt_track_sample_table(entry->type, position_of(file), end_position);
    } else if (type_is(entry, "udta") && entry != path &&
               (type_is(entry - 1, "trak") || type_is(entry - 1, "moov"))) {
        qt_user_data(file, record, type_is(entry - 1, "trak"), end_position);
    } else if (type_is(entry, "tref") && entry != path && type_is(entry - 1, "trak")) {
        qt_track_references(file, end_position);
    }
}

bool walk_atoms(FILE* file, IdentResult* record, int64_t extent, AtomPathEntry* path,
                AtomPathEntry* entry, int64_t length) {
    int64_t limit = position_of(file) + extent;
    // Every atom is at least a header long and the walk seeks to its end, so
    // each step moves forward; nesting is bounded by the path's depth.
    while (!feof(file) && position_of(file) < limit) {
        int64_t end_position;
        if (!read_atom_header(file, entry, &end_position, length)) return false;
        handle_atom(file, record, path, entry, end_position);
        // A container at the deepest level has no path entry left for its
        // children: it is handled, and passed over like any other atom.
        if (is_container(entry) && entry < path + kAtomPathDepth - 1) {
            if (type_is(entry, "stsd")) seek_by(file, kSampleTableHeader);
            entry->separator = '/';
            if (!walk_atoms(file, record, end_position - position_of(file), path, entry + 1, length))
                return false;
            entry->separator = 0;
        }
        // A seek costs a system call even when it goes nowhere: a walk that
        // already stands at the end (a container whose children filled it)
        // has nothing to clear or move.
        if (feof(file) || position_of(file) != end_position) seek_to(file, end_position);
    }
    return true;
}

bool identify_quicktime(FILE* file, IdentResult* record, int32_t atom_limit) {
    clear_ident_result(record);
    rewind(file);
    // The length is asked once: every atom's extent is checked against it.
    const int64_t length = file_length(file);
    // The movie atom or the media data must be among the first atom_limit
    // top-level atoms.
    bool recognised = false;
    for (int32_t count = 0; count < atom_limit; ++count) {
        int64_t end_position;
        if (!read_atom_header(file, &atom_path[0], &end_position, length)) break;
        if (type_is(&atom_path[0], "moov") || type_is(&atom_path[0], "mdat")) {
            recognised = true;
            break;
        }
        if (!seek_to(file, end_position)) return false;
    }
    if (!recognised) return false;
    copy_text(record->format.name, "QuickTime", 64);
    copy_text(record->format.author, "Apple Computer, Inc.", 64);
    copy_text(record->format.web_site, "https://www.apple.com/quicktime", 255);

    rewind(file);
    // The track state starts afresh for each file: a sample description
    // outside any track must not take the kind of the last track of the
    // file examined before it in the same thread.
    media_kind = kMediaNone;
    media_time_scale = 0;
    qt_tracks_begin();
    walk_atoms(file, record, INT32_MAX, atom_path, atom_path, length);
    add_fragment_details(file, record, length);
    qt_tracks_finish(file, record);
    // The last sample description of each kind names the codec reported.
    // Each lookup reads the whole database, so it is made once per kind
    // rather than once per description: a file of many tiny descriptions
    // would otherwise take seconds per megabyte.
    if (record->has_video_codec_id) lookup_codec("qtvid", record->video_codec_id, &record->video_codec);
    if (record->has_audio_codec_id) lookup_codec("qtaud", record->audio_codec_id, &record->audio_codec);
    return true;
}
