#include "mpeg/audio_file.h"

#include <cstdlib>
#include <cstring>

#include "model/byte_order.h"
#include "model/record_fill.h"
#include "model/stream_io.h"
#include "model/tracks.h"
#include "mpeg/audio_frames.h"
#include "mpeg/id3.h"
#include "platform/platform.h"

// Bytes read after the ID3v2 tags: the first frames, and in a tagged file
// the stretch searched for the first frame.
static const size_t kWindow = 65536;

// What each kind of stream is reported as, and the codec identifier a
// person knows it by, with the database section that describes it.
struct StreamKind {
    AudioFrameKind kind;
    int layer;  // MPEG audio only
    FormatNames format;
    const char* section;
    uint32_t codec;
};

static const char* const kMpeg = "Moving Picture Experts Group";
static const char* const kMpegSite = "https://www.mpeg.org";
static const char* const kDolby = "Dolby Laboratories";
static const char* const kDolbySite = "https://www.dolby.com";

static const StreamKind kStreamKinds[] = {
    {kFrameMpegAudio, 1, {"MPEG Audio Layer I (MP1)", "MP1", kMpeg, kMpegSite}, "msaud", 0x0050},
    {kFrameMpegAudio, 2, {"MPEG Audio Layer II (MP2)", "MP2", kMpeg, kMpegSite}, "msaud", 0x0050},
    {kFrameMpegAudio, 3, {"MPEG Audio Layer III (MP3)", "MP3", kMpeg, kMpegSite}, "msaud", 0x0055},
    {kFrameAdts, 0, {"Advanced Audio Coding, ADTS (AAC)", "AAC", kMpeg, kMpegSite}, "msaud", 0x00FF},
    {kFrameAc3, 0, {"Dolby Digital (AC-3)", "AC-3", kDolby, kDolbySite}, "msaud", 0x2000},
    {kFrameEac3,
     0,
     {"Dolby Digital Plus (E-AC-3)", "E-AC-3", kDolby, kDolbySite},
     "qtaud",
     make_fourcc('e', 'c', '-', '3')},
};

// An ID3v2 tag in front of audio whose frames were not found.
static const FormatNames kTagged = {"MPEG Audio File (ID3 tagged)", "MPA", kMpeg, kMpegSite};

// The format and codec of the stream the frame begins; gives the codec key.
static CodecKey write_stream_kind(const AudioFrame& frame, IdentResult* record) {
    CodecKey key = {nullptr, 0};
    for (const StreamKind& kind : kStreamKinds) {
        if (kind.kind != frame.kind || (kind.kind == kFrameMpegAudio && kind.layer != frame.layer)) continue;
        set_format(record, kind.format);
        key = {kind.section, kind.codec};
        set_audio_codec(record, key);
    }
    return key;
}

static bool parse_any_frame(const unsigned char* p, size_t size, AudioFrame* frame) {
    return parse_mpeg_audio_frame(p, size, frame) || parse_adts_frame(p, size, frame) ||
           parse_ac3_frame(p, size, frame);
}

// Two headers belong to one stream when they agree on what cannot change
// between frames. AC-3 and E-AC-3 frames may share a stream.
static bool same_stream(const AudioFrame& a, const AudioFrame& b) {
    const bool a_ac3 = a.kind == kFrameAc3 || a.kind == kFrameEac3;
    const bool b_ac3 = b.kind == kFrameAc3 || b.kind == kFrameEac3;
    if (a.kind != b.kind && !(a_ac3 && b_ac3)) return false;
    return a.sample_rate == b.sample_rate && a.layer == b.layer && a.version == b.version &&
           a.profile == b.profile;
}

// A frame header at offset counts only when the next frame's header follows
// at its length: one sync word alone is too easily met by chance.
static bool confirmed_frame(const unsigned char* buf, size_t size, size_t offset, AudioFrame* frame,
                            AudioFrame* second) {
    if (!parse_any_frame(buf + offset, size - offset, frame) || frame->frame_length == 0) return false;
    if (frame->frame_length > size - offset) return false;
    const size_t next = offset + frame->frame_length;
    return parse_any_frame(buf + next, size - next, second) && same_stream(*frame, *second);
}

// Xing/Info (layer III, behind the side information) and VBRI (32 bytes
// after the header) carry the stream's frame count and byte count.
struct VbrHeader {
    bool found;
    bool constant;    // "Info": written by an encoder for a constant bit rate
    uint32_t frames;  // 0 when not given
    uint32_t bytes;   // 0 when not given
};

static VbrHeader read_vbr_header(const unsigned char* frame_bytes, size_t size, const AudioFrame& frame) {
    VbrHeader vbr{};
    if (frame.layer != 3) return vbr;
    const bool mono = frame.channel_mode == 3;
    const size_t side_info = frame.version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    size_t at = kMpegAudioHeaderBytes + side_info;
    if (size >= at + 8 &&
        (memcmp(frame_bytes + at, "Xing", 4) == 0 || memcmp(frame_bytes + at, "Info", 4) == 0)) {
        vbr.found = true;
        vbr.constant = frame_bytes[at] == 'I';
        const uint32_t flags = read_u32be(frame_bytes + at + 4);
        at += 8;
        if ((flags & 1) && size >= at + 4) {
            vbr.frames = read_u32be(frame_bytes + at);
            at += 4;
        }
        if ((flags & 2) && size >= at + 4) vbr.bytes = read_u32be(frame_bytes + at);
        return vbr;
    }
    // VBRI: id, version, delay, quality, then the byte and frame counts.
    at = kMpegAudioHeaderBytes + 32;
    if (size >= at + 18 && memcmp(frame_bytes + at, "VBRI", 4) == 0) {
        vbr.found = true;
        vbr.bytes = read_u32be(frame_bytes + at + 10);
        vbr.frames = read_u32be(frame_bytes + at + 14);
    }
    return vbr;
}

// A constant bit rate from the header: the play time is the audio size over it.
static void take_constant_rate(const AudioFrame& frame, int64_t audio_size, IdentResult* record) {
    record->audio_byte_rate = frame.bit_rate / 8;
    if (record->audio_byte_rate > 0) record->duration = double(audio_size) / record->audio_byte_rate;
}

// The frames of one stream in the window, from the one at offset on.
struct FrameRun {
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t samples = 0;
    bool rate_varies = false;
};

static FrameRun walk_frames(const unsigned char* buf, size_t size, size_t offset, const AudioFrame& first) {
    FrameRun run;
    AudioFrame frame;
    // Each step moves forward by a frame length, which is more than a header.
    while (offset < size && parse_any_frame(buf + offset, size - offset, &frame) &&
           same_stream(first, frame) && frame.frame_length != 0 && frame.frame_length <= size - offset) {
        ++run.frames;
        run.bytes += frame.frame_length;
        run.samples += frame.samples;
        if (frame.bit_rate != first.bit_rate) run.rate_varies = true;
        offset += frame.frame_length;
    }
    return run;
}

// Without a rate in the headers, or with one that varies, the rate is the
// average frame length of the frames in the window over their play time.
static void take_average(const FrameRun& run, const AudioFrame& first, int64_t audio_size,
                         IdentResult* record) {
    if (run.bytes == 0 || run.samples == 0) return;
    const double seconds_per_byte = double(run.samples) / double(run.bytes) / first.sample_rate;
    record->duration = double(audio_size) * seconds_per_byte;
    record->audio_byte_rate = truncate_to_int32(1.0 / seconds_per_byte);
}

// A Xing/Info or VBRI frame gives the frame count. Such a frame is coded at
// whatever bit rate holds its table: a constant rate is the next frame's.
// Without one, a constant rate gives the play time from the audio size.
static void take_mpeg_audio(const unsigned char* buf, size_t size, size_t offset, const AudioFrame& frame,
                            const AudioFrame& second, int64_t audio_size, IdentResult* record) {
    const VbrHeader vbr = read_vbr_header(buf + offset, size - offset, frame);
    if (vbr.found && vbr.frames != 0) {
        record->duration = double(vbr.frames) * frame.samples / frame.sample_rate;
        if (vbr.constant) {
            record->audio_byte_rate = second.bit_rate / 8;
        } else {
            // The average rate of a variable stream: its bytes over its time.
            double bytes = vbr.bytes != 0 ? double(vbr.bytes) : double(audio_size);
            record->audio_byte_rate = truncate_to_int32(bytes / record->duration);
        }
        return;
    }
    const FrameRun run = walk_frames(buf, size, offset, frame);
    if (run.rate_varies)
        take_average(run, frame, audio_size, record);
    else
        take_constant_rate(frame, audio_size, record);
}

bool identify_audio_file(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    const int64_t audio_start = read_id3v2_tags(file, record);
    const bool tagged = audio_start > 0;
    unsigned char* buf = static_cast<unsigned char*>(malloc(kWindow));
    if (!buf) return false;
    size_t size = 0;
    if (seek_to(file, audio_start)) size = fread(buf, 1, kWindow, file);

    // Untagged, the frame must begin the file; behind a tag, writers may
    // leave padding or other bytes before it.
    AudioFrame frame{}, second{};
    size_t offset = 0;
    bool found = false;
    for (; offset < size && (offset == 0 || tagged); ++offset)
        if ((found = confirmed_frame(buf, size, offset, &frame, &second))) break;
    if (!found && !tagged) {
        free(buf);
        return false;
    }
    if (!found) {
        set_format(record, kTagged);
        free(buf);
        return true;
    }

    const int64_t length = file_length(file);
    const int64_t audio_end = length - read_id3v1_tag(file, length, record);
    const int64_t first_frame = audio_start + int64_t(offset);
    const int64_t audio_size = audio_end > first_frame ? audio_end - first_frame : 0;
    record->has_audio = 1;
    record->sample_rate = frame.sample_rate;
    record->channels = frame.channels;
    const CodecKey key = write_stream_kind(frame, record);
    if (frame.kind == kFrameMpegAudio)
        take_mpeg_audio(buf, size, offset, frame, second, audio_size, record);
    else if (frame.kind == kFrameAdts)
        take_average(walk_frames(buf, size, offset, frame), frame, audio_size, record);
    else
        take_constant_rate(frame, audio_size, record);
    free(buf);
    set_data_rate(record, length);
    if (TrackInfo* track = add_track(record, kTrackAudio)) {
        set_track_codec(track, key);
        track->sample_rate = frame.sample_rate;
        track->channels = frame.channels;
        track->channel_mask = frame.channel_mask;
        if (frame.kind == kFrameAdts) track->profile = frame.profile;
        track->duration = record->duration;
        track->bit_rate_kbps = record->audio_byte_rate * 8.0 / 1000;
    }
    return true;
}
