#include "containers/avi.h"

#include <cmath>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <cstring>

#include "model/byte_order.h"
#include "containers/wave.h"
#include "model/codec_db.h"
#include "model/meta_text.h"
#include "model/stream_io.h"
#include "model/tracks.h"
#include "platform/platform.h"

// A chunk is an 8-byte header (identifier, 32-bit size) and a body of that
// size. Sizes are signed: 2^31 or more reads as negative and is refused.
static const int64_t kChunkHeader = 8;
// Only the first 44 bytes of the main header are needed, whatever its size.
static const size_t kMainHeaderRead = 44;
// Smallest stream format body that holds the audio fields used.
static const int32_t kMinFormatSize = 12;
// Smallest stream list size: the "strl" type alone.
static const int32_t kMinListSize = 4;
// The movie data's chunk identifiers number the streams with two decimal
// digits, so a file holds at most 100. The bound matters because every
// stream costs a codec database lookup, which reads the database afresh.
static const int kMaxStreams = 100;
// Chunks of the header list passed over after the stream lists while the
// OpenDML list is looked for.
static const int kMaxHeaderChunks = 64;
// Stream header fields taken for the track list, after the type and handler
// that the report reads: flags, priority, language, initial frames, scale,
// rate, start and length.
static const int32_t kStreamHeaderRead = 32;
// Stream format fields taken for the track list beyond the first 12 bytes:
// the rest of a bitmap header up to its compression, or of the extensible
// audio format up to its sub-format GUID.
static const int32_t kFormatExtraRead = 28;
// Longest stream name taken, in bytes.
static const int32_t kMaxStreamName = 255;
// Video properties ("vprp"): the frame aspect ratio is its sixth field.
static const int32_t kVideoPropertiesRead = 24;

static bool has_id(const unsigned char* p, const char* id) { return memcmp(p, id, 4) == 0; }

static int32_t read_s32le(const unsigned char* p) { return int32_t(read_u32le(p)); }

static bool is_letter_or_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// RIFF chunks are word-aligned: a body of odd size is followed by a pad byte.
static int64_t padded(int64_t size) { return size + (size & 1); }

static void write_format_description(FormatInfo* format) {
    copy_text(format->name, "Audio-Video Interleaved (AVI)", 64);
    copy_text(format->short_name, "AVI", 16);
    copy_text(format->author, "Microsoft Corporation", 64);
    copy_text(format->web_site, "https://www.microsoft.com", 255);
}

// The play time of total_frames at the record's frame rate, and the data
// rate from it.
static void take_frame_count(FILE* file, uint32_t total_frames, IdentResult* record) {
    record->duration = double(total_frames) / record->frame_rate;
    int64_t length = file_length(file);
    if (record->duration != 0 && length >= 0) {
        // The rate keeps the low 32 bits of its whole part. The duration is
        // at least one microsecond (one frame of the shortest period), so the
        // quotient is finite; fmod takes the low bits exactly, and for files
        // below 2^31 bytes leaves the quotient as it is.
        double rate = std::fmod(std::trunc(double(length) / record->duration), 4294967296.0);
        record->data_rate = int32_t(uint32_t(rate));
    }
}

// The main header: frame period, frame count and picture size. A period of
// 0 gives no frame rate and hence no duration or data rate.
static void take_main_header(FILE* file, const unsigned char* body, IdentResult* record) {
    uint32_t micro_sec_per_frame = read_u32le(body);
    uint32_t total_frames = read_u32le(body + 16);
    if (micro_sec_per_frame != 0) {
        record->frame_rate = 1000000.0 / double(micro_sec_per_frame);
        take_frame_count(file, total_frames, record);
    }
    record->width = read_s32le(body + 32);
    record->height = read_s32le(body + 36);
}

// The chunks after the stream format chunk up to the list's end (names,
// extra format data, filler) must form a clean chain; nothing is taken from
// them. Each step moves forward by at least a chunk header.
// The stream's name ("strn") and a video stream's frame aspect ratio
// ("vprp", high word to low word) go to its track, when it has one.
static bool remaining_chunks_are_clean(FILE* file, int64_t position, int64_t list_end, TrackInfo* track) {
    while (position < list_end) {
        unsigned char header[kChunkHeader];
        if (!read_exact(file, header, sizeof header)) return false;
        for (int i = 0; i < 4; ++i)
            if (!is_letter_or_digit(header[i])) return false;
        int32_t size = read_s32le(header + 4);
        if (size < 0) return false;
        position += kChunkHeader + padded(size);
        if (track && has_id(header, "strn")) {
            unsigned char name[kMaxStreamName];
            const size_t got = fread(name, 1, size_t(size < kMaxStreamName ? size : kMaxStreamName), file);
            set_track_text(track->title, sizeof track->title, name, got, kTextUtf8OrLatin1);
        } else if (track && track->kind == kTrackVideo && has_id(header, "vprp") && size >= kVideoPropertiesRead) {
            unsigned char properties[kVideoPropertiesRead];
            if (read_exact(file, properties, sizeof properties)) {
                const uint32_t aspect = read_u32le(properties + 20);
                if ((aspect >> 16) != 0 && (aspect & 0xFFFF) != 0)
                    set_display_aspect(track, aspect >> 16, aspect & 0xFFFF, 1, 1);
            }
        }
        if (!step_to(file, position)) return false;
    }
    return true;
}

static TrackKind stream_kind(const unsigned char* type) {
    if (has_id(type, "vids")) return kTrackVideo;
    if (has_id(type, "auds")) return kTrackAudio;
    if (has_id(type, "txts")) return kTrackSubtitle;
    return kTrackData;
}

// The rest of the stream header (body bytes 8 on, as many as were read):
// the time scale and rate give a video stream's frame rate, and with the
// length the stream's play time.
static void take_stream_header(const unsigned char* rest, size_t size, TrackInfo* track) {
    if (size < 28) return;
    const uint32_t scale = read_u32le(rest + 12);
    const uint32_t rate = read_u32le(rest + 16);
    const uint32_t length = read_u32le(rest + 24);
    if (scale == 0 || rate == 0) return;
    if (track->kind == kTrackVideo) track->frame_rate = double(rate) / scale;
    track->duration = double(length) * scale / rate;
    // A stream's time unit is scale/rate seconds, and its length counts them.
    track->time_base_num = scale;
    track->time_base_den = rate;
    track->frame_count = length;
}

// A video stream's bitmap header (its first 20 bytes or fewer): picture
// size (a negative height is a top-down picture), the display aspect of
// square pixels, and the compression, which names the codec when the
// stream header's handler is empty.
static void take_bitmap_header(const unsigned char* p, size_t size, TrackInfo* track) {
    if (size < 12) return;
    const int32_t width = read_s32le(p + 4);
    const int64_t height = std::llabs(int64_t(read_s32le(p + 8)));
    if (width > 0 && height > 0 && height <= INT32_MAX) {
        track->width = width;
        track->height = int32_t(height);
        if (track->dar_num == 0) set_display_aspect(track, width, height, 1, 1);
    }
    if (!track->codec_section && size >= 20 && read_u32le(p + 16) != 0)
        set_track_codec(track, {"msvid", read_u32le(p + 16)});
}

// One stream list at position: its stream header and stream format. Gives
// false when the walk ends here; otherwise sets next to the following list.
static bool read_stream_list(FILE* file, int64_t position, IdentResult* record, int64_t* next) {
    if (!step_to(file, position)) return false;
    unsigned char list[12];
    if (!read_exact(file, list, sizeof list) || !has_id(list, "LIST") || !has_id(list + 8, "strl"))
        return false;
    int32_t list_size = read_s32le(list + 4);
    if (list_size < kMinListSize) return false;
    int64_t list_end = position + kChunkHeader + list_size;

    unsigned char strh[16];
    if (!read_exact(file, strh, sizeof strh) || !has_id(strh, "strh")) return false;
    const int32_t header_size = read_s32le(strh + 4);
    int64_t format_position = position + 12 + kChunkHeader + header_size;
    bool is_audio = false;
    if (has_id(strh + 8, "vids")) {
        record->has_video = 1;
        record->has_video_codec_id = 1;
        record->video_codec_id = read_u32le(strh + 12);
        lookup_codec("msvid", record->video_codec_id, &record->video_codec);
    } else if (has_id(strh + 8, "auds")) {
        is_audio = true;
    }
    // The stream's number is its place among the lists, as the movie data's
    // chunk identifiers count them.
    const int32_t number = record->track_count;
    TrackInfo* track = add_track(record, stream_kind(strh + 8));
    if (track) {
        track->has_id = 1;
        track->id = number;
        if (track->kind == kTrackVideo && read_u32le(strh + 12) != 0)
            set_track_codec(track, {"msvid", read_u32le(strh + 12)});
        // The rest of the header, within its own size.
        if (header_size > 8) {
            unsigned char rest[kStreamHeaderRead];
            const int32_t wanted = header_size - 8 < kStreamHeaderRead ? header_size - 8 : kStreamHeaderRead;
            take_stream_header(rest, fread(rest, 1, size_t(wanted), file), track);
        }
    }

    if (!step_to(file, format_position)) return false;
    unsigned char strf[20 + kFormatExtraRead];
    if (!read_exact(file, strf, 20) || !has_id(strf, "strf")) return false;
    int32_t format_size = read_s32le(strf + 4);
    if (format_size < kMinFormatSize) return false;
    int64_t format_end = format_position + kChunkHeader + padded(format_size);
    if (track) {
        // The rest of the format, within its own size.
        size_t got = kMinFormatSize;
        if (format_size > kMinFormatSize) {
            const int32_t wanted = format_size - kMinFormatSize < kFormatExtraRead ? format_size - kMinFormatSize
                                                                                    : kFormatExtraRead;
            got += fread(strf + 20, 1, size_t(wanted), file);
        }
        if (track->kind == kTrackVideo) take_bitmap_header(strf + 8, got, track);
        if (track->kind == kTrackAudio) take_wave_format_track(strf + 8, got, track);
    }
    if (is_audio) {
        record->has_audio = 1;
        record->has_audio_codec_id = 1;
        uint32_t tag_and_channels = read_u32le(strf + 8);
        record->audio_codec_id = tag_and_channels & 0xFFFF;
        record->channels = int16_t(uint16_t(tag_and_channels >> 16));
        lookup_codec("msaud", record->audio_codec_id, &record->audio_codec);
        record->sample_rate = read_s32le(strf + 12);
        record->audio_byte_rate = read_s32le(strf + 16);
    }

    if (!step_to(file, format_end)) return false;
    if (!remaining_chunks_are_clean(file, format_end, list_end, track)) return false;
    *next = list_end;
    return true;
}

// An OpenDML file goes on past its first gigabyte in further RIFF "AVIX"
// segments, whose frames the main header leaves out: the extended header,
// "dmlh" first in the header list's "LIST" "odml", counts them all. Looks
// through the header list's chunks from position on; 0 when none is found.
// Each step moves forward by at least a chunk header.
static uint32_t opendml_frames(FILE* file, int64_t position, int64_t header_end) {
    for (int i = 0; i < kMaxHeaderChunks && header_end - position >= 12; ++i) {
        unsigned char header[12];
        if (!step_to(file, position) || !read_exact(file, header, sizeof header)) return 0;
        int32_t size = read_s32le(header + 4);
        if (size < 0) return 0;
        if (has_id(header, "LIST") && has_id(header + 8, "odml")) {
            unsigned char dmlh[12];
            if (!read_exact(file, dmlh, sizeof dmlh) || !has_id(dmlh, "dmlh") || read_s32le(dmlh + 4) < 4)
                return 0;
            return read_u32le(dmlh + 8);
        }
        position += kChunkHeader + padded(size);
    }
    return 0;
}

bool identify_avi(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char riff[12];
    if (!read_exact(file, riff, sizeof riff) || !has_id(riff, "RIFF") || !has_id(riff + 8, "AVI "))
        return false;
    write_format_description(&record->format);

    unsigned char list[12];
    if (!read_exact(file, list, sizeof list) || !has_id(list, "LIST") || !has_id(list + 8, "hdrl"))
        return true;
    unsigned char avih[kChunkHeader];
    if (!read_exact(file, avih, sizeof avih) || !has_id(avih, "avih")) return true;
    int32_t main_header_size = read_s32le(avih + 4);
    if (main_header_size < 0) return true;
    // The first stream list is expected right after the main header.
    int64_t position = 12 + 12 + kChunkHeader + int64_t(main_header_size);
    unsigned char body[kMainHeaderRead];
    if (!read_exact(file, body, sizeof body)) return true;
    take_main_header(file, body, record);

    // Each list lies at least 12 bytes past the one before it, and a header
    // listing more streams than a file can hold ends the walk there.
    for (int streams = 0; streams < kMaxStreams; ++streams)
        if (!read_stream_list(file, position, record, &position)) break;

    // Only a larger count than the main header's is taken: the first
    // segment's frames are part of the total.
    int32_t header_size = read_s32le(list + 4);
    if (record->frame_rate != 0 && header_size >= 0) {
        uint32_t total_frames = opendml_frames(file, position, 12 + kChunkHeader + int64_t(header_size));
        if (total_frames > read_u32le(body + 16)) take_frame_count(file, total_frames, record);
    }
    return true;
}
