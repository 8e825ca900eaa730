#include "containers/realmedia.h"

#include <climits>
#include <cstring>
#include <strings.h>

#include "model/byte_order.h"
#include "model/meta_text.h"
#include "model/stream_io.h"
#include "model/tracks.h"

// A chunk is an id, a big-endian size that counts the 8 header bytes too,
// and a body. The first chunk is the ".RMF" file header itself.
static const int kChunkHeaderSize = 8;
// Bytes read from the start of a file properties ("PROP") body: version,
// rates, packet sizes and count, then the duration in milliseconds.
static const size_t kPropFixedSize = 26;
// Bytes read from the start of a media properties ("MDPR") body, up to and
// including the size byte of the stream name.
static const size_t kMdprFixedSize = 33;
// Stream name and MIME type are each read into the one work buffer, so
// neither may be longer than this.
static const unsigned kMaxRmText = 63;
// Start of a video stream's type-specific part: length, four bytes, then the
// "VIDO" tag and codec, picture size and frame rate.
static const size_t kVideoPartSize = 28;
// Start of an audio stream's type-specific part taken for its track: the
// length, then a RealAudio header (".ra" and 0xFD, a version) up to the
// codec FourCC of version 5.
static const size_t kAudioPartSize = 74;

bool read_rm_chunk_header(FILE* file, char id[5], int64_t* next_chunk) {
    unsigned char header[kChunkHeaderSize];
    if (!seek_to(file, *next_chunk) || !read_exact(file, header, sizeof header)) return false;
    memcpy(id, header, 4);
    id[4] = '\0';
    int32_t size = int32_t(read_u32be(header + 4));
    if (size < kChunkHeaderSize) return false;
    *next_chunk += size;
    return true;
}

// A RealAudio header in an audio stream's type-specific part: version 3
// is 8 kHz mono (14.4 kbit/s speech); versions 4 and 5 state rate, sample
// size and channels, and name the codec by a FourCC.
static void take_realaudio_header(FILE* file, unsigned char* buf, TrackInfo* track) {
    unsigned char part[kAudioPartSize];
    if (!read_exact(file, part, 4)) return;
    const uint32_t length = read_u32be(part);
    const size_t got = fread(part + 4, 1, length < kAudioPartSize - 4 ? length : kAudioPartSize - 4, file);
    const unsigned char* ra = part + 4;
    if (got < 6 || memcmp(ra, ".ra\xFD", 4) != 0) return;
    const int version = read_u16be(ra + 4);
    if (version == 3) {
        track->sample_rate = 8000;
        track->channels = 1;
        copy_text(track->codec_text, "lpcJ", 4);
    } else if (version == 4 && got >= 57) {
        track->sample_rate = read_u16be(ra + 48);
        track->bits_per_sample = read_u16be(ra + 52);
        track->channels = read_u16be(ra + 54);
        // The interleaver and the codec as texts of one size byte each.
        const size_t interleaver = ra[56];
        const size_t at = 57 + interleaver;
        if (interleaver <= 4 && got >= at + 5 && ra[at] == 4) {
            memcpy(buf, ra + at + 1, 4);
            buf[4] = '\0';
            copy_text(track->codec_text, reinterpret_cast<const char*>(buf), 4);
        }
    } else if (version == 5 && got >= 70) {
        track->sample_rate = read_u16be(ra + 54);
        track->bits_per_sample = read_u16be(ra + 58);
        track->channels = read_u16be(ra + 60);
        memcpy(buf, ra + 66, 4);
        buf[4] = '\0';
        copy_text(track->codec_text, reinterpret_cast<const char*>(buf), 4);
    }
}

// The media properties of one stream. False ends the walk: the body was cut
// short or a text was longer than the work buffer takes.
static bool read_media_properties(FILE* file, IdentResult* record, unsigned char* buf) {
    if (!read_exact(file, buf, kMdprFixedSize)) return false;
    if (buf[0] != 0 || buf[1] != 0) return true;  // an object version other than 0
    int32_t average_bit_rate = int32_t(read_u32be(buf + 8));
    double stream_duration = int32_t(read_u32be(buf + 28)) * 0.001;
    if (stream_duration > record->duration) record->duration = stream_duration;

    const int stream_number = read_u16be(buf + 2);
    unsigned name_size = buf[32];
    if (name_size > kMaxRmText) return false;
    // The stream name with the MIME type's size byte after it.
    if (!read_exact(file, buf, name_size + 1)) return false;
    char name[kMaxRmText + 1];
    memcpy(name, buf, name_size);
    name[name_size] = '\0';
    unsigned mime_size = buf[name_size];
    if (mime_size > kMaxRmText) return false;
    if (!read_exact(file, buf, mime_size)) return false;
    buf[mime_size] = '\0';

    const char* mime = reinterpret_cast<const char*>(buf);
    const bool video = strncmp(mime, "video/", 6) == 0, audio = strncmp(mime, "audio/", 6) == 0;
    TrackInfo* track = add_track(record, video ? kTrackVideo : audio ? kTrackAudio : kTrackData);
    if (track) {
        track->has_id = 1;
        track->id = stream_number;
        set_track_text(track->title, sizeof track->title, reinterpret_cast<const unsigned char*>(name),
                       name_size, kTextUtf8OrLatin1);
        track->duration = stream_duration > 0 ? stream_duration : 0;
        if (average_bit_rate > 0) track->bit_rate_kbps = average_bit_rate / 1000.0;
    }
    if (video) {
        record->has_video = 1;
        if (!read_exact(file, buf, kVideoPartSize)) return false;
        if (memcmp(buf + 8, "VIDO", 4) != 0) return true;
        if (track) {
            copy_text(track->codec_text, reinterpret_cast<const char*>(buf + 12), 4);
            track->width = read_u16be(buf + 16);
            track->height = read_u16be(buf + 18);
            track->frame_rate = read_u16be(buf + 26);
        }
        if (memcmp(buf + 8, "VIDORV10", 8) != 0) return true;
        record->width = read_u16be(buf + 16);
        record->height = read_u16be(buf + 18);
        record->frame_rate = read_u16be(buf + 26);
    } else if (audio) {
        record->has_audio = 1;
        record->audio_byte_rate = average_bit_rate / 8;
        if (track) take_realaudio_header(file, buf, track);
    }
    return true;
}

bool identify_realmedia(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char buf[64];
    if (!read_exact(file, buf, 4) || memcmp(buf, ".RMF", 4) != 0) return false;
    copy_text(record->format.name, "RealMedia", 64);
    copy_text(record->format.author, "RealNetworks, Inc.", 64);
    copy_text(record->format.web_site, "https://www.realnetworks.com", 255);

    // Every chunk is at least a header long, so each step moves forward.
    int64_t next_chunk = 0;
    char id[5];
    while (read_rm_chunk_header(file, id, &next_chunk)) {
        if (strcasecmp(id, "PROP") == 0) {
            if (!read_exact(file, buf, kPropFixedSize)) break;
            if (buf[0] != 0 || buf[1] != 0) continue;
            record->duration = int32_t(read_u32be(buf + 22)) * 0.001;
        } else if (strcasecmp(id, "MDPR") == 0) {
            if (!read_media_properties(file, record, buf)) break;
        }
    }
    return true;
}
