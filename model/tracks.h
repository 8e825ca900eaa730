// Every track and chapter of the examined file, beside the one picture and
// one sound that the report's fields describe. Identifiers add what their
// headers say; fields the file does not give stay at their "not known"
// values, and the writers leave them out (or print null).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/ident_record.h"
#include "model/meta_text.h"
#include "model/record_fill.h"

// Bounds on what one file can add: a file claiming more tracks or chapters
// keeps the first ones.
const int32_t kMaxTracks = 256;
const int32_t kMaxChapters = 1024;

enum TrackKind : uint8_t { kTrackVideo = 1, kTrackAudio, kTrackSubtitle, kTrackData };

// Bits of TrackInfo::hdr that the file signals itself; HDR10 and HLG follow
// from the transfer characteristics (track_hdr_flags).
enum HdrFlag : uint8_t { kHdr10 = 1, kHdr10Plus = 2, kHlg = 4, kDolbyVision = 8 };

// Scan type of a picture track.
enum ScanType : uint8_t { kScanUnknown = 0, kScanProgressive, kScanInterlaced };

// Speaker positions of a channel mask, as WAVE's extensible format numbers
// them; the other containers' layouts are mapped to these.
enum Speaker : uint64_t {
    kSpeakerFL = 0x1, kSpeakerFR = 0x2, kSpeakerFC = 0x4, kSpeakerLFE = 0x8,
    kSpeakerBL = 0x10, kSpeakerBR = 0x20, kSpeakerFLC = 0x40, kSpeakerFRC = 0x80,
    kSpeakerBC = 0x100, kSpeakerSL = 0x200, kSpeakerSR = 0x400, kSpeakerTC = 0x800,
    kSpeakerTFL = 0x1000, kSpeakerTFC = 0x2000, kSpeakerTFR = 0x4000, kSpeakerTBL = 0x8000,
    kSpeakerTBC = 0x10000, kSpeakerTBR = 0x20000,
};

// Chromaticities (CIE 1931 x, y) and luminances (cd/m²) of the display a
// picture was mastered on.
struct MasteringDisplay {
    double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
    double min_luminance, max_luminance;
};

// A Dolby Vision decoder configuration record.
struct DolbyVisionConfig {
    int32_t profile, level;
    uint8_t rpu, el, bl;
    int32_t compatibility_id;
};

struct TrackInfo {
    TrackKind kind;
    uint8_t has_id;
    int64_t id;                // the container's own track or stream number

    // The codec as the report's codec blocks give it: a database section and
    // a code. codec_text is the container's own name for it (a Matroska
    // CodecID, a sample-entry type), kept where it says more.
    const char* codec_section;  // null: no database key
    uint32_t codec_id;
    char codec_text[33];

    char language[36];         // ISO 639-2 as stored, or a BCP 47 tag
    char title[256];           // UTF-8
    int8_t default_flag;       // -1 not known, 0 or 1
    int8_t forced_flag;
    double duration;           // seconds; 0 not known
    double bit_rate_kbps;      // 0 not known

    // The codec's profile and level as its configuration numbers them
    // (profile_idc and level_idc, AV1's seq_profile and seq_level_idx, ...);
    // -1 not known (for the level: the codec gives none), a level of -2: the
    // configuration that would give it was not read.
    int32_t profile, level;

    // Picture.
    int32_t width, height;
    double frame_rate;
    int32_t dar_num, dar_den;  // display aspect ratio; 0 not known
    int32_t bit_depth;
    ScanType scan;
    // Colour description as ISO/IEC 23091-2 code points; -1 not given.
    int16_t colour_primaries, colour_transfer, colour_matrix;
    int8_t colour_range;       // -1 not given, 0 limited ("tv"), 1 full ("pc")
    uint8_t hdr;               // HdrFlag bits the file signals
    uint8_t has_mastering;
    MasteringDisplay mastering;
    uint8_t has_content_light;
    int32_t max_cll, max_fall;
    uint8_t has_dolby_vision;
    DolbyVisionConfig dolby_vision;

    // Sound.
    int32_t sample_rate;
    int32_t channels;
    uint64_t channel_mask;     // Speaker bits; 0 not known
    int32_t bits_per_sample;

    // Coding details that the ffprobe form shows; each 0 when not known.
    uint8_t has_chroma;
    uint8_t chroma_format;     // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    uint8_t has_constraints;
    uint8_t constraint_flags;  // H.264 constraint_set0..5 flags, set 0 in the top bit
    uint8_t nal_length_size;   // bytes before each NAL unit (avcC, hvcC)
    uint8_t field_order;       // FieldOrder; 0 not known
    // The container's time base of the track, num/den seconds.
    int64_t time_base_num, time_base_den;
    int64_t frame_count;       // frames or samples a header counts
    int32_t coded_width, coded_height;  // before a cropping window, where it differs
    // Matroska's Language element (ISO 639-2) where a LanguageBCP47 one
    // stands beside it and language holds that; empty otherwise.
    char legacy_language[4];
    char handler_name[64];     // an ISO media handler's name, UTF-8; empty when none
    // A transport stream's own tag of the stream: the FourCC of its
    // registration descriptor, else its stream type.
    uint8_t has_stream_tag;
    uint32_t stream_tag;
    // The track header's transformation matrix (a, b, u, c, d, v, x, y, w;
    // 16.16 fixed point, u, v, w 2.30) when it is not the identity.
    uint8_t has_display_matrix;
    int32_t display_matrix[9];
};

// Field order of an interlaced picture, as the codec's header says it.
// "tb": top coded first, bottom displayed first; "bt" the other way.
enum FieldOrder : uint8_t {
    kFieldUnknown = 0, kFieldProgressive, kFieldTopFirst, kFieldBottomFirst, kFieldTopBottom, kFieldBottomTop
};

struct ChapterInfo {
    double start;              // seconds
    double end;                // seconds; negative when not known
    char title[256];           // UTF-8
};

// Adds a track of the given kind at the end of the record's list, every
// field "not known". Null once kMaxTracks are held or no memory is left;
// the caller then goes on without it.
TrackInfo* add_track(IdentResult* record, TrackKind kind);

// The record's picture, or its sound, as a track of its own, with the codec
// key the identifier gave the record: for files that hold one picture and
// one sound and name no tracks. Takes the size, frame rate, sample rate,
// channels and duration the record holds now, so call it once those are set.
// Null as add_track.
TrackInfo* add_record_video_track(IdentResult* record, CodecKey key);
TrackInfo* add_record_audio_track(IdentResult* record, CodecKey key);

// For a record whose identifier named no tracks: its picture and its sound
// as tracks, with the codecs the record holds. Does nothing when the record
// has tracks.
void add_record_tracks(IdentResult* record);

// Adds a chapter (end not known, no title); null as add_track.
ChapterInfo* add_chapter(IdentResult* record);

// The record's track whose container number is id, or null.
TrackInfo* find_track(IdentResult* record, int64_t id);

// Sets a track's codec key as set_video_codec does for the record.
void set_track_codec(TrackInfo* track, CodecKey key);

// Decodes text from its encoding into dst (cap bytes) as UTF-8, terminated,
// cut at a character boundary; a NUL ends the text, malformed sequences
// become U+FFFD.
void set_track_text(char* dst, size_t cap, const unsigned char* text, size_t length, TextEncoding encoding);

// A display aspect ratio from a picture size and a sample aspect ratio
// (num:den; 0 or negative taken as square), reduced.
void set_display_aspect(TrackInfo* track, int64_t width, int64_t height, int64_t sar_num, int64_t sar_den);

// The HDR kinds of a track: what the file signals, with HDR10 for the PQ
// transfer and HLG for the HLG transfer.
uint8_t track_hdr_flags(const TrackInfo& track);

// Names as other tools print them ("bt709", "smpte2084", "bt2020nc", "tv");
// null for a code without a name or "unspecified".
const char* colour_primaries_name(int code);
const char* colour_transfer_name(int code);
const char* colour_matrix_name(int code);
const char* colour_range_name(int code);

// The name of a channel layout ("mono", "stereo", "5.1", "5.1(side)"), null
// when the mask has none.
const char* channel_layout_name(uint64_t mask);

// The channel mask of an AC-3 or E-AC-3 audio coding mode with or without
// the LFE channel (0 for a mode out of range).
uint64_t ac3_channel_mask(int acmod, bool lfe);

// The channel mask of an MPEG-4 channel configuration (AAC), 0 when the
// configuration names none.
uint64_t aac_channel_mask(int channel_configuration);

// The channel mask that Vorbis, Opus (family 1) and FLAC give a count of
// channels by their fixed order, 0 beyond eight.
uint64_t vorbis_channel_mask(int channels);

// Looks the track's codec up in the database; false when it has no key or
// the database has no entry (dest is then left cleared).
bool describe_track_codec(const TrackInfo& track, FormatInfo* dest);
