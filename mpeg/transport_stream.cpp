#include "mpeg/transport_stream.h"

#include <cstring>

#include "codecs/codec_config.h"
#include "model/byte_order.h"
#include "model/codec_db.h"
#include "model/stream_io.h"
#include "model/tracks.h"
#include "mpeg/audio_frames.h"
#include "mpeg/video_headers.h"
#include "platform/platform.h"

// A transport packet is 188 bytes: the sync byte 0x47, the packet
// identifier (PID) with its flags, an optional adaptation field (which may
// carry the program clock reference), then payload.
static const int kTsPacketSize = 188;
static const unsigned char kSyncByte = 0x47;

struct PacketLayout {
    int size;         // bytes from one packet to the next
    int sync_offset;  // where the 188-byte packet begins inside it
    const char* name;
    const char* short_name;
};

// Tried in order. M2TS puts a 4-byte arrival time code in front of each
// packet; broadcast equipment may follow each packet with 16 bytes of
// Reed-Solomon parity.
static const PacketLayout kLayouts[] = {
    {188, 0, "MPEG-2 Transport Stream", "MPEG-TS"},
    {192, 4, "MPEG-2 Transport Stream (M2TS)", "M2TS"},
    {204, 0, "MPEG-2 Transport Stream (204-byte packets)", "MPEG-TS"},
};
static const int kMaxPacketSize = 204;

// The sync byte must stand at the packet period in this many packets from
// the start, or in every whole packet of a shorter file, and at least two.
static const int kSyncPackets = 5;
static const int kMinSyncPackets = 2;

// Bytes examined at the start of the file for the tables, the stream
// headers and the first clock reference, and at its end for the last one.
static const int64_t kStartWindow = 262144;
static const int64_t kEndWindow = 262144;
// The end is read back in blocks of this many packets (about 24 KB): the
// stream buffer reads a little past each block, so fewer blocks waste less.
static const int kEndBlockPackets = 128;

// Program tables are sections of at most 1024 bytes.
static const size_t kMaxSection = 1024;
// Bytes of a stream's first packet kept to find its header in.
static const size_t kProbeBytes = 8192;
// Registration descriptors and descriptor tags remembered for one stream.
static const int kMaxDescriptors = 16;

static const uint16_t kPatPid = 0x0000;
static const uint16_t kNoPcrPid = 0x1FFF;
static const unsigned char kPatTableId = 0x00;
static const unsigned char kPmtTableId = 0x02;
static const unsigned char kRegistrationTag = 0x05;
static const unsigned char kLanguageTag = 0x0A;
static const unsigned char kTeletextTag = 0x56;
static const unsigned char kSubtitlingTag = 0x59;
static const unsigned char kDolbyVisionTag = 0xB0;

// Presentation time stamps count a 90 kHz clock in 33 bits; the program
// clock reference extends that clock by 300 steps of 27 MHz.
static const uint64_t kPtsWrap = uint64_t(1) << 33;
static const uint64_t kPcrWrap = kPtsWrap * 300;
static const double kPtsHz = 90000.0;
static const double kPcrHz = 27000000.0;

// Stream types of the program map table and what they name, sorted by
// stream type; rows that need a registration or a descriptor come before
// the plain row of the same type, and the first row that holds decides.
static const uint32_t kHdmv = fourcc("HDMV");
static const TsCodec kTsCodecs[] = {
    {0x01, 0, 0, kTsVideo, "msvid", fourcc("MPG1"), kPayloadMpegVideo},
    {0x02, 0, 0, kTsVideo, "msvid", fourcc("MPG2"), kPayloadMpegVideo},
    {0x03, 0, 0, kTsAudio, "msaud", 0x0050, kPayloadMpegAudio},
    {0x04, 0, 0, kTsAudio, "msaud", 0x0050, kPayloadMpegAudio},
    {0x06, 0, 0x6A, kTsAudio, "qtaud", fourcc("ac-3"), kPayloadAc3},
    {0x06, 0, 0x7A, kTsAudio, "qtaud", fourcc("ec-3"), kPayloadAc3},
    {0x06, 0, 0x7B, kTsAudio, "qtaud", fourcc("dtsc"), kPayloadDts},
    {0x06, fourcc("AC-3"), 0, kTsAudio, "qtaud", fourcc("ac-3"), kPayloadAc3},
    {0x06, fourcc("EAC3"), 0, kTsAudio, "qtaud", fourcc("ec-3"), kPayloadAc3},
    {0x06, fourcc("AC-4"), 0, kTsAudio, "qtaud", fourcc("ac-4"), kPayloadUnread},
    {0x06, fourcc("DTS1"), 0, kTsAudio, "qtaud", fourcc("dtsc"), kPayloadDts},
    {0x06, fourcc("DTS2"), 0, kTsAudio, "qtaud", fourcc("dtsc"), kPayloadDts},
    {0x06, fourcc("DTS3"), 0, kTsAudio, "qtaud", fourcc("dtsc"), kPayloadDts},
    {0x06, fourcc("Opus"), 0, kTsAudio, "qtaud", fourcc("Opus"), kPayloadUnread},
    {0x06, fourcc("BSSD"), 0, kTsAudio, "msaud", 0x0001, kPayloadUnread},
    {0x06, fourcc("HEVC"), 0, kTsVideo, "qtvid", fourcc("hvc1"), kPayloadHevc},
    {0x06, fourcc("VVC "), 0, kTsVideo, "qtvid", fourcc("vvc1"), kPayloadUnread},
    {0x06, fourcc("VC-1"), 0, kTsVideo, "msvid", fourcc("WVC1"), kPayloadUnread},
    {0x06, fourcc("drac"), 0, kTsVideo, "qtvid", fourcc("drac"), kPayloadUnread},
    {0x0F, 0, 0, kTsAudio, "qtaud", fourcc("mp4a"), kPayloadAdts},
    {0x10, 0, 0, kTsVideo, "qtvid", fourcc("mp4v"), kPayloadUnread},
    {0x11, 0, 0, kTsAudio, "msaud", 0x1602, kPayloadLoas},
    {0x1B, 0, 0, kTsVideo, "qtvid", fourcc("avc1"), kPayloadH264},
    {0x1C, 0, 0, kTsAudio, "qtaud", fourcc("mp4a"), kPayloadUnread},
    {0x21, 0, 0, kTsVideo, "qtvid", fourcc("mjp2"), kPayloadUnread},
    {0x24, 0, 0, kTsVideo, "qtvid", fourcc("hvc1"), kPayloadHevc},
    {0x25, 0, 0, kTsVideo, "qtvid", fourcc("hvc1"), kPayloadUnread},
    {0x2D, 0, 0, kTsAudio, "qtaud", fourcc("mhm1"), kPayloadUnread},
    {0x2E, 0, 0, kTsAudio, "qtaud", fourcc("mhm2"), kPayloadUnread},
    {0x32, 0, 0, kTsVideo, "qtvid", fourcc("jxsm"), kPayloadUnread},
    {0x33, 0, 0, kTsVideo, "qtvid", fourcc("vvc1"), kPayloadUnread},
    {0x34, 0, 0, kTsVideo, "qtvid", fourcc("vvc1"), kPayloadUnread},
    {0x35, 0, 0, kTsVideo, "qtvid", fourcc("evc1"), kPayloadUnread},
    {0x36, 0, 0, kTsVideo, "qtvid", fourcc("lvc1"), kPayloadUnread},
    {0x42, 0, 0, kTsVideo, "msvid", fourcc("CAVS"), kPayloadUnread},
    {0x80, kHdmv, 0, kTsAudio, nullptr, 0, kPayloadUnread},  // Blu-ray LPCM
    {0x80, 0, 0, kTsVideo, "msvid", fourcc("MPG2"), kPayloadMpegVideo},
    {0x81, 0, 0, kTsAudio, "qtaud", fourcc("ac-3"), kPayloadAc3},
    {0x82, kHdmv, 0, kTsAudio, "qtaud", fourcc("dtsc"), kPayloadDts},
    // Written for DTS without a registration by common muxers too; cable
    // systems use the type for subtitles, which show no DTS frame.
    {0x82, 0, 0, kTsAudio, "qtaud", fourcc("dtsc"), kPayloadDts},
    {0x83, kHdmv, 0, kTsAudio, "qtaud", fourcc("mlpa"), kPayloadUnread},
    {0x84, kHdmv, 0, kTsAudio, "qtaud", fourcc("ec-3"), kPayloadAc3},
    {0x85, kHdmv, 0, kTsAudio, "qtaud", fourcc("dtsh"), kPayloadDts},
    {0x86, kHdmv, 0, kTsAudio, "qtaud", fourcc("dtsl"), kPayloadDts},
    {0x87, 0, 0, kTsAudio, "qtaud", fourcc("ec-3"), kPayloadAc3},
    {0x88, 0, 0, kTsVideo, "msvid", fourcc("WVC1"), kPayloadUnread},
    {0x8A, 0, 0, kTsAudio, "qtaud", fourcc("dtsc"), kPayloadDts},
    {0xA1, kHdmv, 0, kTsAudio, "qtaud", fourcc("ec-3"), kPayloadAc3},
    {0xA2, kHdmv, 0, kTsAudio, "qtaud", fourcc("dtse"), kPayloadUnread},
    {0xC1, 0, 0, kTsAudio, "qtaud", fourcc("ac-3"), kPayloadUnread},  // encrypted samples
    {0xC2, 0, 0, kTsAudio, "qtaud", fourcc("ec-3"), kPayloadUnread},
    {0xCF, 0, 0, kTsAudio, "qtaud", fourcc("mp4a"), kPayloadUnread},
    {0xD0, fourcc("AVSV"), 0, kTsVideo, "msvid", fourcc("CAVS"), kPayloadUnread},
    {0xD1, 0, 0, kTsVideo, "qtvid", fourcc("drac"), kPayloadUnread},
    {0xD2, 0, 0, kTsVideo, "qtvid", fourcc("avst"), kPayloadUnread},
    {0xD4, 0, 0, kTsVideo, "qtvid", fourcc("avs3"), kPayloadUnread},
    {0xDB, 0, 0, kTsVideo, "qtvid", fourcc("avc1"), kPayloadUnread},
    {0xEA, 0, 0, kTsVideo, "msvid", fourcc("WVC1"), kPayloadUnread},
};

const TsCodec* find_ts_codec(uint8_t stream_type, const uint32_t* registrations,
                             int registration_count, const uint8_t* tags, int tag_count) {
    for (const TsCodec& row : kTsCodecs) {
        if (row.stream_type != stream_type) continue;
        bool holds = true;
        if (row.registration != 0) {
            holds = false;
            for (int i = 0; i < registration_count; ++i) holds = holds || registrations[i] == row.registration;
        }
        if (holds && row.descriptor_tag != 0) {
            holds = false;
            for (int i = 0; i < tag_count; ++i) holds = holds || tags[i] == row.descriptor_tag;
        }
        if (holds) return &row;
    }
    return nullptr;
}

// What one packet holds, seen from its header.
struct Packet {
    uint16_t pid;
    bool unit_start;  // a section or PES packet begins in this payload
    bool has_pcr;
    uint64_t pcr;     // 27 MHz units
    const unsigned char* payload;
    size_t payload_size;
};

static bool parse_packet(const unsigned char* p, Packet* packet) {
    // A packet flagged as damaged by the transmission is passed over.
    if (p[0] != kSyncByte || (p[1] & 0x80)) return false;
    Packet v{};
    v.pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
    v.unit_start = (p[1] & 0x40) != 0;
    const int control = (p[3] >> 4) & 0x03;  // 1 payload, 2 adaptation field, 3 both
    size_t offset = 4;
    if (control & 0x02) {
        const size_t length = p[4];
        if (length > size_t(kTsPacketSize) - 5) return false;
        if (length >= 7 && (p[5] & 0x10)) {
            const uint64_t base = uint64_t(read_u32be(p + 6)) << 1 | p[10] >> 7;
            v.has_pcr = true;
            v.pcr = base * 300 + (uint64_t(p[10] & 0x01) << 8 | p[11]);
        }
        offset = 5 + length;
    }
    v.payload = p + offset;
    v.payload_size = control & 0x01 ? kTsPacketSize - offset : 0;
    *packet = v;
    return true;
}

// A program table section gathered from the payloads of its packets.
struct Section {
    unsigned char data[kMaxSection];
    size_t size;
    bool open;
};

// Adds bytes to an open section; true once it is complete, its length then
// in size.
static bool add_section_bytes(Section* s, const unsigned char* p, size_t n) {
    if (!s->open) return false;
    const size_t room = kMaxSection - s->size;
    const size_t take = n < room ? n : room;
    memcpy(s->data + s->size, p, take);
    s->size += take;
    if (s->size < 3) return false;
    const size_t total = 3 + (size_t(s->data[1] & 0x0F) << 8 | s->data[2]);
    if (total > kMaxSection) {
        s->open = false;  // longer than any table may be
        return false;
    }
    if (s->size < total) return false;
    s->size = total;
    s->open = false;
    return true;
}

// Feeds one packet's payload to a section; true when a section is complete.
// A payload that starts a section gives, in its first byte, how many bytes
// of the previous section come before the new one.
static bool feed_section(Section* s, const Packet& packet) {
    const unsigned char* p = packet.payload;
    size_t n = packet.payload_size;
    if (!packet.unit_start) return add_section_bytes(s, p, n);
    if (n < 1 || size_t(p[0]) + 1 > n) return false;
    const size_t pointer = p[0];
    if (add_section_bytes(s, p + 1, pointer)) return true;
    s->size = 0;
    s->open = true;
    return add_section_bytes(s, p + 1 + pointer, n - 1 - pointer);
}

// The first stream of a kind in the program, and what was learned of it.
struct StreamProbe {
    int pid;  // -1: none
    const TsCodec* codec;
    bool done;        // its header was read, or nothing is to be read
    bool collecting;  // its current PES packet is being gathered
    bool has_pts;
    uint64_t first_pts;
    int track;        // index of its track in the record; -1 none
    size_t size;
    unsigned char data[kProbeBytes];
};

// The other audio streams of the program: their tracks take what the frame
// header at the start of their first PES packet says, when that packet
// passes before the scan of the start is over.
static const int kMaxOtherAudio = 16;
struct OtherAudio {
    int pid;
    int track;
    TsPayload payload;
    bool done;
};

// The other programs of the PAT: their streams are tracks too, when their
// map passes before the scan of the start is over.
static const int kMaxOtherPrograms = 16;
struct OtherProgram {
    int program;
    int pmt_pid;
    bool read;
    Section pmt;
};

struct Scan {
    const PacketLayout* layout;
    OtherProgram other_programs[kMaxOtherPrograms];
    int other_program_count;
    bool pat_read;
    OtherAudio other_audio[kMaxOtherAudio];
    int other_audio_count;
    Section pat;
    Section pmt;
    int program;  // -1 until the PAT names one
    int pmt_pid;
    bool pmt_read;
    int pcr_pid;
    bool has_first_pcr;
    uint64_t first_pcr;
    StreamProbe video;
    StreamProbe audio;
    AudioFrame frame;  // the audio stream's first frame header
};

// Section header: table id, section length, table id extension (program
// number), version, section numbers; entries follow and a CRC ends it.
static const size_t kSectionHeader = 8;
static const size_t kSectionCrc = 4;

static void read_pat(Scan* scan) {
    const Section& s = scan->pat;
    if (s.data[0] != kPatTableId || s.size < kSectionHeader + kSectionCrc) return;
    bool first = true;
    for (size_t i = kSectionHeader; i + 4 <= s.size - kSectionCrc; i += 4) {
        const int program = read_u16be(s.data + i);
        if (program == 0) continue;  // the network information table
        const int pmt_pid = read_u16be(s.data + i + 2) & 0x1FFF;
        if (first) {
            scan->program = program;
            scan->pmt_pid = pmt_pid;
            first = false;
            if (scan->pat_read) return;
            scan->pat_read = true;
        } else if (scan->other_program_count < kMaxOtherPrograms && pmt_pid != scan->pmt_pid) {
            OtherProgram& other = scan->other_programs[scan->other_program_count++];
            other.program = program;
            other.pmt_pid = pmt_pid;
        }
    }
}

// Descriptors: tag, length, contents. Registration FourCCs and tags are
// collected into the lists, up to their size.
static void read_descriptors(const unsigned char* p, size_t n, uint32_t* registrations,
                             int* registration_count, uint8_t* tags, int* tag_count) {
    // Each step moves on by at least the two header bytes.
    for (size_t i = 0; i + 2 <= n;) {
        const unsigned char tag = p[i];
        const size_t length = p[i + 1];
        if (i + 2 + length > n) return;
        if (*tag_count < kMaxDescriptors) tags[(*tag_count)++] = tag;
        if (tag == kRegistrationTag && length >= 4 && *registration_count < 2 * kMaxDescriptors)
            registrations[(*registration_count)++] = read_u32le(p + i + 2);
        i += 2 + length;
    }
}

static void choose_stream(StreamProbe* probe, int pid, const TsCodec* codec, int track) {
    probe->pid = pid;
    probe->codec = codec;
    probe->done = codec->payload == kPayloadUnread;
    probe->track = track;
}

// A language code as a descriptor stores it: three ISO 639-2 letters.
static void set_language(TrackInfo* track, const unsigned char* code) {
    if (track->language[0]) return;
    for (int i = 0; i < 3; ++i)
        if (code[i] < 'a' || code[i] > 'z') return;
    memcpy(track->language, code, 3);
    track->language[3] = 0;
}

// The track of one elementary stream of a program map: kind and codec from
// the stream type, language, subtitles and Dolby Vision from its
// descriptors. The index of the track, or -1 when the record holds no more.
static int add_stream_track(IdentResult* record, int pid, const TsCodec* codec, const unsigned char* p,
                            size_t n) {
    bool subtitles = false;
    for (size_t i = 0; i + 2 <= n; i += 2 + size_t(p[i + 1])) {
        if (i + 2 + p[i + 1] > n) break;
        subtitles = subtitles || p[i] == kSubtitlingTag || p[i] == kTeletextTag;
    }
    TrackKind kind = kTrackData;
    if (codec) kind = codec->kind == kTsVideo ? kTrackVideo : kTrackAudio;
    if (!codec && subtitles) kind = kTrackSubtitle;
    TrackInfo* track = add_track(record, kind);
    if (!track) return -1;
    track->has_id = 1;
    track->id = pid;
    if (codec) set_track_codec(track, CodecKey{codec->section, codec->code});
    // Descriptors: ISO 639 language (code, audio type), DVB subtitling
    // (code, type, page ids) and teletext (code, type and page) entries,
    // each giving a language; the first one found is kept.
    for (size_t i = 0; i + 2 <= n; i += 2 + size_t(p[i + 1])) {
        const unsigned char tag = p[i];
        const size_t length = p[i + 1];
        const unsigned char* d = p + i + 2;
        if (i + 2 + length > n) break;
        if ((tag == kLanguageTag || tag == kSubtitlingTag || tag == kTeletextTag) && length >= 3)
            set_language(track, d);
        if (tag == kDolbyVisionTag && length >= 4) {
            // Version, profile, level and the layer flags as in the
            // decoder configuration record; without a base layer a
            // dependency PID stands before the compatibility id.
            const bool base_layer = d[3] & 0x01;
            const size_t compat_at = base_layer ? 4 : 6;
            unsigned char config[5] = {d[0], d[1], d[2], d[3], 0};
            if (length > compat_at) config[4] = d[compat_at];
            read_dolby_vision_config(config, sizeof config, track);
        }
    }
    return record->track_count - 1;
}

// An audio stream besides the first, whose track its first packet may fill.
static void note_other_audio(Scan* scan, int pid, const TsCodec* codec, int track) {
    if (codec->payload == kPayloadUnread || track < 0 || scan->other_audio_count >= kMaxOtherAudio) return;
    scan->other_audio[scan->other_audio_count++] = OtherAudio{pid, track, codec->payload, false};
}

// A program map: a track for each of its streams (once for a PID that an
// earlier map listed). The map of the program the record describes also
// gives the clock PID and chooses the first video and audio streams.
static bool read_program_map(Scan* scan, const Section& s, int program, bool described, IdentResult* record) {
    const size_t kProgramInfo = 12;
    if (s.data[0] != kPmtTableId || s.size < kProgramInfo + kSectionCrc) return false;
    if (read_u16be(s.data + 3) != program) return false;
    const size_t end = s.size - kSectionCrc;
    if (described) scan->pcr_pid = read_u16be(s.data + 8) & 0x1FFF;
    const size_t program_info = read_u16be(s.data + 10) & 0x0FFF;
    if (kProgramInfo + program_info > end) return false;
    uint32_t program_registrations[2 * kMaxDescriptors];
    int program_registration_count = 0;
    uint8_t unused_tags[kMaxDescriptors];
    int unused_tag_count = 0;
    read_descriptors(s.data + kProgramInfo, program_info, program_registrations,
                     &program_registration_count, unused_tags, &unused_tag_count);
    if (described) scan->pmt_read = true;

    // Each stream entry: type, PID, descriptor length, descriptors.
    for (size_t i = kProgramInfo + program_info; i + 5 <= end;) {
        const uint8_t stream_type = s.data[i];
        const int pid = read_u16be(s.data + i + 1) & 0x1FFF;
        const size_t info = read_u16be(s.data + i + 3) & 0x0FFF;
        if (i + 5 + info > end) return true;
        uint32_t registrations[2 * kMaxDescriptors];
        int registration_count = program_registration_count;
        memcpy(registrations, program_registrations, sizeof(uint32_t) * size_t(registration_count));
        uint8_t tags[kMaxDescriptors];
        int tag_count = 0;
        read_descriptors(s.data + i + 5, info, registrations, &registration_count, tags, &tag_count);
        const TsCodec* codec =
            find_ts_codec(stream_type, registrations, registration_count, tags, tag_count);
        i += 5 + info;
        const TrackInfo* listed = find_track(record, pid);
        if (listed && !described) continue;
        const int track =
            listed ? int(listed - record->tracks) : add_stream_track(record, pid, codec, s.data + i - info, info);
        if (track >= 0 && !listed) {
            // The stream's own registration (after the program's) names it, else its type.
            TrackInfo& t = record->tracks[track];
            t.has_stream_tag = 1;
            t.stream_tag = registration_count > program_registration_count ? registrations[registration_count - 1]
                                                                           : stream_type;
        }
        if (!described) {
            if (codec && codec->kind == kTsAudio) note_other_audio(scan, pid, codec, track);
            continue;
        }
        if (codec && codec->kind == kTsVideo && scan->video.pid < 0) {
            record->has_video = 1;
            choose_stream(&scan->video, pid, codec, track);
        } else if (codec && codec->kind == kTsAudio && scan->audio.pid < 0) {
            record->has_audio = 1;
            choose_stream(&scan->audio, pid, codec, track);
        } else if (codec && codec->kind == kTsAudio) {
            note_other_audio(scan, pid, codec, track);
        }
    }
    return true;
}

static void read_pmt(Scan* scan, IdentResult* record) {
    read_program_map(scan, scan->pmt, scan->program, true, record);
}

// PES packet header: start code prefix, stream id, length, then (for the
// streams that carry media) flags, the header data length and the
// optional fields, the presentation time stamp first. Gives where the
// stream's own bytes begin.
static bool read_pes_header(const unsigned char* p, size_t n, size_t* data_offset, bool* has_pts,
                            uint64_t* pts) {
    if (n < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1) return false;
    if ((p[6] & 0xC0) != 0x80) return false;
    const size_t offset = 9 + size_t(p[8]);
    if (offset > n) return false;
    *has_pts = (p[7] & 0x80) && p[8] >= 5;
    if (*has_pts) {
        *pts = uint64_t((p[9] >> 1) & 0x07) << 30 | uint64_t(p[10]) << 22 | uint64_t(p[11] >> 1) << 15 |
               uint64_t(p[12]) << 7 | uint64_t(p[13] >> 1);
    }
    *data_offset = offset;
    return true;
}

// The first frame header in a stream's bytes. One found past the start
// must be followed by the next frame, so that a stray sync pattern inside
// other data is not taken for one.
static bool find_audio_frame(TsPayload payload, const unsigned char* data, size_t size, AudioFrame* frame) {
    auto parse = [payload](const unsigned char* p, size_t n, AudioFrame* f) {
        if (payload == kPayloadMpegAudio) return parse_mpeg_audio_frame(p, n, f);
        if (payload == kPayloadAdts) return parse_adts_frame(p, n, f);
        if (payload == kPayloadLoas) return parse_loas_frame(p, n, f);
        if (payload == kPayloadDts) return parse_dts_frame(p, n, f);
        return parse_ac3_frame(p, n, f);
    };
    for (size_t i = 0; i < size; ++i) {
        AudioFrame f;
        if (!parse(data + i, size - i, &f)) continue;
        if (i > 0) {
            AudioFrame next;
            if (f.frame_length == 0 || f.frame_length >= size - i) continue;
            if (!parse(data + i + f.frame_length, size - i - f.frame_length, &next)) continue;
        }
        *frame = f;
        return true;
    }
    return false;
}

// What an audio stream's frame header gives its track.
static void fill_audio_track(TrackInfo* track, const AudioFrame& frame, TsPayload payload) {
    track->sample_rate = frame.sample_rate;
    track->channels = frame.channels;
    track->channel_mask = frame.channel_mask;
    if (frame.kind == kFrameAdts) track->profile = frame.profile;
    if (frame.bit_rate > 0) track->bit_rate_kbps = frame.bit_rate / 1000.0;
    if (payload == kPayloadMpegAudio) track->codec_id = mpeg_audio_format_tag(frame);
}

// Looks for the stream's header in the bytes gathered so far.
static void probe_stream(StreamProbe* probe, Scan* scan, IdentResult* record) {
    probe->collecting = false;
    if (probe->done) return;
    const TsPayload payload = probe->codec->payload;
    if (payload == kPayloadMpegVideo || payload == kPayloadH264 || payload == kPayloadHevc) {
        const VideoStreamKind kind = payload == kPayloadMpegVideo ? kVideoMpeg
                                     : payload == kPayloadH264    ? kVideoH264
                                                                  : kVideoHevc;
        VideoParams video;
        if (!find_video_params(kind, probe->data, probe->size, &video)) return;
        record->width = video.width;
        record->height = video.height;
        record->frame_rate = video.frame_rate;
        if (probe->track >= 0) read_video_stream_start(kind, probe->data, probe->size, &record->tracks[probe->track]);
    } else {
        AudioFrame frame;
        if (!find_audio_frame(payload, probe->data, probe->size, &frame)) return;
        record->sample_rate = frame.sample_rate;
        record->channels = frame.channels;
        record->audio_byte_rate = frame.bit_rate / 8;
        scan->frame = frame;
        if (probe->track >= 0) fill_audio_track(&record->tracks[probe->track], frame, payload);
    }
    probe->done = true;
}

static void feed_stream(StreamProbe* probe, const Packet& packet, Scan* scan, IdentResult* record) {
    const unsigned char* p = packet.payload;
    size_t n = packet.payload_size;
    if (packet.unit_start) {
        if (probe->collecting) probe_stream(probe, scan, record);
        size_t offset;
        bool has_pts;
        uint64_t pts;
        if (!read_pes_header(p, n, &offset, &has_pts, &pts)) return;
        if (has_pts && !probe->has_pts) {
            probe->has_pts = true;
            probe->first_pts = pts;
        }
        if (probe->done) return;
        probe->collecting = true;
        probe->size = 0;
        p += offset;
        n -= offset;
    }
    if (!probe->collecting) return;
    const size_t room = kProbeBytes - probe->size;
    const size_t take = n < room ? n : room;
    memcpy(probe->data + probe->size, p, take);
    probe->size += take;
    if (probe->size == kProbeBytes) probe_stream(probe, scan, record);
}

// A packet of one of the other audio streams: a PES packet that starts
// with a frame header gives it to the stream's track.
static void feed_other_audio(OtherAudio* other, const Packet& packet, IdentResult* record) {
    if (other->done || !packet.unit_start) return;
    size_t offset;
    bool has_pts;
    uint64_t pts;
    if (!read_pes_header(packet.payload, packet.payload_size, &offset, &has_pts, &pts)) return;
    AudioFrame frame;
    if (!find_audio_frame(other->payload, packet.payload + offset, packet.payload_size - offset, &frame)) return;
    fill_audio_track(&record->tracks[other->track], frame, other->payload);
    other->done = true;
}

// The stream whose time stamps give the play time when the program has no
// clock reference: the video, else the audio.
static const StreamProbe* timed_stream(const Scan& scan) {
    return scan.video.pid >= 0 ? &scan.video : &scan.audio;
}

static bool start_done(const Scan& scan) {
    if (!scan.pmt_read) return false;
    if (scan.video.pid >= 0 && !scan.video.done) return false;
    if (scan.audio.pid >= 0 && !scan.audio.done) return false;
    if (scan.pcr_pid != kNoPcrPid) return scan.has_first_pcr;
    return timed_stream(scan)->has_pts;
}

// Reads packets from the start of the file, up to the start window: the
// program tables, the first bytes of the chosen streams, the first clock
// reference.
static void scan_start(FILE* file, int64_t length, Scan* scan, IdentResult* record) {
    const int size = scan->layout->size;
    const int64_t limit = length < kStartWindow ? length : kStartWindow;
    unsigned char buf[kMaxPacketSize];
    rewind(file);
    for (int64_t position = 0; position + size <= limit; position += size) {
        if (!read_exact(file, buf, size_t(size))) break;
        Packet packet;
        if (!parse_packet(buf + scan->layout->sync_offset, &packet)) continue;
        for (int k = 0; k < scan->other_program_count; ++k) {
            OtherProgram& other = scan->other_programs[k];
            if (!other.read && packet.pid == other.pmt_pid && feed_section(&other.pmt, packet))
                other.read = read_program_map(scan, other.pmt, other.program, false, record);
        }
        if (!scan->pmt_read) {
            if (packet.pid == kPatPid && feed_section(&scan->pat, packet)) read_pat(scan);
            if (scan->pmt_pid >= 0 && packet.pid == scan->pmt_pid && feed_section(&scan->pmt, packet))
                read_pmt(scan, record);
            continue;
        }
        if (packet.has_pcr && packet.pid == scan->pcr_pid && !scan->has_first_pcr) {
            scan->has_first_pcr = true;
            scan->first_pcr = packet.pcr;
        }
        if (packet.pid == scan->video.pid) feed_stream(&scan->video, packet, scan, record);
        if (packet.pid == scan->audio.pid) feed_stream(&scan->audio, packet, scan, record);
        for (int k = 0; k < scan->other_audio_count; ++k)
            if (packet.pid == scan->other_audio[k].pid) feed_other_audio(&scan->other_audio[k], packet, record);
        if (start_done(*scan)) return;
    }
    // A PES packet cut off by the window still has its first bytes.
    if (scan->video.collecting) probe_stream(&scan->video, scan, record);
    if (scan->audio.collecting) probe_stream(&scan->audio, scan, record);
}

// What the scan of the end found: the last clock reference of the program
// and the last time stamp of the timed stream.
struct EndMarks {
    bool has_pcr;
    uint64_t pcr;
    bool has_pts;
    uint64_t pts;
};

// Reads whole packets back from the end of the file, at most the end
// window, for the last clock reference of the program, noting on the way
// the last time stamp of the timed stream for a program without one. The
// packets lie on the grid that starts at the first byte.
static EndMarks scan_end(FILE* file, int64_t length, const Scan& scan) {
    EndMarks marks{};
    const int size = scan.layout->size;
    const int timed_pid = timed_stream(scan)->pid;
    const int64_t packets = length / size;
    const int64_t window_packets = kEndWindow / size;
    const int64_t first = packets > window_packets ? packets - window_packets : 0;
    unsigned char block[kEndBlockPackets * kMaxPacketSize];
    // Each block ends where the one after it began, so the scan moves back
    // by at least a packet per block and ends at the window's first packet.
    for (int64_t end = packets; end > first;) {
        const int64_t begin = end - kEndBlockPackets > first ? end - kEndBlockPackets : first;
        if (!seek_to(file, begin * size)) return marks;
        if (!read_exact(file, block, size_t((end - begin) * size))) return marks;
        for (int64_t k = end - 1; k >= begin; --k) {
            Packet packet;
            if (!parse_packet(block + (k - begin) * size + scan.layout->sync_offset, &packet)) continue;
            if (scan.has_first_pcr && packet.pid == scan.pcr_pid && packet.has_pcr) {
                marks.has_pcr = true;
                marks.pcr = packet.pcr;
                return marks;
            }
            size_t offset;
            bool has_pts = false;
            uint64_t pts;
            if (!marks.has_pts && packet.pid == timed_pid && packet.unit_start &&
                read_pes_header(packet.payload, packet.payload_size, &offset, &has_pts, &pts) && has_pts) {
                marks.has_pts = true;
                marks.pts = pts;
                if (!scan.has_first_pcr) return marks;
            }
        }
        end = begin;
    }
    return marks;
}

// The play time from the first and last clock reference, else from the
// timed stream's first and last time stamp; 0 when neither pair is known.
static double play_time(FILE* file, int64_t length, const Scan& scan) {
    const StreamProbe* timed = timed_stream(scan);
    const bool has_first_pts = timed->pid >= 0 && timed->has_pts;
    if (!scan.has_first_pcr && !has_first_pts) return 0;
    const EndMarks marks = scan_end(file, length, scan);
    if (marks.has_pcr) return double((marks.pcr + kPcrWrap - scan.first_pcr) % kPcrWrap) / kPcrHz;
    if (marks.has_pts && has_first_pts)
        return double((marks.pts + kPtsWrap - timed->first_pts) % kPtsWrap) / kPtsHz;
    return 0;
}

// The layout whose sync bytes stand at the packet period from the start.
static const PacketLayout* find_layout(FILE* file, int64_t length) {
    unsigned char head[kSyncPackets * kMaxPacketSize];
    rewind(file);
    const size_t got = fread(head, 1, sizeof head, file);
    for (const PacketLayout& layout : kLayouts) {
        int64_t checks = length / layout.size;
        if (checks > kSyncPackets) checks = kSyncPackets;
        if (checks < kMinSyncPackets) continue;
        bool synced = true;
        for (int64_t k = 0; k < checks && synced; ++k) {
            const size_t at = size_t(k * layout.size + layout.sync_offset);
            synced = at < got && head[at] == kSyncByte;
        }
        if (synced) return &layout;
    }
    return nullptr;
}

bool identify_transport_stream(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    const int64_t length = file_length(file);
    if (length <= 0) return false;
    const PacketLayout* layout = find_layout(file, length);
    if (!layout) return false;
    copy_text(record->format.name, layout->name, 64);
    copy_text(record->format.short_name, layout->short_name, 16);
    copy_text(record->format.author, "Moving Picture Experts Group", 64);
    copy_text(record->format.web_site, "https://www.mpeg.org", 255);

    Scan scan{};  // some 18 KB: two stream buffers and two sections
    scan.layout = layout;
    scan.program = -1;
    scan.pmt_pid = -1;
    scan.pcr_pid = kNoPcrPid;
    scan.video.pid = -1;
    scan.audio.pid = -1;
    scan.video.track = -1;
    scan.audio.track = -1;
    scan_start(file, length, &scan, record);

    const double duration = play_time(file, length, scan);
    if (duration > 0) {
        record->duration = duration;
        const double rate = double(length) / duration;
        if (rate <= double(INT32_MAX)) record->data_rate = int32_t(rate);
    }

    // The codecs are described once the scan is over.
    const TsCodec* video = scan.video.codec;
    if (video && video->section) {
        record->has_video_codec_id = 1;
        record->video_codec_id = video->code;
        lookup_codec(video->section, video->code, &record->video_codec);
    }
    const TsCodec* audio = scan.audio.codec;
    if (audio && audio->section) {
        record->has_audio_codec_id = 1;
        record->audio_codec_id = audio->code;
        // An MPEG audio stream is known by its layer.
        if (audio->payload == kPayloadMpegAudio && scan.audio.done)
            record->audio_codec_id = mpeg_audio_format_tag(scan.frame);
        lookup_codec(audio->section, record->audio_codec_id, &record->audio_codec);
    }
    return true;
}
