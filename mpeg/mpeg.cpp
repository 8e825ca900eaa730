#include "mpeg/mpeg.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codecs/codec_config.h"
#include "mpeg/audio_frames.h"
#include "mpeg/end_duration.h"
#include "mpeg/stream_readers.h"
#include "model/stream_io.h"
#include "model/tracks.h"
#include "platform/platform.h"

const float mpeg_frame_rates[16] = {
    0.0f, 23.976f, 24.0f, 25.0f, 29.97f, 30.0f, 50.0f, 59.94f, 60.0f, 0, 0, 0, 0, 0, 0, 0,
};

const int32_t mpeg_audio_bit_rates[2][4][16] = {
    {
        {0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
    {
        {0},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
};

const int32_t mpeg_audio_sample_rates[2][4] = {
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

const int32_t mpeg_audio_channels[4] = {2, 2, 2, 1};

// The forward walk looks at start codes in this many bytes after the start.
static const int64_t kMpegWindow = 262144;

// Stream rate states besides a rate in bytes per second.
static const int32_t kRateNone = 0;
static const int32_t kRateVariable = -1;

// Mux rates and rate bounds count units of 50 bytes per second.
static const int32_t kMuxRateUnit = 50;

static const int kSequenceHeader = 0x1B3;
static const int kExtension = 0x1B5;
static const int kPackHeader = 0x1BA;
static const int kSystemHeader = 0x1BB;
static const int kAudioStream0 = 0x1C0;
static const int kAudioStreamLast = 0x1DF;
static const int kVideoStream0 = 0x1E0;
static const int kVideoStreamLast = 0x1EF;
static const int kPrivateStream1 = 0x1BD;
static const int kPictureStart = 0x100;
static const int kGroupStart = 0x1B8;

// Private stream 1 carries substreams, told apart by the first byte of the
// packet's data: subpictures, AC-3, DTS and linear PCM (DVD numbering).
static const int kSubpicture0 = 0x20, kSubpictureLast = 0x3F;
static const int kAc3Sub0 = 0x80, kAc3SubLast = 0x87;
static const int kDtsSub0 = 0x88, kDtsSubLast = 0x8F;
static const int kLpcmSub0 = 0xA0, kLpcmSubLast = 0xA7;
// After the substream id: a frame count and a 16-bit pointer to the first
// access unit (AC-3, DTS), and for LPCM three bytes of its own format.
static const size_t kSubstreamHeader = 3;
static const size_t kLpcmHeader = 6;

// The first video sequence as the walk meets it: its header and the
// sequence and display extensions after it, gathered for the video track.
static const size_t kSequenceBytes = 4 + 8 + 2 * (4 + 8);
static const size_t kSequenceExtensionBytes = 6;
static const size_t kDisplayExtensionBytes = 5;
static const size_t kDisplayColourBytes = 3;

// The tracks the walk adds as it meets each stream: by PES stream id, and
// by substream id inside private stream 1.
struct PsTracks {
    bool stream_seen[256];
    bool substream_seen[256];
    int video_track;  // index of the first video track; -1 none yet
    bool capturing;   // between the first sequence header and its first picture
    bool mpeg2;
    bool has_sequence_extension;
    bool has_display_extension;
    unsigned char sequence[kSequenceBytes];
    size_t sequence_size;
    int64_t packet_end;  // where the last packet met ends (its length says)
};

struct FirstBytesRule {
    unsigned char code;  // byte after 00 00 01
    unsigned char mask;  // applied to the fifth byte; 0: no test
    unsigned char value;
    const char* name;
    const char* short_name;
    int kind;
};

// Tried in order; the first that holds decides.
static const FirstBytesRule kFirstBytesRules[] = {
    {0xBA, 0xF1, 0x21, "MPEG-1 System Stream", "MPEG-1", kMpegSystem},
    {0xBA, 0xF0, 0x40, "MPEG-2 Program Stream", "MPEG-2", kMpeg2Flag},
    {0xB3, 0x00, 0x00, "MPEG-1 Video Elementary Stream", "MPEG-1 Video", kMpegVideo},
    {0xC0, 0x00, 0x00, "MPEG Audio Elementary Stream", "MPEG Audio", kMpegAudio},
};

// Pack and system headers feed one rule: the first rate seen is kept, and
// any rate that differs from it makes the stream variable for good.
static void apply_rate(int32_t* stream_rate, int32_t rate) {
    if (*stream_rate == kRateNone) {
        *stream_rate = rate;
    } else if (*stream_rate != rate) {
        *stream_rate = kRateVariable;
    }
}

// Sequence header: 12-bit width, 12-bit height, aspect ratio and frame-rate
// code, then fields not used here.
static bool read_sequence_header(FILE* file, IdentResult* record, PsTracks* tracks) {
    unsigned char q[8];
    if (!read_exact(file, q, sizeof q)) return false;
    record->width = (q[0] << 4) | (q[1] >> 4);
    record->height = ((q[1] & 0x0F) << 8) | q[2];
    record->frame_rate = double(mpeg_frame_rates[q[3] & 0x0F]);
    // Kept for the video track, without the quantiser matrices that follow
    // (their flags cleared): the walk passes over them.
    static const unsigned char kCode[4] = {0x00, 0x00, 0x01, 0xB3};
    memcpy(tracks->sequence, kCode, 4);
    memcpy(tracks->sequence + 4, q, sizeof q);
    tracks->sequence[11] &= 0xFC;
    tracks->sequence_size = 4 + sizeof q;
    tracks->capturing = true;
    return true;
}

static void append_sequence(PsTracks* tracks, const unsigned char* p, size_t n) {
    if (n > kSequenceBytes - tracks->sequence_size) return;
    memcpy(tracks->sequence + tracks->sequence_size, p, n);
    tracks->sequence_size += n;
}

// The sequence extension (identifier 1) or the display extension (2) of
// the first sequence, for the video track; first byte e already read. A
// short read leaves the extension out.
static void capture_extension(FILE* file, unsigned char e, PsTracks* tracks) {
    const int id = e >> 4;
    unsigned char ext[4 + 1 + kSequenceExtensionBytes + kDisplayColourBytes] = {0x00, 0x00, 0x01, 0xB5, e};
    size_t more = 0;
    if (id == 1 && !tracks->has_sequence_extension) {
        more = kSequenceExtensionBytes - 1;
        tracks->has_sequence_extension = true;
        tracks->mpeg2 = true;
    } else if (id == 2 && !tracks->has_display_extension) {
        more = kDisplayExtensionBytes - 1 + (e & 0x01 ? kDisplayColourBytes : 0);
        tracks->has_display_extension = true;
    }
    if (more == 0 || !read_exact(file, ext + 5, more)) return;
    append_sequence(tracks, ext, 5 + more);
}

// Reads the gathered sequence into the video track (added here for a
// video elementary stream, which has no packets).
static void finish_sequence(IdentResult* record, PsTracks* tracks) {
    if (!tracks->capturing) return;
    tracks->capturing = false;
    if (tracks->video_track < 0) {
        if (!add_track(record, kTrackVideo)) return;
        tracks->video_track = record->track_count - 1;
    }
    TrackInfo* track = &record->tracks[tracks->video_track];
    read_mpeg_video_sequence(tracks->sequence, tracks->sequence_size, track);
    set_track_codec(track, CodecKey{"msvid", tracks->mpeg2 ? make_fourcc('M', 'P', 'G', '2')
                                                            : make_fourcc('M', 'P', 'G', '1')});
}

// Runs a read of a packet's first bytes for its track, then puts the file
// back where it was, so that the walk meets the same start codes as without
// it (the bytes lie in the stream buffer the walk reads anyway).
template <typename Read>
static void read_then_return(FILE* file, Read read) {
    const int64_t at = position_of(file);
    if (at < 0) return;
    read();
    clearerr(file);
    seek_to(file, at);
}

// Packet start codes: 00 00 01 BC and above.
static const int kFirstPacketCode = 0x1BC;

// Called just after a packet start code: false when it lies inside the
// packet met before; else notes where this packet ends.
static bool at_packet_start(FILE* file, PsTracks* tracks) {
    const int64_t at = position_of(file);
    if (at < 0 || at < tracks->packet_end) return false;
    unsigned char length[2] = {0, 0};
    bool read = false;
    read_then_return(file, [&] { read = read_exact(file, length, 2); });
    if (read) tracks->packet_end = at + 2 + (length[0] << 8 | length[1]);
    return true;
}

// A track for a stream id or substream met for the first time.
static TrackInfo* add_stream_track(IdentResult* record, TrackKind kind, int id) {
    TrackInfo* track = add_track(record, kind);
    if (!track) return nullptr;
    track->has_id = 1;
    track->id = id;
    return track;
}

static void fill_audio_track(TrackInfo* track, const AudioFrame& frame) {
    track->sample_rate = frame.sample_rate;
    track->channels = frame.channels;
    track->channel_mask = frame.channel_mask;
    if (frame.bit_rate > 0) track->bit_rate_kbps = frame.bit_rate / 1000.0;
}

// An MPEG audio stream's first packet, its header already passed over:
// the frame header that starts its data.
static void read_audio_track(const unsigned char* a, size_t n, TrackInfo* track) {
    AudioFrame frame{};
    if (!parse_mpeg_audio_frame(a, n, &frame)) return;
    fill_audio_track(track, frame);
    set_track_codec(track, CodecKey{"msaud", mpeg_audio_format_tag(frame)});
}

// A packet of private stream 1, just after its start code: the substream
// id, and for a substream met for the first time its track, with the
// header of its first frame where it begins the data.
static void read_private_stream(FILE* file, IdentResult* record, PsTracks* tracks) {
    unsigned char sub;
    if (!skip_packet_header(file) || !read_exact(file, &sub, 1) || tracks->substream_seen[sub]) return;
    tracks->substream_seen[sub] = true;
    if (sub >= kSubpicture0 && sub <= kSubpictureLast) {
        add_stream_track(record, kTrackSubtitle, sub);
        return;
    }
    const bool ac3 = sub >= kAc3Sub0 && sub <= kAc3SubLast;
    const bool dts = sub >= kDtsSub0 && sub <= kDtsSubLast;
    const bool lpcm = sub >= kLpcmSub0 && sub <= kLpcmSubLast;
    if (!ac3 && !dts && !lpcm) return;
    TrackInfo* track = add_stream_track(record, kTrackAudio, sub);
    if (!track) return;
    if (lpcm) {
        // Word length (16, 20, 24 bits), sampling rate (48 or 96 kHz) and
        // channels less one in the fifth byte.
        unsigned char h[kLpcmHeader];
        if (!read_exact(file, h, sizeof h)) return;
        static const int32_t kLpcmBits[4] = {16, 20, 24, 0};
        static const int32_t kLpcmRates[4] = {48000, 96000, 44100, 32000};
        track->bits_per_sample = kLpcmBits[h[4] >> 6];
        track->sample_rate = kLpcmRates[(h[4] >> 4) & 0x03];
        track->channels = (h[4] & 0x07) + 1;
        track->channel_mask = track->channels <= 2 ? vorbis_channel_mask(track->channels) : 0;
        return;
    }
    set_track_codec(track, ac3 ? CodecKey{"qtaud", make_fourcc('a', 'c', '-', '3')}
                               : CodecKey{"qtaud", make_fourcc('d', 't', 's', 'c')});
    unsigned char h[kSubstreamHeader + kDtsHeaderBytes];
    const size_t want = kSubstreamHeader + (ac3 ? kAc3HeaderBytes : kDtsHeaderBytes);
    // A first access unit that does not start the data is left unread.
    if (!read_exact(file, h, want) || h[1] != 0 || h[2] != 1) return;
    AudioFrame frame{};
    if (ac3 ? parse_ac3_frame(h + kSubstreamHeader, kAc3HeaderBytes, &frame)
            : parse_dts_frame(h + kSubstreamHeader, kDtsHeaderBytes, &frame)) {
        fill_audio_track(track, frame);
        if (frame.kind == kFrameEac3) set_track_codec(track, CodecKey{"qtaud", make_fourcc('e', 'c', '-', '3')});
    }
}

// A sequence extension (identifier 0001) shows MPEG-2 video in a stream that
// was named MPEG-1: the "1" of both names becomes "2".
static void read_extension(unsigned char e, IdentResult* record, int* kind) {
    if ((e & 0xF0) == 0x10 && strncmp(record->format.name, "MPEG-1", 6) == 0) {
        record->format.name[5] = '2';
        record->format.short_name[5] = '2';
        *kind += kMpeg2Flag;
    }
}

// Pack header: the MPEG-1 layout (0010 ...) carries the 22-bit mux rate in
// bytes 5-7 between markers; the MPEG-2 layout in bytes 6-8.
static bool read_pack_header(FILE* file, int32_t* stream_rate) {
    unsigned char p[9];
    if (!read_exact(file, p, 8)) return false;
    int32_t mux_rate;
    if ((p[0] & 0xF1) == 0x21) {
        mux_rate = ((p[5] & 0x7F) << 15) | (p[6] << 7) | (p[7] >> 1);
    } else {
        if (!read_exact(file, p + 8, 1)) return false;
        mux_rate = (p[6] << 14) | (p[7] << 6) | (p[8] >> 2);
    }
    apply_rate(stream_rate, mux_rate * kMuxRateUnit);
    return true;
}

// System header: header length, then the 22-bit rate bound between markers.
static bool read_system_header(FILE* file, int32_t* stream_rate) {
    unsigned char s[6];
    if (!read_exact(file, s, sizeof s)) return false;
    int32_t rate_bound = ((s[2] & 0x7F) << 15) | (s[3] << 7) | (s[4] >> 1);
    apply_rate(stream_rate, rate_bound * kMuxRateUnit);
    return true;
}

// Audio frame header: 12-bit sync word, ID, layer bits, protection bit,
// bit-rate index, sampling-frequency index, padding and private bits, mode.
static void decode_audio_frame_header(const unsigned char* a, IdentResult* record) {
    if (a[0] != 0xFF || (a[1] & 0xF0) != 0xF0) return;
    const int id = (a[1] >> 3) & 0x01;
    const int layer = 4 - ((a[1] >> 1) & 0x03);
    const int bit_rate_index = a[2] >> 4;
    const int sample_rate_index = (a[2] >> 2) & 0x03;
    const int mode = a[3] >> 6;
    record->sample_rate = mpeg_audio_sample_rates[id][sample_rate_index];
    // Layer bits 00 are reserved: layer 4 has no bit rates.
    const int32_t kbits = layer <= 3 ? mpeg_audio_bit_rates[id][layer][bit_rate_index] : 0;
    record->audio_byte_rate = kbits * 1000 / 8;
    record->channels = mpeg_audio_channels[mode];
    snprintf(record->audio_codec.name, sizeof record->audio_codec.name,
             id ? "MPEG-1 Layer %d" : "MPEG-1, Low Bitrate Extension, Layer %d", layer);
}

static bool read_first_audio_packet(FILE* file, IdentResult* record, TrackInfo* track) {
    if (!skip_packet_header(file)) return false;
    unsigned char a[4];
    if (!read_exact(file, a, sizeof a)) return false;
    decode_audio_frame_header(a, record);
    if (track) read_audio_track(a, sizeof a, track);
    return true;
}

// The first packet of another MPEG audio stream gives its track what its
// first frame header says; a short or odd packet leaves the track as it is.
static void read_other_audio_packet(FILE* file, TrackInfo* track) {
    unsigned char a[kMpegAudioHeaderBytes];
    if (!skip_packet_header(file) || !read_exact(file, a, sizeof a)) return;
    read_audio_track(a, sizeof a, track);
}

// Classifies the file by its first five bytes; fills the names and returns
// the kind, or 0.
static int classify_first_bytes(const unsigned char* b, const char** name,
                                const char** short_name) {
    if (b[0] != 0x00 || b[1] != 0x00 || b[2] != 0x01) return kMpegNone;
    for (const FirstBytesRule& rule : kFirstBytesRules) {
        if (b[3] == rule.code && (b[4] & rule.mask) == rule.value) {
            *name = rule.name;
            *short_name = rule.short_name;
            return rule.kind;
        }
    }
    return kMpegNone;
}

int identify_mpeg(FILE* file, IdentResult* record, int32_t embedded_limit, int32_t end_budget) {
    clear_ident_result(record);
    rewind(file);
    unsigned char first[5];
    if (!read_exact(file, first, sizeof first)) return kMpegNone;
    rewind(file);

    const char* name = nullptr;
    const char* short_name = nullptr;
    int kind = classify_first_bytes(first, &name, &short_name);
    if (kind == kMpegNone && embedded_limit != 0 && find_embedded_pack(file, embedded_limit)) {
        name = "MPEG-1 Embedded System Stream";
        short_name = "MPEG-1";
        kind = kMpegEmbeddedSystem;
    }
    if (kind == kMpegNone) return kMpegNone;

    copy_text(record->format.name, name, 64);
    copy_text(record->format.short_name, short_name, 16);
    copy_text(record->format.author, "Moving Picture Experts Group", 64);
    copy_text(record->format.web_site, "https://www.mpeg.org", 255);

    const int64_t start = position_of(file);
    if (start < 0) return kind;
    const int64_t window_limit = start + kMpegWindow;
    plan_window(file, start, window_limit);
    int32_t stream_rate = kRateNone;
    PsTracks tracks{};
    tracks.video_track = -1;

    // Each start code found moves the walk forward; it ends at the end of the
    // file or at the window limit. Each stream id met for the first time
    // adds its track.
    for (int code; (code = next_start_code(file, window_limit)) != 0;) {
        bool complete = true;
        const int stream_id = code & 0xFF;
        if (code == kPictureStart || code == kGroupStart) finish_sequence(record, &tracks);
        // A packet start code inside the data of the packet before it is a
        // chance pattern in the media: it names no stream.
        const bool in_packet = code >= kFirstPacketCode && !at_packet_start(file, &tracks);
        if (in_packet && code != kAudioStream0) continue;
        if (code >= kVideoStream0 && code <= kVideoStreamLast && !tracks.stream_seen[stream_id]) {
            tracks.stream_seen[stream_id] = true;
            if (add_stream_track(record, kTrackVideo, code) && tracks.video_track < 0)
                tracks.video_track = record->track_count - 1;
            continue;
        }
        if (code > kAudioStream0 && code <= kAudioStreamLast && !tracks.stream_seen[stream_id]) {
            tracks.stream_seen[stream_id] = true;
            TrackInfo* track = add_stream_track(record, kTrackAudio, code);
            if (track) {
                set_track_codec(track, CodecKey{"msaud", 0x0050});
                read_then_return(file, [&] { read_other_audio_packet(file, track); });
            }
            continue;
        }
        if (code == kPrivateStream1) {
            read_then_return(file, [&] { read_private_stream(file, record, &tracks); });
            continue;
        }
        if (code == kSequenceHeader) {
            if (record->has_video) continue;
            record->has_video = 1;
            complete = read_sequence_header(file, record, &tracks);
        } else if (code == kExtension) {
            if ((kind & kMpeg2Flag) && !tracks.capturing) continue;
            unsigned char e;
            if (!read_exact(file, &e, 1)) {
                complete = (kind & kMpeg2Flag) != 0;
            } else {
                if (!(kind & kMpeg2Flag)) read_extension(e, record, &kind);
                if (tracks.capturing) capture_extension(file, e, &tracks);
            }
        } else if (code == kPackHeader) {
            complete = read_pack_header(file, &stream_rate);
        } else if (code == kSystemHeader) {
            complete = read_system_header(file, &stream_rate);
        } else if (code == kAudioStream0) {
            TrackInfo* track = nullptr;
            if (!in_packet && !tracks.stream_seen[stream_id]) {
                tracks.stream_seen[stream_id] = true;
                track = add_stream_track(record, kTrackAudio, code);
                if (track) set_track_codec(track, CodecKey{"msaud", 0x0050});
            }
            // The record takes the first packet met, the track the first
            // real one (a chance pattern in the media may come first).
            if (record->has_audio) {
                if (track) read_then_return(file, [&] { read_other_audio_packet(file, track); });
                continue;
            }
            record->has_audio = 1;
            complete = read_first_audio_packet(file, record, track);
        }
        if (!complete) {
            finish_sequence(record, &tracks);
            return kind;
        }
    }
    finish_sequence(record, &tracks);

    const int64_t length = file_length(file);
    if (stream_rate > 0 && length >= 0) {
        record->duration = double(length - start) / double(stream_rate);
        record->data_rate = stream_rate;
    }
    if (end_budget != 0) {
        double from_end = duration_from_end(file, record->frame_rate, end_budget);
        if (from_end > record->duration) record->duration = from_end;
    }
    return kind;
}
