#include "containers/mp4_fragments.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "containers/quicktime.h"
#include "model/byte_order.h"
#include "model/stream_io.h"

// Top-level atoms examined (the movie atom and the fragments after it),
// children examined in each container, tracks kept, and samples of a
// fragment run read for their durations. Real files stay far below these.
static const int kMaxTopLevelAtoms = 64;
static const int kMaxChildren = 32;
static const int kMaxTracks = 16;
static const uint32_t kMaxRunSamples = 64;

// Full atoms begin with a version byte and 3 bytes of flags.
static const size_t kFullAtomHeader = 4;

struct FragmentTrack {
    uint32_t id;
    MediaKind kind;
    uint32_t time_scale;
    uint32_t default_duration;   // from "trex"; 0: none
    bool fragment_seen;          // its first "traf" was read
    uint32_t fragment_duration;  // sample duration from that "traf"; 0: none
};

struct FragmentMovie {
    bool fragmented;
    uint32_t time_scale;
    bool has_extends_duration;
    double extends_duration;
    int track_count;
    FragmentTrack tracks[kMaxTracks];
};

static bool type_is(const AtomPathEntry& entry, const char* type) {
    return memcmp(entry.type, type, 4) == 0;
}

// The file's length, asked once per pass rather than once per atom; kept per
// thread like the walk's own state.
static thread_local int64_t file_length_seen = -1;

// The next atom of a list that ends at end; false at the end of the list,
// or at a header that fails or reaches past the list.
static bool next_child(FILE* file, int64_t end, AtomPathEntry* child, int64_t* child_end) {
    if (position_of(file) + 8 > end) return false;
    return read_atom_header(file, child, child_end, file_length_seen) && *child_end <= end;
}

// Reads up to size bytes of the body that ends at end; how many were read.
static size_t read_body(FILE* file, int64_t end, unsigned char* buf, size_t size) {
    int64_t available = end - position_of(file);
    if (available <= 0) return 0;
    size_t n = available < int64_t(size) ? size_t(available) : size;
    return read_exact(file, buf, n) ? n : 0;
}

// A value that version 1 of a full atom widens to 64 bits lies 4 bytes
// further on after every earlier widened field; these give the time scale of
// "mvhd" and "mdhd" and the track id of "tkhd".
static bool read_versioned_u32(const unsigned char* body, size_t n, size_t offset_v0,
                               size_t offset_v1, uint32_t* value) {
    size_t offset = body[0] == 1 ? offset_v1 : offset_v0;
    if (n < offset + 4) return false;
    *value = read_u32be(body + offset);
    return true;
}

static void read_media(FILE* file, int64_t end, FragmentTrack* track) {
    AtomPathEntry child;
    int64_t child_end;
    for (int i = 0; i < kMaxChildren && next_child(file, end, &child, &child_end); ++i) {
        unsigned char body[24];
        size_t n = read_body(file, child_end, body, sizeof body);
        if (n > 0 && type_is(child, "mdhd")) read_versioned_u32(body, n, 12, 20, &track->time_scale);
        // The media handler: component type "mhlr" (QuickTime) or zero (ISO).
        if (n >= 12 && type_is(child, "hdlr") &&
            (memcmp(body + 4, "mhlr", 4) == 0 || read_u32be(body + 4) == 0)) {
            if (memcmp(body + 8, "vide", 4) == 0) track->kind = kMediaVideo;
            if (memcmp(body + 8, "soun", 4) == 0) track->kind = kMediaSound;
        }
        if (!seek_to(file, child_end)) return;
    }
}

static void read_track(FILE* file, int64_t end, FragmentTrack* track) {
    AtomPathEntry child;
    int64_t child_end;
    for (int i = 0; i < kMaxChildren && next_child(file, end, &child, &child_end); ++i) {
        if (type_is(child, "tkhd")) {
            unsigned char body[24];
            size_t n = read_body(file, child_end, body, sizeof body);
            if (n > 0) read_versioned_u32(body, n, 12, 20, &track->id);
        } else if (type_is(child, "mdia")) {
            read_media(file, child_end, track);
        }
        if (!seek_to(file, child_end)) return;
    }
}

static FragmentTrack* find_track(FragmentMovie* movie, uint32_t id) {
    for (int i = 0; i < movie->track_count; ++i)
        if (movie->tracks[i].id == id) return &movie->tracks[i];
    return nullptr;
}

// Movie extends: the fragmented duration ("mehd", 32 or 64 bits) and each
// track's defaults ("trex": track id, sample description index, sample
// duration, ...).
static void read_movie_extends(FILE* file, int64_t end, FragmentMovie* movie) {
    AtomPathEntry child;
    int64_t child_end;
    for (int i = 0; i < kMaxChildren && next_child(file, end, &child, &child_end); ++i) {
        unsigned char body[24];
        size_t n = read_body(file, child_end, body, sizeof body);
        if (type_is(child, "mehd") && n >= 8) {
            bool wide = body[0] == 1 && n >= 12;
            movie->extends_duration =
                wide ? double(read_u64be(body + kFullAtomHeader)) : double(read_u32be(body + kFullAtomHeader));
            movie->has_extends_duration = body[0] != 1 || wide;
        } else if (type_is(child, "trex") && n >= 16) {
            FragmentTrack* track = find_track(movie, read_u32be(body + 4));
            if (track) track->default_duration = read_u32be(body + 12);
        }
        if (!seek_to(file, child_end)) return;
    }
}

// Only a movie with "mvex" is fragmented: the first look over the movie's
// children finds it and the movie header, and the tracks are read only
// then, so that other movies cost no more than a few headers.
static void read_movie(FILE* file, int64_t end, FragmentMovie* movie) {
    const int64_t start = position_of(file);
    int64_t extends_start = -1, extends_end = -1;
    AtomPathEntry child;
    int64_t child_end;
    for (int i = 0; i < kMaxChildren && next_child(file, end, &child, &child_end); ++i) {
        if (type_is(child, "mvhd")) {
            unsigned char body[24];
            size_t n = read_body(file, child_end, body, sizeof body);
            if (n > 0) read_versioned_u32(body, n, 12, 20, &movie->time_scale);
        } else if (type_is(child, "mvex") && extends_start < 0) {
            extends_start = position_of(file);
            extends_end = child_end;
        }
        if (!seek_to(file, child_end)) return;
    }
    if (extends_start < 0 || !seek_to(file, start)) return;
    movie->fragmented = true;
    for (int i = 0; i < kMaxChildren && next_child(file, end, &child, &child_end); ++i) {
        if (type_is(child, "trak") && movie->track_count < kMaxTracks) {
            FragmentTrack track{};
            read_track(file, child_end, &track);
            movie->tracks[movie->track_count++] = track;
        }
        if (!seek_to(file, child_end)) return;
    }
    // The defaults in "mvex" name tracks by id, wherever it lies.
    if (seek_to(file, extends_start)) read_movie_extends(file, extends_end, movie);
}

// The middle one of the sample durations, so that a first sample stretched
// over a start delay does not pull the rate down.
static uint32_t median(uint32_t* values, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        for (uint32_t j = i; j > 0 && values[j - 1] > values[j]; --j) {
            uint32_t t = values[j];
            values[j] = values[j - 1];
            values[j - 1] = t;
        }
    return values[(count - 1) / 2];
}

// A track run: flags, sample count, then (as the flags say) a data offset,
// the first sample's flags, and per sample its duration, size, flags and
// composition offset. 0 when the run gives no durations.
static uint32_t run_duration(FILE* file, int64_t end) {
    static const uint32_t kDataOffset = 0x1, kFirstSampleFlags = 0x4;
    static const uint32_t kSampleFields[] = {0x100, 0x200, 0x400, 0x800};
    unsigned char head[16];
    if (read_body(file, end, head, 8) != 8) return 0;
    uint32_t flags = read_u32be(head) & 0xFFFFFF;
    uint32_t count = read_u32be(head + 4);
    if (!(flags & kSampleFields[0]) || count == 0) return 0;
    size_t skip = (flags & kDataOffset ? 4 : 0) + (flags & kFirstSampleFlags ? 4 : 0);
    if (skip && read_body(file, end, head + 8, skip) != skip) return 0;
    size_t stride = 0;
    for (uint32_t field : kSampleFields) stride += flags & field ? 4 : 0;
    if (count > kMaxRunSamples) count = kMaxRunSamples;
    uint32_t durations[kMaxRunSamples];
    unsigned char sample[16];
    uint32_t read = 0;
    while (read < count && read_body(file, end, sample, stride) == stride)
        durations[read++] = read_u32be(sample);  // the duration comes first
    return read ? median(durations, read) : 0;
}

// A track fragment: its header ("tfhd": track id, then as the flags say a
// base data offset, a sample description index and a default sample
// duration) and its first run.
static void read_track_fragment(FILE* file, int64_t end, FragmentMovie* movie) {
    static const uint32_t kBaseDataOffset = 0x1, kDescriptionIndex = 0x2, kDefaultDuration = 0x8;
    FragmentTrack* track = nullptr;
    uint32_t default_duration = 0;
    AtomPathEntry child;
    int64_t child_end;
    for (int i = 0; i < kMaxChildren && next_child(file, end, &child, &child_end); ++i) {
        if (type_is(child, "tfhd")) {
            unsigned char body[24];
            size_t n = read_body(file, child_end, body, sizeof body);
            if (n < 8) return;
            track = find_track(movie, read_u32be(body + 4));
            if (!track || track->fragment_seen) return;
            uint32_t flags = read_u32be(body) & 0xFFFFFF;
            size_t at = 8 + (flags & kBaseDataOffset ? 8 : 0) + (flags & kDescriptionIndex ? 4 : 0);
            if (flags & kDefaultDuration && n >= at + 4) default_duration = read_u32be(body + at);
        } else if (type_is(child, "trun") && track) {
            uint32_t duration = run_duration(file, child_end);
            track->fragment_seen = true;
            track->fragment_duration = duration ? duration : default_duration;
            return;
        }
        if (!seek_to(file, child_end)) return;
    }
    if (track) {
        track->fragment_seen = true;
        track->fragment_duration = default_duration;
    }
}

static void read_fragment(FILE* file, int64_t end, FragmentMovie* movie) {
    AtomPathEntry child;
    int64_t child_end;
    for (int i = 0; i < kMaxChildren && next_child(file, end, &child, &child_end); ++i) {
        if (type_is(child, "traf")) read_track_fragment(file, child_end, movie);
        if (!seek_to(file, child_end)) return;
    }
}

// The last track of a kind, as the walk reports the last one.
static FragmentTrack* last_track(FragmentMovie* movie, MediaKind kind) {
    for (int i = movie->track_count - 1; i >= 0; --i)
        if (movie->tracks[i].kind == kind) return &movie->tracks[i];
    return nullptr;
}

void add_fragment_details(FILE* file, IdentResult* record, int64_t length) {
    file_length_seen = length;
    FragmentMovie movie{};
    FragmentTrack* video = nullptr;
    rewind(file);
    // The movie atom comes before the fragments; each step moves on to the
    // end of a top-level atom.
    bool movie_read = false;
    for (int i = 0; i < kMaxTopLevelAtoms; ++i) {
        AtomPathEntry entry;
        int64_t end;
        if (!read_atom_header(file, &entry, &end, length)) break;
        if (!movie_read && type_is(entry, "moov")) {
            read_movie(file, end, &movie);
            if (!movie.fragmented) return;
            movie_read = true;
            video = last_track(&movie, kMediaVideo);
            // Without a default duration the first fragment of the video
            // track gives one.
            if (!video || video->default_duration != 0 || record->frame_rate != 0) break;
        } else if (movie_read && type_is(entry, "moof")) {
            read_fragment(file, end, &movie);
            if (video->fragment_seen) break;
        }
        if (!seek_to(file, end)) break;
    }
    if (!movie.fragmented) return;

    if (record->duration == 0 && movie.has_extends_duration && movie.time_scale != 0)
        record->duration = movie.extends_duration / double(movie.time_scale);
    if (video && record->frame_rate == 0 && video->time_scale != 0) {
        uint32_t duration = video->default_duration ? video->default_duration : video->fragment_duration;
        if (duration != 0) record->frame_rate = double(video->time_scale) / double(duration);
    }
    FragmentTrack* sound = last_track(&movie, kMediaSound);
    if (sound && record->sample_rate == 0 && sound->time_scale != 0)
        record->sample_rate = sound->time_scale > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(sound->time_scale);
}
