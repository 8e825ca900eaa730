#include "containers/matroska.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/meta_text.h"
#include "model/record_fill.h"
#include "model/tracks.h"
#include "codecs/codec_config.h"

// Each stretch of the file read and walked in memory: the start, and each
// element the SeekHead points to that does not lie whole in the start.
static const size_t kWindow = 65536;
// An element is an id (1 to 4 bytes, its length marker kept), a size (1 to
// 8 bytes, marker dropped) and a body. A size whose value bits are all ones
// is unknown: the element runs until an element that is not its child, as
// live recordings write the Segment and its Clusters.
static const int kMaxIdLength = 4;
static const uint64_t kUnknownSize = UINT64_MAX;
// SeekHead positions are relative to the Segment's body; beyond this no
// file the driver accepts has a byte.
static const uint64_t kMaxSeekPosition = uint64_t(1) << 40;
// Info's default TimestampScale: durations count milliseconds.
static const uint64_t kDefaultTimestampScale = 1000000;

enum ElementId : uint32_t {
    kEbml = 0x1A45DFA3,
    kDocType = 0x4282,
    kSegment = 0x18538067,
    kSeekHead = 0x114D9B74,
    kSeek = 0x4DBB,
    kSeekId = 0x53AB,
    kSeekPosition = 0x53AC,
    kInfo = 0x1549A966,
    kTimestampScale = 0x2AD7B1,
    kDuration = 0x4489,
    kTitle = 0x7BA9,
    kTracks = 0x1654AE6B,
    kTrackEntry = 0xAE,
    kTrackNumber = 0xD7,
    kTrackUid = 0x73C5,
    kTrackType = 0x83,
    kFlagDefault = 0x88,
    kFlagForced = 0x55AA,
    kName = 0x536E,
    kLanguage = 0x22B59C,
    kLanguageBcp47 = 0x22B59D,
    kCodecId = 0x86,
    kCodecPrivate = 0x63A2,
    kDefaultDuration = 0x23E383,
    kBlockAdditionMapping = 0x41E4,
    kBlockAddIdType = 0x41E7,
    kBlockAddIdExtraData = 0x41ED,
    kVideo = 0xE0,
    kFlagInterlaced = 0x9A,
    kFieldOrder = 0x9D,
    kPixelWidth = 0xB0,
    kPixelHeight = 0xBA,
    kDisplayWidth = 0x54B0,
    kDisplayHeight = 0x54BA,
    kDisplayUnit = 0x54B2,
    kColourSpace = 0x2EB524,
    kColour = 0x55B0,
    kMatrixCoefficients = 0x55B1,
    kBitsPerChannel = 0x55B2,
    kRange = 0x55B9,
    kTransferCharacteristics = 0x55BA,
    kPrimaries = 0x55BB,
    kMaxCll = 0x55BC,
    kMaxFall = 0x55BD,
    kMasteringMetadata = 0x55D0,
    kPrimaryRChromaticityX = 0x55D1,
    kPrimaryRChromaticityY = 0x55D2,
    kPrimaryGChromaticityX = 0x55D3,
    kPrimaryGChromaticityY = 0x55D4,
    kPrimaryBChromaticityX = 0x55D5,
    kPrimaryBChromaticityY = 0x55D6,
    kWhitePointChromaticityX = 0x55D7,
    kWhitePointChromaticityY = 0x55D8,
    kLuminanceMax = 0x55D9,
    kLuminanceMin = 0x55DA,
    kAudio = 0xE1,
    kSamplingFrequency = 0xB5,
    kChannels = 0x9F,
    kBitDepth = 0x6264,
    kChapters = 0x1043A770,
    kEditionEntry = 0x45B9,
    kEditionFlagDefault = 0x45DB,
    kChapterAtom = 0xB6,
    kChapterTimeStart = 0x91,
    kChapterTimeEnd = 0x92,
    kChapterDisplay = 0x80,
    kChapString = 0x85,
    kTags = 0x1254C367,
    kTag = 0x7373,
    kTargets = 0x63C0,
    kTagTrackUid = 0x63C5,
    kTagEditionUid = 0x63C9,
    kTagChapterUid = 0x63C4,
    kTagAttachmentUid = 0x63C6,
    kSimpleTag = 0x67C8,
    kTagName = 0x45A3,
    kTagString = 0x4487,
    kCluster = 0x1F43B675,
    kVoid = 0xEC,
    kCrc32 = 0xBF,
};

static const uint64_t kTrackTypeVideo = 1;
static const uint64_t kTrackTypeAudio = 2;
static const uint64_t kTrackTypeSubtitle = 17;
// A track without a Language element is in English.
static const char kDefaultLanguage[] = "eng";
// FlagInterlaced: 1 interlaced, 2 progressive (0 undetermined).
static const uint64_t kInterlaced = 1;
static const uint64_t kProgressive = 2;
// DisplayUnit 0 to 3 (pixels, centimetres, inches, aspect ratio) give a
// display size in proportion; 4 (unknown) does not.
static const uint64_t kLastProportionalUnit = 3;
// Range: 1 broadcast, 2 full (0 unspecified, 3 defined by the other codes).
static const uint64_t kRangeBroadcast = 1;
static const uint64_t kRangeFull = 2;
// Colour codes are ISO/IEC 23091-2 code points, all below this.
static const uint64_t kMaxColourCode = 255;
// A BlockAdditionMapping of these types carries a Dolby Vision
// configuration record in its BlockAddIDExtraData.
static const uint64_t kBlockAddDvcc = 0x64766343;  // 'dvcC'
static const uint64_t kBlockAddDvvc = 0x64767643;  // 'dvvC'
// An unsigned element the track did not carry.
static const uint64_t kAbsent = UINT64_MAX;

// ---------------------------------------------------------------------------
// Codec identifiers: the CodecID text to a database key. A few CodecIDs say
// only that the real identifier lies elsewhere: in the CodecPrivate data
// (a Video for Windows BITMAPINFOHEADER, an ACM WAVEFORMATEX, a QuickTime
// sample description, a ProRes type) or the ColourSpace element.

enum CodecSource { kFixed, kBitmapCompression, kWaveFormatTag, kQuickTimeType, kFirstFourcc, kColourSpaceFourcc };

struct MatroskaCodec {
    const char* codec_id;
    CodecSource source;
    CodecKey key;  // the section, and for kFixed the code
};

static const MatroskaCodec kMatroskaCodecs[] = {
    {"A_AAC", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG2/LC", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG2/LC/SBR", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG2/MAIN", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG2/SSR", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG4/LC", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG4/LC/SBR", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG4/LC/SBR/PS", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG4/LTP", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG4/MAIN", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AAC/MPEG4/SSR", kFixed, {"qtaud", fourcc("mp4a")}},
    {"A_AC3", kFixed, {"qtaud", fourcc("ac-3")}},
    {"A_AC3/BSID10", kFixed, {"qtaud", fourcc("ac-3")}},
    {"A_AC3/BSID9", kFixed, {"qtaud", fourcc("ac-3")}},
    {"A_ALAC", kFixed, {"qtaud", fourcc("alac")}},
    {"A_DTS", kFixed, {"qtaud", fourcc("dtsc")}},
    {"A_DTS/EXPRESS", kFixed, {"qtaud", fourcc("dtse")}},
    {"A_DTS/LOSSLESS", kFixed, {"qtaud", fourcc("dtsl")}},
    {"A_EAC3", kFixed, {"qtaud", fourcc("ec-3")}},
    {"A_FLAC", kFixed, {"qtaud", fourcc("fLaC")}},
    {"A_MLP", kFixed, {"qtaud", fourcc("mlpa")}},
    {"A_MPEG/L1", kFixed, {"msaud", 0x0050}},
    {"A_MPEG/L2", kFixed, {"msaud", 0x0050}},
    {"A_MPEG/L3", kFixed, {"msaud", 0x0055}},
    {"A_MS/ACM", kWaveFormatTag, {"msaud", 0}},
    {"A_OPUS", kFixed, {"qtaud", fourcc("Opus")}},
    {"A_OPUS/EXPERIMENTAL", kFixed, {"qtaud", fourcc("Opus")}},
    {"A_PCM/FLOAT/IEEE", kFixed, {"msaud", 0x0003}},
    {"A_PCM/INT/BIG", kFixed, {"qtaud", fourcc("twos")}},
    {"A_PCM/INT/LIT", kFixed, {"msaud", 0x0001}},
    {"A_QUICKTIME", kQuickTimeType, {"qtaud", 0}},
    {"A_QUICKTIME/QDM2", kFixed, {"qtaud", fourcc("QDM2")}},
    {"A_QUICKTIME/QDMC", kFixed, {"qtaud", fourcc("QDMC")}},
    {"A_REAL/14_4", kFixed, {"msaud", 0x2002}},
    {"A_REAL/28_8", kFixed, {"msaud", 0x2003}},
    {"A_REAL/ATRC", kFixed, {"msaud", 0x0270}},
    {"A_REAL/COOK", kFixed, {"msaud", 0x2004}},
    {"A_REAL/SIPR", kFixed, {"msaud", 0x0130}},
    {"A_TRUEHD", kFixed, {"qtaud", fourcc("mlpa")}},
    {"A_VORBIS", kFixed, {"msaud", 0x674F}},
    {"A_WAVPACK4", kFixed, {"msaud", 0x5756}},
    {"V_AV1", kFixed, {"qtvid", fourcc("av01")}},
    {"V_AV2", kFixed, {"qtvid", fourcc("av02")}},
    {"V_AVS", kFixed, {"msvid", fourcc("CAVS")}},
    {"V_AVS2", kFixed, {"qtvid", fourcc("avst")}},
    {"V_AVS3", kFixed, {"qtvid", fourcc("avs3")}},
    {"V_CAVS", kFixed, {"msvid", fourcc("CAVS")}},
    {"V_DIRAC", kFixed, {"qtvid", fourcc("drac")}},
    {"V_FFV1", kFixed, {"msvid", fourcc("FFV1")}},
    {"V_JPEG2000", kFixed, {"qtvid", fourcc("mjp2")}},
    {"V_MJPEG", kFixed, {"msvid", fourcc("MJPG")}},
    {"V_MPEG1", kFixed, {"msvid", fourcc("MPG1")}},
    {"V_MPEG2", kFixed, {"msvid", fourcc("MPG2")}},
    {"V_MPEG4/IS0/AP", kFixed, {"qtvid", fourcc("mp4v")}},
    {"V_MPEG4/IS0/ASP", kFixed, {"qtvid", fourcc("mp4v")}},
    {"V_MPEG4/IS0/AVC", kFixed, {"qtvid", fourcc("avc1")}},
    {"V_MPEG4/IS0/SP", kFixed, {"qtvid", fourcc("mp4v")}},
    {"V_MPEG4/ISO/AP", kFixed, {"qtvid", fourcc("mp4v")}},
    {"V_MPEG4/ISO/ASP", kFixed, {"qtvid", fourcc("mp4v")}},
    {"V_MPEG4/ISO/AVC", kFixed, {"qtvid", fourcc("avc1")}},
    {"V_MPEG4/ISO/SP", kFixed, {"qtvid", fourcc("mp4v")}},
    {"V_MPEG4/MS/V2", kFixed, {"msvid", fourcc("MP42")}},
    {"V_MPEG4/MS/V3", kFixed, {"msvid", fourcc("MP43")}},
    {"V_MPEGH/ISO/HEVC", kFixed, {"qtvid", fourcc("hvc1")}},
    {"V_MPEGI/ISO/VVC", kFixed, {"qtvid", fourcc("vvc1")}},
    {"V_MS/VFW/FOURCC", kBitmapCompression, {"msvid", 0}},
    {"V_PRORES", kFirstFourcc, {"qtvid", 0}},
    {"V_QUICKTIME", kQuickTimeType, {"qtvid", 0}},
    {"V_REAL/RV10", kFixed, {"msvid", fourcc("RV10")}},
    {"V_REAL/RV20", kFixed, {"msvid", fourcc("RV20")}},
    {"V_REAL/RV30", kFixed, {"msvid", fourcc("RV30")}},
    {"V_REAL/RV40", kFixed, {"msvid", fourcc("RV40")}},
    {"V_SNOW", kFixed, {"msvid", fourcc("SNOW")}},
    {"V_THEORA", kFixed, {"msvid", fourcc("THEO")}},
    {"V_UNCOMPRESSED", kColourSpaceFourcc, {"msvid", 0}},
    {"V_VC1", kFixed, {"msvid", fourcc("WVC1")}},
    {"V_VP8", kFixed, {"qtvid", fourcc("vp08")}},
    {"V_VP9", kFixed, {"qtvid", fourcc("vp09")}},
};

// Bytes of an element body, within the window being walked.
struct Span {
    const unsigned char* data;
    size_t length;
};

// EBML strings may be padded with NULs after the text.
static Span trimmed(Span s) {
    while (s.length > 0 && s.data[s.length - 1] == 0) --s.length;
    return s;
}

static bool span_is(Span s, const char* text) {
    s = trimmed(s);
    return s.length == strlen(text) && memcmp(s.data, text, s.length) == 0;
}

// Mastering display values in the order of their element ids: the
// chromaticities, then the largest and the smallest luminance.
enum MasteringValue { kRedX, kRedY, kGreenX, kGreenY, kBlueX, kBlueY, kWhiteX, kWhiteY, kLumMax, kLumMin,
                      kMasteringValues };

// One TrackEntry as read, with the defaults of its elements; kAbsent marks
// the Colour values it does not give.
struct TrackEntry {
    uint64_t type;
    uint64_t flag_default;
    uint64_t default_duration;  // ns per frame
    uint64_t width;
    uint64_t height;
    uint64_t channels;
    double sampling_frequency;
    Span codec_id;
    Span codec_private;
    Span colour_space;
    uint64_t number;
    uint64_t uid;
    uint64_t flag_forced;
    Span name;
    Span language;
    Span language_bcp47;
    uint64_t interlaced;
    uint64_t display_width;
    uint64_t display_height;
    uint64_t display_unit;
    uint64_t matrix;
    uint64_t bits_per_channel;
    uint64_t range;
    uint64_t transfer;
    uint64_t primaries;
    uint64_t max_cll;
    uint64_t max_fall;
    bool has_mastering;
    double mastering[kMasteringValues];
    uint64_t bit_depth;
    // The BlockAdditionMapping being read, and the Dolby Vision
    // configuration one of them gave.
    uint64_t block_add_type;
    Span block_add_extra;
    Span dolby_vision;
    bool has_field_order;
    uint64_t field_order;
};

static const TrackEntry kTrackDefaults = {
    0,       1,       0,       0,       0,       1,  8000.0, {}, {}, {}, 0, 0, 0, {}, {}, {}, 0, 0, 0, 0,
    kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, false, {}, 0, 0, {}, {}, false, 0};

static CodecKey codec_key(const TrackEntry& track) {
    const Span priv = track.codec_private;
    for (const MatroskaCodec& codec : kMatroskaCodecs) {
        if (!span_is(track.codec_id, codec.codec_id)) continue;
        CodecKey key = codec.key;
        switch (codec.source) {
            case kFixed: return key;
            // BITMAPINFOHEADER: biCompression after size, width, height,
            // planes and bit count.
            case kBitmapCompression:
                if (priv.length < 20) return {};
                key.code = read_u32le(priv.data + 16);
                return key;
            // WAVEFORMATEX: the format tag comes first.
            case kWaveFormatTag:
                if (priv.length < 2) return {};
                key.code = read_u16le(priv.data);
                return key;
            // A sample description: its size, then its type.
            case kQuickTimeType:
                if (priv.length < 8) return {};
                key.code = read_u32le(priv.data + 4);
                return key;
            case kFirstFourcc:
                if (priv.length < 4) return {};
                key.code = read_u32le(priv.data);
                return key;
            case kColourSpaceFourcc:
                if (track.colour_space.length != 4) return {};
                key.code = read_u32le(track.colour_space.data);
                return key;
        }
    }
    return {};
}

// The track of a kind that a player would pick: the first with the default
// flag, else the first.
struct Pick {
    bool found;
    bool is_default;
    CodecKey key;
    TrackEntry track;  // its texts are not kept past the walk of its Tracks
};

static void consider(Pick* pick, const TrackEntry& track) {
    bool is_default = track.flag_default != 0;
    if (pick->found && (pick->is_default || !is_default)) return;
    *pick = {true, is_default, codec_key(track), track};
    pick->track.codec_id = pick->track.codec_private = pick->track.colour_space = Span{};
}

// ---------------------------------------------------------------------------
// The element tables: per level, each element id that is read, what it
// holds and where it goes. Elements not listed are passed over.

enum Kind { kMaster, kUnsigned, kFloat, kBinary };

enum class Field {
    none, doc_type, seek, seek_id, seek_position, timestamp_scale, duration, title, track_entry,
    track_type, flag_default, codec_id, codec_private, default_duration, pixel_width,
    pixel_height, colour_space, sampling_frequency, channels, tag, target_uid, simple_tag,
    tag_name, tag_string, track_uid, target_track_uid, track_number, flag_forced, name, language, language_bcp47,
    flag_interlaced, field_order, display_width, display_height, display_unit, matrix, bits_per_channel, range,
    transfer, primaries, max_cll, max_fall, mastering_metadata,
    // The mastering values, in MasteringValue order.
    red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y, luminance_max, luminance_min,
    bit_depth, block_addition_mapping, block_add_type, block_add_extra, edition_entry,
    edition_flag_default, chapter_atom, chapter_start, chapter_end, chapter_display, chapter_string,
};

struct Rule {
    uint32_t id;
    Kind kind;
    Field field;
    const Rule* children;  // for a master; ends with an id of 0
};

static const Rule kEbmlHeaderRules[] = {{kDocType, kBinary, Field::doc_type, nullptr}, {}};

static const Rule kSeekRules[] = {
    {kSeekId, kBinary, Field::seek_id, nullptr},
    {kSeekPosition, kUnsigned, Field::seek_position, nullptr},
    {},
};
static const Rule kSeekHeadRules[] = {{kSeek, kMaster, Field::seek, kSeekRules}, {}};

static const Rule kInfoRules[] = {
    {kTimestampScale, kUnsigned, Field::timestamp_scale, nullptr},
    {kDuration, kFloat, Field::duration, nullptr},
    {kTitle, kBinary, Field::title, nullptr},
    {},
};

static const Rule kMasteringRules[] = {
    {kPrimaryRChromaticityX, kFloat, Field::red_x, nullptr},
    {kPrimaryRChromaticityY, kFloat, Field::red_y, nullptr},
    {kPrimaryGChromaticityX, kFloat, Field::green_x, nullptr},
    {kPrimaryGChromaticityY, kFloat, Field::green_y, nullptr},
    {kPrimaryBChromaticityX, kFloat, Field::blue_x, nullptr},
    {kPrimaryBChromaticityY, kFloat, Field::blue_y, nullptr},
    {kWhitePointChromaticityX, kFloat, Field::white_x, nullptr},
    {kWhitePointChromaticityY, kFloat, Field::white_y, nullptr},
    {kLuminanceMax, kFloat, Field::luminance_max, nullptr},
    {kLuminanceMin, kFloat, Field::luminance_min, nullptr},
    {},
};
static const Rule kColourRules[] = {
    {kMatrixCoefficients, kUnsigned, Field::matrix, nullptr},
    {kBitsPerChannel, kUnsigned, Field::bits_per_channel, nullptr},
    {kRange, kUnsigned, Field::range, nullptr},
    {kTransferCharacteristics, kUnsigned, Field::transfer, nullptr},
    {kPrimaries, kUnsigned, Field::primaries, nullptr},
    {kMaxCll, kUnsigned, Field::max_cll, nullptr},
    {kMaxFall, kUnsigned, Field::max_fall, nullptr},
    {kMasteringMetadata, kMaster, Field::mastering_metadata, kMasteringRules},
    {},
};
static const Rule kVideoRules[] = {
    {kFlagInterlaced, kUnsigned, Field::flag_interlaced, nullptr},
    {kFieldOrder, kUnsigned, Field::field_order, nullptr},
    {kPixelWidth, kUnsigned, Field::pixel_width, nullptr},
    {kPixelHeight, kUnsigned, Field::pixel_height, nullptr},
    {kDisplayWidth, kUnsigned, Field::display_width, nullptr},
    {kDisplayHeight, kUnsigned, Field::display_height, nullptr},
    {kDisplayUnit, kUnsigned, Field::display_unit, nullptr},
    {kColourSpace, kBinary, Field::colour_space, nullptr},
    {kColour, kMaster, Field::none, kColourRules},
    {},
};
static const Rule kAudioRules[] = {
    {kSamplingFrequency, kFloat, Field::sampling_frequency, nullptr},
    {kChannels, kUnsigned, Field::channels, nullptr},
    {kBitDepth, kUnsigned, Field::bit_depth, nullptr},
    {},
};
static const Rule kBlockAdditionMappingRules[] = {
    {kBlockAddIdType, kUnsigned, Field::block_add_type, nullptr},
    {kBlockAddIdExtraData, kBinary, Field::block_add_extra, nullptr},
    {},
};
static const Rule kTrackEntryRules[] = {
    {kTrackNumber, kUnsigned, Field::track_number, nullptr},
    {kTrackUid, kUnsigned, Field::track_uid, nullptr},
    {kTrackType, kUnsigned, Field::track_type, nullptr},
    {kFlagDefault, kUnsigned, Field::flag_default, nullptr},
    {kFlagForced, kUnsigned, Field::flag_forced, nullptr},
    {kName, kBinary, Field::name, nullptr},
    {kLanguage, kBinary, Field::language, nullptr},
    {kLanguageBcp47, kBinary, Field::language_bcp47, nullptr},
    {kCodecId, kBinary, Field::codec_id, nullptr},
    {kCodecPrivate, kBinary, Field::codec_private, nullptr},
    {kDefaultDuration, kUnsigned, Field::default_duration, nullptr},
    {kBlockAdditionMapping, kMaster, Field::block_addition_mapping, kBlockAdditionMappingRules},
    {kVideo, kMaster, Field::none, kVideoRules},
    {kAudio, kMaster, Field::none, kAudioRules},
    {},
};
static const Rule kTracksRules[] = {{kTrackEntry, kMaster, Field::track_entry, kTrackEntryRules}, {}};

// A tag applies to the whole file unless its Targets name a track, edition,
// chapter or attachment.
static const Rule kTargetsRules[] = {
    {kTagTrackUid, kUnsigned, Field::target_track_uid, nullptr},
    {kTagEditionUid, kUnsigned, Field::target_uid, nullptr},
    {kTagChapterUid, kUnsigned, Field::target_uid, nullptr},
    {kTagAttachmentUid, kUnsigned, Field::target_uid, nullptr},
    {},
};
static const Rule kSimpleTagRules[] = {
    {kTagName, kBinary, Field::tag_name, nullptr},
    {kTagString, kBinary, Field::tag_string, nullptr},
    {},
};
static const Rule kTagRules[] = {
    {kTargets, kMaster, Field::none, kTargetsRules},
    {kSimpleTag, kMaster, Field::simple_tag, kSimpleTagRules},
    {},
};
static const Rule kTagsRules[] = {{kTag, kMaster, Field::tag, kTagRules}, {}};

// Chapters: the atoms of one edition (the default one, else the first),
// each with its times and first display string. Atoms nested in an atom
// are passed over.
static const Rule kChapterDisplayRules[] = {{kChapString, kBinary, Field::chapter_string, nullptr}, {}};
static const Rule kChapterAtomRules[] = {
    {kChapterTimeStart, kUnsigned, Field::chapter_start, nullptr},
    {kChapterTimeEnd, kUnsigned, Field::chapter_end, nullptr},
    {kChapterDisplay, kMaster, Field::chapter_display, kChapterDisplayRules},
    {},
};
static const Rule kEditionEntryRules[] = {{kChapterAtom, kMaster, Field::chapter_atom, kChapterAtomRules}, {}};
static const Rule kChaptersRules[] = {{kEditionEntry, kMaster, Field::edition_entry, kEditionEntryRules}, {}};
// What an edition is learnt before its atoms are read: whether it is the
// default one (its atoms passed over, so that an edition of unknown size
// is read to its end).
static const Rule kEditionFlagRules[] = {
    {kEditionFlagDefault, kUnsigned, Field::edition_flag_default, nullptr},
    {kChapterAtom, kMaster, Field::none, nullptr},
    {},
};

// The Segment's children that are read, in the order they are applied: the
// SeekHead first (it finds the others), the Info's title before the Tags'.
// The Chapters are read only where they lie whole in the start window:
// a window of their own would read more of the file than the report needs.
enum Target { kTargetSeekHead, kTargetInfo, kTargetTracks, kTargetTags, kTargetChapters, kTargetCount };
static const struct {
    uint32_t id;
    const Rule* rules;
    bool own_window;  // read in a window of its own when not in the start window
} kTargetElements[kTargetCount] = {
    {kSeekHead, kSeekHeadRules, true}, {kInfo, kInfoRules, true},         {kTracks, kTracksRules, true},
    {kTags, kTagsRules, true},         {kChapters, kChaptersRules, false}};

// Which edition's atoms the record holds.
enum EditionKept { kNoEdition, kFirstEdition, kDefaultEdition };

// What the walk has gathered.
struct Walk {
    IdentResult* record;
    Span doc_type;
    uint64_t timestamp_scale;
    double duration;
    bool has_duration;
    TrackEntry track;
    Pick video;
    Pick audio;
    uint64_t seek_id;
    uint64_t seek_position;
    int64_t indexed[kTargetCount];  // from the SeekHead, relative to the Segment's body; -1 unknown
    bool tag_names_target;
    uint64_t tag_track_uid;  // the track a tag names, 0 for none
    uint64_t track_uids[kMaxTracks];  // of the record's tracks, by index
    Span tag_name;
    Span tag_string;
    EditionKept edition_kept;
    bool edition_is_default;
    bool edition_read;  // the atoms of the edition being walked are kept
    uint64_t chapter_start;
    uint64_t chapter_end;
    Span chapter_string;
};

static uint64_t unsigned_value(Span s) {
    uint64_t value = 0;
    for (size_t i = 0; i < s.length && i < 8; ++i) value = value << 8 | s.data[i];
    return value;
}

// EBML floats are big-endian IEEE numbers of 4 or 8 bytes.
static bool float_value(Span s, double* value) {
    if (s.length == 4) {
        uint32_t bits = read_u32be(s.data);
        float f;
        memcpy(&f, &bits, sizeof f);
        *value = f;
        return true;
    }
    if (s.length == 8) {
        uint64_t bits = read_u64be(s.data);
        memcpy(value, &bits, sizeof *value);
        return true;
    }
    return false;
}

static size_t walk_elements(const unsigned char* data, size_t at, size_t end, const Rule* rules,
                            bool open_ended, Walk* walk);

// An edition's atoms are kept when it is the first edition met, or the
// first default one (which then replaces the atoms kept before it).
static void begin_edition(Walk* walk, const unsigned char* data, size_t body, size_t body_end, bool unknown) {
    walk->edition_is_default = false;
    walk_elements(data, body, body_end, kEditionFlagRules, unknown, walk);
    walk->edition_read = false;
    if (walk->edition_is_default && walk->edition_kept != kDefaultEdition) {
        walk->record->chapter_count = 0;
        walk->edition_kept = kDefaultEdition;
        walk->edition_read = true;
    } else if (walk->edition_kept == kNoEdition) {
        walk->edition_kept = kFirstEdition;
        walk->edition_read = true;
    }
}

static void begin(Walk* walk, Field field, const unsigned char* data, size_t body, size_t body_end,
                  bool unknown) {
    if (field == Field::track_entry) walk->track = kTrackDefaults;
    if (field == Field::seek) walk->seek_id = walk->seek_position = kUnknownSize;
    if (field == Field::tag) {
        walk->tag_names_target = false;
        walk->tag_track_uid = 0;
    }
    if (field == Field::simple_tag) walk->tag_name = walk->tag_string = Span{};
    if (field == Field::block_addition_mapping) {
        walk->track.block_add_type = 0;
        walk->track.block_add_extra = Span{};
    }
    if (field == Field::edition_entry) begin_edition(walk, data, body, body_end, unknown);
    if (field == Field::chapter_atom) {
        walk->chapter_start = walk->chapter_end = kAbsent;
        walk->chapter_string = Span{};
    }
}

static TrackKind track_kind(uint64_t type) {
    if (type == kTrackTypeVideo) return kTrackVideo;
    if (type == kTrackTypeAudio) return kTrackAudio;
    if (type == kTrackTypeSubtitle) return kTrackSubtitle;
    return kTrackData;
}

// The readers of the codec configurations that a CodecPrivate holds, by
// the start of the CodecID (all AAC variants carry an AudioSpecificConfig).
static const struct {
    const char* codec_id_start;
    bool (*read)(const unsigned char* data, size_t size, TrackInfo* track);
} kCodecConfigs[] = {
    {"A_AAC", read_aac_config},
    {"V_AV1", read_av1_config},
    {"V_MPEG4/ISO/AVC", read_avc_config},
    {"V_MPEG4/ISO/ASP", read_mpeg4_visual_config},
    {"V_MPEG4/ISO/AP", read_mpeg4_visual_config},
    {"V_MPEG4/ISO/SP", read_mpeg4_visual_config},
    {"V_MPEGH/ISO/HEVC", read_hevc_config},
};

static bool starts_with(Span s, const char* text) {
    size_t length = strlen(text);
    return s.length >= length && memcmp(s.data, text, length) == 0;
}

static int16_t colour_code(uint64_t value) { return value <= kMaxColourCode ? int16_t(value) : int16_t(-1); }

static int32_t light_level(uint64_t value) { return value == kAbsent ? 0 : fit_int32(value); }

static void fill_picture(const TrackEntry& entry, TrackInfo* t) {
    t->width = fit_int32(entry.width);
    t->height = fit_int32(entry.height);
    if (entry.default_duration) t->frame_rate = 1e9 / double(entry.default_duration);
    if (entry.interlaced == kInterlaced) t->scan = kScanInterlaced;
    if (entry.interlaced == kProgressive) t->scan = kScanProgressive;
    // FieldOrder of an interlaced track: 1 top field first, 6 bottom first;
    // 9 top coded first but bottom displayed first, 14 the reverse.
    if (entry.interlaced == kInterlaced && entry.has_field_order) {
        if (entry.field_order == 1) t->field_order = kFieldTopFirst;
        if (entry.field_order == 6) t->field_order = kFieldBottomFirst;
        if (entry.field_order == 9) t->field_order = kFieldTopBottom;
        if (entry.field_order == 14) t->field_order = kFieldBottomTop;
    }
    if (entry.matrix != kAbsent) t->colour_matrix = colour_code(entry.matrix);
    if (entry.primaries != kAbsent) t->colour_primaries = colour_code(entry.primaries);
    if (entry.transfer != kAbsent) t->colour_transfer = colour_code(entry.transfer);
    if (entry.range == kRangeBroadcast) t->colour_range = 0;
    if (entry.range == kRangeFull) t->colour_range = 1;
    if (entry.bits_per_channel != kAbsent && entry.bits_per_channel != 0)
        t->bit_depth = fit_int32(entry.bits_per_channel);
    if (entry.max_cll != kAbsent || entry.max_fall != kAbsent) {
        t->has_content_light = 1;
        t->max_cll = light_level(entry.max_cll);
        t->max_fall = light_level(entry.max_fall);
    }
    if (entry.has_mastering) {
        const double* m = entry.mastering;
        t->has_mastering = 1;
        t->mastering = {m[kRedX],   m[kRedY],   m[kGreenX], m[kGreenY], m[kBlueX],
                        m[kBlueY],  m[kWhiteX], m[kWhiteY], m[kLumMin], m[kLumMax]};
    }
    if (entry.dolby_vision.length) read_dolby_vision_config(entry.dolby_vision.data, entry.dolby_vision.length, t);
}

// Opus's channel mapping family 0 (one or two channels) and 1 (up to eight)
// order the channels as Vorbis does; the OpusHead gives the family.
static bool opus_vorbis_order(Span priv) {
    const size_t kFamilyAt = 18;
    return priv.length > kFamilyAt && memcmp(priv.data, "OpusHead", 8) == 0 && priv.data[kFamilyAt] <= 1;
}

static void fill_sound(const TrackEntry& entry, TrackInfo* t) {
    t->sample_rate = round_to_int32(entry.sampling_frequency);
    t->channels = fit_int32(entry.channels);
    t->bits_per_sample = fit_int32(entry.bit_depth);
    Span codec = trimmed(entry.codec_id);
    if (span_is(codec, "A_VORBIS") || span_is(codec, "A_FLAC") ||
        (starts_with(codec, "A_OPUS") && opus_vorbis_order(entry.codec_private)))
        t->channel_mask = vorbis_channel_mask(t->channels);
    // The AAC CodecIDs that name the profile need no CodecPrivate: their
    // channel configuration is the channel count (1 to 6).
    const int kLargestCountConfiguration = 6;
    if (starts_with(codec, "A_AAC/") && !entry.codec_private.length && t->channels >= 1 &&
        t->channels <= kLargestCountConfiguration)
        t->channel_mask = aac_channel_mask(t->channels);
}

// Adds a TrackEntry to the record's tracks: the container's own values
// first, then what the codec configuration says (it describes the stream
// itself), the display size last (it is the container's to say).
static void add_track_entry(Walk* walk, const TrackEntry& entry) {
    if (entry.type == 0) return;  // TrackType is mandatory: not a track
    TrackInfo* t = add_track(walk->record, track_kind(entry.type));
    if (!t) return;
    walk->track_uids[walk->record->track_count - 1] = entry.uid;
    if (entry.number != 0 && entry.number <= uint64_t(INT64_MAX)) {
        t->has_id = 1;
        t->id = int64_t(entry.number);
    }
    Span codec = trimmed(entry.codec_id);
    set_track_codec(t, codec_key(entry));
    set_track_text(t->codec_text, sizeof t->codec_text, codec.data, codec.length, kTextUtf8);
    Span language = trimmed(entry.language_bcp47);
    Span legacy = trimmed(entry.language);
    if (language.length && legacy.length && legacy.length < sizeof t->legacy_language)
        set_track_text(t->legacy_language, sizeof t->legacy_language, legacy.data, legacy.length, kTextUtf8);
    if (!language.length) language = legacy;
    if (language.length)
        set_track_text(t->language, sizeof t->language, language.data, language.length, kTextUtf8);
    else
        copy_text(t->language, kDefaultLanguage, int(sizeof t->language) - 1);
    Span name = trimmed(entry.name);
    set_track_text(t->title, sizeof t->title, name.data, name.length, kTextUtf8);
    t->default_flag = entry.flag_default ? 1 : 0;
    t->forced_flag = entry.flag_forced ? 1 : 0;
    if (t->kind == kTrackVideo) fill_picture(entry, t);
    if (t->kind == kTrackAudio) fill_sound(entry, t);
    for (const auto& config : kCodecConfigs)
        if (starts_with(codec, config.codec_id_start) && entry.codec_private.length)
            config.read(entry.codec_private.data, entry.codec_private.length, t);
    uint64_t display_width = entry.display_width ? entry.display_width : entry.width;
    uint64_t display_height = entry.display_height ? entry.display_height : entry.height;
    if (t->kind == kTrackVideo && entry.display_unit <= kLastProportionalUnit && display_width <= uint64_t(INT64_MAX) &&
        display_height <= uint64_t(INT64_MAX))
        set_display_aspect(t, int64_t(display_width), int64_t(display_height), 1, 1);
}

static void add_chapter_atom(Walk* walk) {
    if (!walk->edition_read || walk->chapter_start == kAbsent) return;
    ChapterInfo* chapter = add_chapter(walk->record);
    if (!chapter) return;
    chapter->start = double(walk->chapter_start) / 1e9;
    if (walk->chapter_end != kAbsent) chapter->end = double(walk->chapter_end) / 1e9;
    Span title = trimmed(walk->chapter_string);
    set_track_text(chapter->title, sizeof chapter->title, title.data, title.length, kTextUtf8);
}

// Digits of a tag's text as a number; false for other text or one too long.
static bool decimal(const unsigned char* text, size_t length, uint64_t* value) {
    const size_t kMaxDigits = 18;
    if (length == 0 || length > kMaxDigits) return false;
    *value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + uint64_t(text[i] - '0');
    }
    return true;
}

// A DURATION tag's "H:MM:SS.nnnnnnnnn" in seconds; false for other text.
static bool tag_duration(Span s, double* seconds) {
    uint64_t parts[3];
    size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        size_t start = at;
        while (at < s.length && s.data[at] != ':' && s.data[at] != '.') ++at;
        if (!decimal(s.data + start, at - start, &parts[p])) return false;
        if (p < 2 && (at == s.length || s.data[at++] != ':')) return false;
    }
    double fraction = 0, scale = 0.1;
    if (at < s.length && s.data[at++] == '.')
        for (; at < s.length && s.data[at] >= '0' && s.data[at] <= '9'; ++at, scale /= 10)
            fraction += (s.data[at] - '0') * scale;
    *seconds = double(parts[0]) * 3600 + double(parts[1]) * 60 + double(parts[2]) + fraction;
    return true;
}

// A track's DURATION and BPS tags, as writers store each track's play time
// and bit rate.
static void track_tag(Walk* walk) {
    TrackInfo* track = nullptr;
    for (int32_t i = 0; i < walk->record->track_count && !track; ++i)
        if (walk->track_uids[i] == walk->tag_track_uid) track = &walk->record->tracks[i];
    if (!track) return;
    Span name = trimmed(walk->tag_name);
    Span value = trimmed(walk->tag_string);
    double seconds = 0;
    uint64_t bits = 0;
    if (span_is(name, "DURATION") && tag_duration(value, &seconds)) track->duration = seconds;
    if (span_is(name, "BPS") && decimal(value.data, value.length, &bits)) track->bit_rate_kbps = double(bits) / 1000;
}

static void finish(Walk* walk, Field field) {
    if (field == Field::track_entry) {
        if (walk->track.type == kTrackTypeVideo) consider(&walk->video, walk->track);
        if (walk->track.type == kTrackTypeAudio) consider(&walk->audio, walk->track);
        add_track_entry(walk, walk->track);
    } else if (field == Field::block_addition_mapping) {
        TrackEntry& track = walk->track;
        if ((track.block_add_type == kBlockAddDvcc || track.block_add_type == kBlockAddDvvc) &&
            track.block_add_extra.length)
            track.dolby_vision = track.block_add_extra;
    } else if (field == Field::chapter_atom) {
        add_chapter_atom(walk);
    } else if (field == Field::seek) {
        for (int t = 0; t < kTargetCount; ++t)
            if (walk->seek_id == kTargetElements[t].id && walk->indexed[t] < 0 &&
                walk->seek_position < kMaxSeekPosition)
                walk->indexed[t] = int64_t(walk->seek_position);
    } else if (field == Field::simple_tag && walk->tag_track_uid) {
        track_tag(walk);
    } else if (field == Field::simple_tag && !walk->tag_names_target && walk->tag_string.length) {
        Span name = trimmed(walk->tag_name);
        int slot = meta_slot_for_field(reinterpret_cast<const char*>(name.data), name.length);
        if (slot >= 0)
            set_meta_text(walk->record, MetaSlot(slot), walk->tag_string.data, walk->tag_string.length,
                          kTextUtf8);
    }
}

static void take(Walk* walk, Field field, Kind kind, Span body) {
    // Numbers wider than 8 bytes, and floats of other widths, are malformed.
    if (kind == kUnsigned && body.length > 8) return;
    double real = 0;
    if (kind == kFloat && body.length != 0 && !float_value(body, &real)) return;
    uint64_t number = unsigned_value(body);
    TrackEntry& track = walk->track;
    switch (field) {
        case Field::doc_type: walk->doc_type = body; break;
        case Field::seek_id: walk->seek_id = body.length <= size_t(kMaxIdLength) ? number : 0; break;
        case Field::seek_position: walk->seek_position = number; break;
        case Field::timestamp_scale: if (number) walk->timestamp_scale = number; break;
        case Field::duration: walk->duration = real; walk->has_duration = true; break;
        case Field::title:
            set_meta_text(walk->record, kMetaTitle, body.data, body.length, kTextUtf8);
            break;
        case Field::track_type: track.type = number; break;
        case Field::flag_default: track.flag_default = number; break;
        case Field::codec_id: track.codec_id = body; break;
        case Field::codec_private: track.codec_private = body; break;
        case Field::default_duration: track.default_duration = number; break;
        case Field::pixel_width: track.width = number; break;
        case Field::pixel_height: track.height = number; break;
        case Field::colour_space: track.colour_space = body; break;
        case Field::sampling_frequency: track.sampling_frequency = real; break;
        case Field::channels: track.channels = number; break;
        case Field::track_number: track.number = number; break;
        case Field::track_uid: track.uid = number; break;
        case Field::target_track_uid:
            if (number) walk->tag_names_target = true;
            if (number && !walk->tag_track_uid) walk->tag_track_uid = number;
            break;
        case Field::flag_forced: track.flag_forced = number; break;
        case Field::name: track.name = body; break;
        case Field::language: track.language = body; break;
        case Field::language_bcp47: track.language_bcp47 = body; break;
        case Field::flag_interlaced: track.interlaced = number; break;
        case Field::field_order:
            track.has_field_order = true;
            track.field_order = number;
            break;
        case Field::display_width: track.display_width = number; break;
        case Field::display_height: track.display_height = number; break;
        case Field::display_unit: track.display_unit = number; break;
        case Field::matrix: track.matrix = number; break;
        case Field::bits_per_channel: track.bits_per_channel = number; break;
        case Field::range: track.range = number; break;
        case Field::transfer: track.transfer = number; break;
        case Field::primaries: track.primaries = number; break;
        case Field::max_cll: track.max_cll = number; break;
        case Field::max_fall: track.max_fall = number; break;
        case Field::red_x: case Field::red_y: case Field::green_x: case Field::green_y:
        case Field::blue_x: case Field::blue_y: case Field::white_x: case Field::white_y:
        case Field::luminance_max: case Field::luminance_min:
            if (!std::isfinite(real)) break;
            track.mastering[int(field) - int(Field::red_x)] = real;
            track.has_mastering = true;
            break;
        case Field::bit_depth: track.bit_depth = number; break;
        case Field::block_add_type: track.block_add_type = number; break;
        case Field::block_add_extra: track.block_add_extra = body; break;
        case Field::edition_flag_default: walk->edition_is_default = number != 0; break;
        case Field::chapter_start: walk->chapter_start = number; break;
        case Field::chapter_end: walk->chapter_end = number; break;
        case Field::chapter_string: if (!walk->chapter_string.data) walk->chapter_string = body; break;
        case Field::target_uid: if (number) walk->tag_names_target = true; break;
        case Field::tag_name: walk->tag_name = body; break;
        case Field::tag_string: walk->tag_string = body; break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// The walker.

struct Element {
    uint32_t id;
    uint64_t size;  // kUnknownSize when unknown
    size_t header;  // bytes of id and size
};

// A variable-length number's length in bytes: one more than the leading
// zero bits of its first byte; 0 for a first byte of 0, which is malformed.
static int vint_length(unsigned char first) {
    if (first == 0) return 0;
    int length = 1;
    for (unsigned char mask = 0x80; !(first & mask); mask >>= 1) ++length;
    return length;
}

// The element header at data[at], which must lie before end.
static bool read_element(const unsigned char* data, size_t at, size_t end, Element* element) {
    if (at >= end) return false;
    int id_length = vint_length(data[at]);
    if (id_length == 0 || id_length > kMaxIdLength || end - at <= size_t(id_length)) return false;
    uint32_t id = 0;
    for (int i = 0; i < id_length; ++i) id = id << 8 | data[at + i];
    size_t p = at + size_t(id_length);
    int size_length = vint_length(data[p]);
    if (size_length == 0 || end - p < size_t(size_length)) return false;
    unsigned char value_bits = uint8_t(0xFF >> size_length);
    uint64_t size = data[p] & value_bits;
    bool all_ones = size == value_bits;
    for (int i = 1; i < size_length; ++i) {
        size = size << 8 | data[p + i];
        all_ones = all_ones && data[p + i] == 0xFF;
    }
    *element = {id, all_ones ? kUnknownSize : size, size_t(id_length + size_length)};
    return true;
}

static const Rule* find_rule(const Rule* rules, uint32_t id) {
    for (; rules && rules->id; ++rules)
        if (rules->id == id) return rules;
    return nullptr;
}

// Walks the elements of data[at, end) by the rules and gives where it
// stopped. In a master of unknown size (open_ended) the walk stops before
// the first element that is not one of its children. An element that runs
// past end is read as far as it goes, and the walk ends there. Each step
// moves past at least an element header, and nesting follows the tables,
// which never lead back to themselves.
static size_t walk_elements(const unsigned char* data, size_t at, size_t end, const Rule* rules,
                            bool open_ended, Walk* walk) {
    while (at < end) {
        Element element;
        if (!read_element(data, at, end, &element)) return end;
        const Rule* rule = find_rule(rules, element.id);
        if (!rule && open_ended && element.id != kVoid && element.id != kCrc32) return at;
        size_t body = at + element.header;
        bool unknown = element.size == kUnknownSize;
        bool cut = !unknown && element.size > end - body;
        size_t body_end = unknown || cut ? end : body + size_t(element.size);
        if (rule && rule->kind == kMaster) {
            begin(walk, rule->field, data, body, body_end, unknown);
            size_t stop = walk_elements(data, body, body_end, rule->children, unknown, walk);
            finish(walk, rule->field);
            if (unknown) {
                at = stop;
                continue;
            }
        } else if (rule && !unknown && !cut) {
            take(walk, rule->field, rule->kind, Span{data + body, size_t(element.size)});
        }
        if (unknown || cut) return end;
        at = body_end;
    }
    return at;
}

// Walks the element at data[at] if its id is the one expected.
static void walk_element(const unsigned char* data, size_t at, size_t end, uint32_t id,
                         const Rule* rules, Walk* walk) {
    Element element;
    if (!read_element(data, at, end, &element) || element.id != id) return;
    size_t body = at + element.header;
    // An element of unknown size, or one that runs past the window, is read
    // to the window's end.
    bool unknown = element.size == kUnknownSize;
    size_t body_end = unknown || element.size > end - body ? end : body + size_t(element.size);
    walk_elements(data, body, body_end, rules, unknown, walk);
}

// ---------------------------------------------------------------------------
// The file: the EBML header, the Segment's first children in the start
// window, then each element the SeekHead points to.

struct Windows {
    unsigned char* head;
    size_t head_size;
    unsigned char* other;  // for elements that do not lie whole in head
};

static const FormatNames kWebm = {"WebM", "WebM", "The WebM Project", "https://www.webmproject.org"};
static const FormatNames kMatroska = {"Matroska", "MKV", "Matroska.org", "https://www.matroska.org"};

// The EBML header at the start: its DocType must name Matroska or WebM.
// Gives the position after it, or 0 when the file is neither.
static size_t read_ebml_header(const Windows& w, Walk* walk) {
    Element element;
    if (!read_element(w.head, 0, w.head_size, &element) || element.id != kEbml ||
        element.size > w.head_size - element.header)
        return 0;
    size_t end = element.header + size_t(element.size);
    walk_elements(w.head, element.header, end, kEbmlHeaderRules, false, walk);
    if (!span_is(walk->doc_type, "matroska") && !span_is(walk->doc_type, "webm")) return 0;
    return end;
}

// Walks the element of a target at a file position: in the start window
// when it lies whole there, else in a window read at the position.
static void walk_target(FILE* file, const Windows& w, int target, int64_t position, Walk* walk) {
    uint32_t id = kTargetElements[target].id;
    const Rule* rules = kTargetElements[target].rules;
    if (uint64_t(position) < w.head_size) {
        Element element;
        size_t at = size_t(position);
        if (read_element(w.head, at, w.head_size, &element) && element.size != kUnknownSize &&
            element.size <= w.head_size - at - element.header) {
            walk_element(w.head, at, w.head_size, id, rules, walk);
            return;
        }
    }
    size_t size = read_window(file, position, w.other, kWindow);
    walk_element(w.other, 0, size, id, rules, walk);
}

static int target_of(uint32_t id) {
    for (int t = 0; t < kTargetCount; ++t)
        if (kTargetElements[t].id == id) return t;
    return -1;
}

// The Segment's children in the start window, up to the first Cluster.
// Each target met whole, or of unknown size (it then runs to its first
// element that is not its child), is walked and marked met; one that runs
// past the window is noted in cut_at. The walk ends at an element it
// cannot pass over.
static void walk_first_children(const Windows& w, size_t at, Walk* walk, bool met[kTargetCount],
                                int64_t cut_at[kTargetCount]) {
    while (at < w.head_size) {
        Element element;
        if (!read_element(w.head, at, w.head_size, &element) || element.id == kCluster) return;
        int target = target_of(element.id);
        size_t body = at + element.header;
        bool unknown = element.size == kUnknownSize;
        bool fits = !unknown && element.size <= w.head_size - body;
        if (target >= 0 && !met[target] && (fits || unknown)) {
            met[target] = true;
            size_t end = fits ? body + size_t(element.size) : w.head_size;
            size_t stop = walk_elements(w.head, body, end, kTargetElements[target].rules, unknown, walk);
            if (unknown) {
                at = stop;
                continue;
            }
        } else if (target >= 0 && !met[target] && cut_at[target] < 0) {
            cut_at[target] = int64_t(at);
        }
        if (!fits) return;
        at = body + size_t(element.size);
    }
}

static void read_segment(FILE* file, const Windows& w, size_t segment_at, Walk* walk) {
    Element segment;
    if (!read_element(w.head, segment_at, w.head_size, &segment) || segment.id != kSegment) return;
    int64_t body = int64_t(segment_at + segment.header);
    bool met[kTargetCount] = {};
    int64_t cut_at[kTargetCount] = {-1, -1, -1, -1, -1};
    walk_first_children(w, size_t(body), walk, met, cut_at);

    // The SeekHead tells where the other targets lie. One that it lists
    // itself (a second SeekHead, often at the end) is read as well.
    if (!met[kTargetSeekHead] && cut_at[kTargetSeekHead] >= 0)
        walk_target(file, w, kTargetSeekHead, cut_at[kTargetSeekHead], walk);
    int64_t second = walk->indexed[kTargetSeekHead];
    if (second >= 0 && body + second != cut_at[kTargetSeekHead])
        walk_target(file, w, kTargetSeekHead, body + second, walk);

    for (int t = kTargetInfo; t < kTargetCount; ++t) {
        if (met[t] || !kTargetElements[t].own_window) continue;
        int64_t position = cut_at[t] >= 0           ? cut_at[t]
                           : walk->indexed[t] >= 0 ? body + walk->indexed[t]
                                                   : -1;
        if (position >= 0) walk_target(file, w, t, position, walk);
    }
}

static void fill_record(FILE* file, const Walk& walk, IdentResult* record) {
    // Every track's timestamps count the segment's scale in nanoseconds.
    const int64_t scale = walk.timestamp_scale <= uint64_t(INT64_MAX) ? int64_t(walk.timestamp_scale) : 0;
    for (int32_t i = 0; i < record->track_count; ++i) {
        record->tracks[i].time_base_num = scale;
        record->tracks[i].time_base_den = 1000000000;
    }
    if (walk.has_duration)
        set_duration(file, record, walk.duration * double(walk.timestamp_scale) / 1e9);
    if (walk.video.found) {
        const TrackEntry& track = walk.video.track;
        record->has_video = 1;
        record->width = fit_int32(track.width);
        record->height = fit_int32(track.height);
        if (track.default_duration) record->frame_rate = 1e9 / double(track.default_duration);
        set_video_codec(record, walk.video.key);
    }
    if (walk.audio.found) {
        const TrackEntry& track = walk.audio.track;
        record->has_audio = 1;
        record->sample_rate = round_to_int32(track.sampling_frequency);
        record->channels = fit_int32(track.channels);
        set_audio_codec(record, walk.audio.key);
    }
}

bool identify_matroska(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    if (!has_signature(file, 0, "\x1A\x45\xDF\xA3", 4)) return false;  // the EBML header's id
    Windows w = {static_cast<unsigned char*>(malloc(kWindow)), 0,
                 static_cast<unsigned char*>(malloc(kWindow))};
    Walk walk = {};
    walk.record = record;
    walk.timestamp_scale = kDefaultTimestampScale;
    for (int64_t& position : walk.indexed) position = -1;
    bool recognised = false;
    if (w.head && w.other) {
        w.head_size = read_window(file, 0, w.head, kWindow);
        size_t segment_at = read_ebml_header(w, &walk);
        if (segment_at != 0) {
            recognised = true;
            set_format(record, span_is(walk.doc_type, "webm") ? kWebm : kMatroska);
            read_segment(file, w, segment_at, &walk);
            fill_record(file, walk, record);
        }
    }
    free(w.head);
    free(w.other);
    return recognised;
}
