#include "containers/mxf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/tracks.h"
#include "platform/platform.h"

// An MXF file is a run of KLV triplets: a 16-byte key (a SMPTE universal
// label), a BER length and the value. The file begins with the header
// partition pack, possibly after a run-in of less than 64 KiB; the header
// metadata follows it: a primer pack, then local sets, each a run of 16-bit
// local tags with 16-bit lengths.
static const size_t kRunInLimit = 65536;
// The header partition pack and its metadata are read at most this far.
static const size_t kMetadataWindow = 262144;
// The footer partition and its metadata, and the random index pack at the
// end of the file, are read at most this far.
static const size_t kFooterWindow = 65536;
// Read first: the run-in, the partition pack and most header metadata.
static const size_t kFirstRead = kRunInLimit + 16;
static const size_t kKeyLength = 16;
// The partition pack's fields up to the essence container batch's header.
static const size_t kPartitionFields = 88;
// BER lengths: one byte below 0x80, else 0x80 plus the count (at most 8) of
// big-endian bytes that follow.
static const unsigned kMaxLengthBytes = 8;
// Sets kept from one header metadata, primer entries read, and references
// of one list followed.
static const int kMaxSets = 512;
static const int kMaxPrimerEntries = 512;
static const uint32_t kMaxFollowedRefs = 64;
// The random index pack: key, length, then (BodySID, offset) pairs; its
// own total length closes the file as a 32-bit number.
static const size_t kRipEntry = 12;

// Labels are compared without byte 8, the register version, which writers
// set differently for the same label.
static const size_t kVersionByte = 7;

static const unsigned char kUlPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
// Partition packs: byte 14 is the kind (2 header, 3 body, 4 footer), byte
// 15 the status (1 open incomplete, 2 closed incomplete, 3 open complete, 4
// closed complete).
static const unsigned char kPartitionKey[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                                0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
enum PartitionKind { kHeaderPartition = 0x02, kFooterPartition = 0x04 };
static const unsigned char kOpenIncomplete = 0x01;
static const unsigned char kClosedComplete = 0x04;
static const unsigned char kPrimerKind = 0x05;
static const unsigned char kRipKind = 0x11;
// Header metadata sets: byte 6 0x53 (2-byte local tags and lengths), byte
// 15 names the set.
static const unsigned char kSetKey[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                          0x01, 0x0D, 0x01, 0x01, 0x01, 0x01};
static const unsigned char kFillKey[13] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01,
                                           0x00, 0x03, 0x01, 0x02, 0x10, 0x01};
// Index table segments and essence elements come after the header metadata.
static const unsigned char kIndexKey[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                            0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
static const unsigned char kEssenceKeyTail[4] = {0x0D, 0x01, 0x03, 0x01};

enum SetKind {
    kSequenceSet = 0x0F, kContentStorageSet = 0x18, kCdciSet = 0x28, kRgbaSet = 0x29,
    kPrefaceSet = 0x2F, kMaterialPackageSet = 0x36, kTrackSet = 0x3B, kSoundSet = 0x42,
    kAes3Set = 0x47, kWaveSet = 0x48, kMpegVideoSet = 0x51, kMpegAudioSet = 0x5E,
};

static bool is_picture_set(unsigned char kind) {
    return kind == kCdciSet || kind == kRgbaSet || kind == kMpegVideoSet;
}

static bool is_sound_set(unsigned char kind) {
    return kind == kSoundSet || kind == kAes3Set || kind == kWaveSet || kind == kMpegAudioSet;
}

// True when the first length bytes of a and b agree, byte 8 aside.
static bool same_label(const unsigned char* a, const unsigned char* b, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (i != kVersionByte && a[i] != b[i]) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Items of the local sets read, each known by its item label; the primer
// pack gives the local tag a file uses for it, and the tag in the table is
// the one it has when the primer does not say.

enum Field {
    kInstanceUid, kContentStorage, kOperationalPattern, kPackages, kTracks, kSequence,
    kEditRate, kDataDefinition, kDuration, kSampleRate, kEssenceContainer, kPictureCoding,
    kStoredHeight, kStoredWidth, kDisplayHeight, kDisplayWidth, kFrameLayout, kAspectRatio,
    kComponentDepth, kQuantizationBits, kAudioSamplingRate, kSoundCoding, kChannelCount,
    kFieldCount, kNoField = kFieldCount
};

struct LocalItem {
    uint16_t tag;
    unsigned char ul[16];
    Field field;
};

static const LocalItem kItems[] = {
    {0x3C0A, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x02, 0, 0, 0, 0}, kInstanceUid},
    {0x3B03, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x01, 0, 0}, kContentStorage},
    {0x3B09, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x02, 0x02, 0x03, 0, 0, 0, 0}, kOperationalPattern},
    {0x1901, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x05, 0x01, 0, 0}, kPackages},
    {0x4403, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x05, 0, 0}, kTracks},
    {0x4803, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x04, 0, 0}, kSequence},
    {0x4B01, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x05, 0x30, 0x04, 0x05, 0, 0, 0, 0}, kEditRate},
    {0x0201, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x04, 0x07, 0x01, 0, 0, 0, 0, 0}, kDataDefinition},
    {0x0202, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0, 0}, kDuration},
    {0x3001, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x04, 0x06, 0x01, 0x01, 0, 0, 0, 0}, kSampleRate},
    {0x3004, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x01, 0x02, 0, 0}, kEssenceContainer},
    {0x3201, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x06, 0x01, 0, 0, 0, 0}, kPictureCoding},
    {0x3202, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x02, 0x01, 0, 0, 0}, kStoredHeight},
    {0x3203, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x02, 0x02, 0, 0, 0}, kStoredWidth},
    {0x3208, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x0B, 0, 0, 0}, kDisplayHeight},
    {0x3209, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x0C, 0, 0, 0}, kDisplayWidth},
    {0x320C, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x03, 0x01, 0x04, 0, 0, 0}, kFrameLayout},
    {0x320E, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0, 0, 0}, kAspectRatio},
    {0x3301, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x05, 0x03, 0x0A, 0, 0, 0}, kComponentDepth},
    {0x3D01, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x04, 0x04, 0x02, 0x03, 0x03, 0x04, 0, 0, 0}, kQuantizationBits},
    {0x3D03, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x04, 0x02, 0x03, 0x01, 0x01, 0x01, 0, 0}, kAudioSamplingRate},
    {0x3D06, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x04, 0x02, 0x04, 0x02, 0, 0, 0, 0}, kSoundCoding},
    {0x3D07, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x04, 0x02, 0x01, 0x01, 0x04, 0, 0, 0}, kChannelCount},
};

static Field field_of_label(const unsigned char* ul) {
    for (const LocalItem& item : kItems)
        if (same_label(item.ul, ul, kKeyLength)) return item.field;
    return kNoField;
}

static Field field_of_static_tag(uint16_t tag) {
    for (const LocalItem& item : kItems)
        if (item.tag == tag) return item.field;
    return kNoField;
}

// ---------------------------------------------------------------------------
// Codec identifiers: the essence container label (bytes 14 and 15: the
// mapping kind and its variant) to database keys, sharpened by the picture
// or sound essence coding label where the container leaves the codec open.

static const unsigned char kContainerPrefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01,
                                                   0x00, 0x0D, 0x01, 0x03, 0x01, 0x02};
static const int kAnyVariant = -1;
enum Mapping {
    kMapD10 = 0x01, kMapDv = 0x02, kMapMpegEs = 0x04, kMapUncompressed = 0x05, kMapAes3Bwf = 0x06,
    kMapALaw = 0x0A, kMapJpeg2000 = 0x0C, kMapAvcNal = 0x0F, kMapAvcByteStream = 0x10,
    kMapVc3 = 0x11, kMapVc1 = 0x12, kMapProRes = 0x1C, kMapFfv1 = 0x23,
};

struct ContainerCodec {
    unsigned char mapping;
    int variant;  // byte 15, or kAnyVariant
    bool picture;
    CodecKey key;
};

static const ContainerCodec kMxfContainerCodecs[] = {
    {kMapD10, 0x01, true, {"qtvid", fourcc("mx5p")}},  // D-10 50 Mb/s 625/50
    {kMapD10, 0x02, true, {"qtvid", fourcc("mx5n")}},  // D-10 50 Mb/s 525/60
    {kMapD10, 0x03, true, {"qtvid", fourcc("mx4p")}},  // D-10 40 Mb/s 625/50
    {kMapD10, 0x04, true, {"qtvid", fourcc("mx4n")}},  // D-10 40 Mb/s 525/60
    {kMapD10, 0x05, true, {"qtvid", fourcc("mx3p")}},  // D-10 30 Mb/s 625/50
    {kMapD10, 0x06, true, {"qtvid", fourcc("mx3n")}},  // D-10 30 Mb/s 525/60
    {kMapD10, kAnyVariant, false, {"msaud", 0x0001}},  // D-10 AES3 sound: PCM
    {kMapDv, 0x01, true, {"qtvid", fourcc("dvc ")}},   // IEC DV25 525/60
    {kMapDv, 0x02, true, {"qtvid", fourcc("dvcp")}},   // IEC DV25 625/50
    {kMapDv, 0x03, true, {"qtvid", fourcc("dvc ")}},   // IEC DV25 525/60 (SMPTE 322M)
    {kMapDv, 0x04, true, {"qtvid", fourcc("dvcp")}},   // IEC DV25 625/50 (SMPTE 322M)
    {kMapDv, 0x40, true, {"qtvid", fourcc("dvc ")}},   // DVCPRO 525/60
    {kMapDv, 0x41, true, {"qtvid", fourcc("dvpp")}},   // DVCPRO 625/50
    {kMapDv, 0x50, true, {"qtvid", fourcc("dv5n")}},   // DVCPRO50 525/60
    {kMapDv, 0x51, true, {"qtvid", fourcc("dv5p")}},   // DVCPRO50 625/50
    {kMapDv, 0x60, true, {"qtvid", fourcc("dvh6")}},   // DVCPRO HD 1080/59.94i
    {kMapDv, 0x61, true, {"qtvid", fourcc("dvh5")}},   // DVCPRO HD 1080/50i
    {kMapDv, 0x62, true, {"qtvid", fourcc("dvhp")}},   // DVCPRO HD 720/59.94p
    {kMapDv, 0x63, true, {"qtvid", fourcc("dvhq")}},   // DVCPRO HD 720/50p
    {kMapDv, kAnyVariant, true, {"msvid", fourcc("dvsd")}},  // DV of undefined source
    {kMapDv, kAnyVariant, false, {"msaud", 0x0001}},   // DV sound: PCM
    {kMapMpegEs, kAnyVariant, true, {"msvid", fourcc("MPG2")}},   // MPEG video stream
    {kMapMpegEs, kAnyVariant, false, {"msaud", 0x0050}},          // MPEG audio stream
    {kMapAes3Bwf, kAnyVariant, false, {"msaud", 0x0001}},         // BWF or AES3 PCM
    {kMapALaw, kAnyVariant, false, {"msaud", 0x0006}},
    {kMapJpeg2000, kAnyVariant, true, {"qtvid", fourcc("mjp2")}},
    {kMapAvcNal, kAnyVariant, true, {"qtvid", fourcc("avc1")}},
    {kMapAvcByteStream, kAnyVariant, true, {"qtvid", fourcc("avc1")}},
    {kMapVc3, kAnyVariant, true, {"qtvid", fourcc("AVdn")}},      // VC-3 (DNxHD, DNxHR)
    {kMapVc1, kAnyVariant, true, {"msvid", fourcc("WVC1")}},
    {kMapProRes, kAnyVariant, true, {"qtvid", fourcc("apcn")}},   // profile from the coding label
    {kMapFfv1, kAnyVariant, true, {"msvid", fourcc("FFV1")}},
};

// Essence coding labels that name the codec more closely than the
// container: the bytes after the common 06.0e.2b.34.04.01.01.VV.
struct CodingCodec {
    unsigned char tail[8];
    size_t length;  // bytes of tail compared
    CodecKey key;
};

static const CodingCodec kMxfCodingCodecs[] = {
    // Picture: ProRes profiles, MPEG-4 visual, AVC, uncompressed 4:2:2.
    {{0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x01}, 7, {"qtvid", fourcc("apco")}},
    {{0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x02}, 7, {"qtvid", fourcc("apcs")}},
    {{0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x03}, 7, {"qtvid", fourcc("apcn")}},
    {{0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x04}, 7, {"qtvid", fourcc("apch")}},
    {{0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x05}, 7, {"qtvid", fourcc("ap4h")}},
    {{0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x06}, 7, {"qtvid", fourcc("ap4x")}},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x20}, 6, {"qtvid", fourcc("mp4v")}},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x30}, 6, {"qtvid", fourcc("avc1")}},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x31}, 6, {"qtvid", fourcc("avc1")}},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x32}, 6, {"qtvid", fourcc("avc1")}},
    {{0x04, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, 8, {"qtvid", fourcc("2vuy")}},
    {{0x04, 0x01, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01}, 8, {"qtvid", fourcc("v210")}},
    // Sound: big-endian PCM, A-law, AC-3, MPEG layer 1/2, AAC.
    {{0x04, 0x02, 0x02, 0x01, 0x7E}, 5, {"qtaud", fourcc("twos")}},
    {{0x04, 0x02, 0x02, 0x02, 0x03, 0x01, 0x01}, 7, {"msaud", 0x0006}},
    {{0x04, 0x02, 0x02, 0x02, 0x03, 0x02, 0x01}, 7, {"msaud", 0x2000}},
    {{0x04, 0x02, 0x02, 0x02, 0x03, 0x02, 0x05}, 7, {"msaud", 0x0050}},
    {{0x04, 0x02, 0x02, 0x02, 0x03, 0x03, 0x01}, 7, {"qtaud", fourcc("mp4a")}},
};

// Labels: the four prefix bytes, 04 01 01, the register version.
static const unsigned char kLabelPrefix[7] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
static const size_t kLabelHead = 8;

static CodecKey coding_codec(const unsigned char* ul) {
    if (!ul || memcmp(ul, kLabelPrefix, sizeof kLabelPrefix) != 0) return {};
    for (const CodingCodec& c : kMxfCodingCodecs)
        if (memcmp(ul + kLabelHead, c.tail, c.length) == 0) return c.key;
    return {};
}

static CodecKey container_codec(const unsigned char* ul, bool picture) {
    if (!ul || !same_label(ul, kContainerPrefix, sizeof kContainerPrefix)) return {};
    for (const ContainerCodec& c : kMxfContainerCodecs)
        if (c.mapping == ul[13] && c.picture == picture && (c.variant == kAnyVariant || c.variant == ul[14]))
            return c.key;
    return {};
}

// ---------------------------------------------------------------------------
// KLV reading over a window held in memory.

struct Klv {
    const unsigned char* key;
    size_t value;   // where the value starts in the window
    size_t length;  // the value's length; it lies wholly in the window
};

// The triplet at d[at], or false when its key or length is cut short, its
// length is not a definite BER length, or its value runs past end.
static bool read_klv(const unsigned char* d, size_t end, size_t at, Klv* klv) {
    if (at > end || end - at < kKeyLength + 1) return false;
    size_t p = at + kKeyLength;
    uint64_t length = d[p++];
    if (length & 0x80) {
        unsigned count = unsigned(length & 0x7F);
        if (count == 0 || count > kMaxLengthBytes || end - p < count) return false;
        length = 0;
        for (unsigned i = 0; i < count; ++i) length = length << 8 | d[p++];
    }
    if (length > end - p) return false;
    klv->key = d + at;
    klv->value = p;
    klv->length = size_t(length);
    return true;
}

static bool is_partition_key(const unsigned char* key, unsigned char kind) {
    return same_label(key, kPartitionKey, sizeof kPartitionKey) && key[13] == kind && key[15] == 0x00;
}

// A partition pack's fields, as far as they are read.
struct PartitionPack {
    unsigned char status;
    uint64_t footer_offset;  // from the start of the header partition; 0: not known
    uint64_t header_byte_count;
    const unsigned char* operational_pattern;
    const unsigned char* first_container;  // the first label of the essence container batch
    size_t end;                            // where the pack's triplet ends in the window
};

// A partition pack of the kind at d[at]: major version 1, and the fields up
// to the essence container batch, whose labels must lie in the value.
static bool read_partition_pack(const unsigned char* d, size_t end, size_t at, unsigned char kind,
                                PartitionPack* pack) {
    Klv klv;
    if (!read_klv(d, end, at, &klv) || !is_partition_key(klv.key, kind) || klv.key[14] < 0x01 ||
        klv.key[14] > kClosedComplete || klv.length < kPartitionFields)
        return false;
    const unsigned char* v = d + klv.value;
    if (read_u16be(v) != 1) return false;
    uint32_t count = read_u32be(v + 80);
    uint32_t item = read_u32be(v + 84);
    if (count != 0 && (item != kKeyLength || count > (klv.length - kPartitionFields) / kKeyLength))
        return false;
    pack->status = klv.key[14];
    pack->footer_offset = read_u64be(v + 24);
    pack->header_byte_count = read_u64be(v + 32);
    pack->operational_pattern = v + 64;
    pack->first_container = count ? v + kPartitionFields : nullptr;
    pack->end = klv.value + klv.length;
    return true;
}

// ---------------------------------------------------------------------------
// The header metadata: the local sets, each kept as where its items lie.

struct LocalSet {
    unsigned char kind;
    uint32_t at[kFieldCount];    // where the item's value lies in the window; 0: absent
    uint16_t size[kFieldCount];
};

struct PrimerEntry {
    uint16_t tag;
    Field field;
};

struct Metadata {
    const unsigned char* data;
    LocalSet* sets;
    int count;
    PrimerEntry primer[kMaxPrimerEntries];
    int primer_count;
};

// The primer pack: a batch of (local tag, item label) pairs, 18 bytes each.
static void read_primer(const unsigned char* v, size_t length, Metadata* m) {
    if (length < 8 || read_u32be(v + 4) != 18) return;
    uint32_t count = read_u32be(v);
    if (count > (length - 8) / 18) count = uint32_t((length - 8) / 18);
    m->primer_count = 0;
    for (uint32_t i = 0; i < count && m->primer_count < kMaxPrimerEntries; ++i) {
        const unsigned char* entry = v + 8 + 18 * size_t(i);
        m->primer[m->primer_count++] = {read_u16be(entry), field_of_label(entry + 2)};
    }
}

// A tag the primer maps to a label this reader does not know is not read,
// even where the same tag has a static meaning.
static Field field_of_tag(const Metadata& m, uint16_t tag) {
    for (int i = 0; i < m.primer_count; ++i)
        if (m.primer[i].tag == tag) return m.primer[i].field;
    return field_of_static_tag(tag);
}

// A local set's items: each step moves past at least a tag and a length.
static void read_local_set(const Klv& klv, Metadata* m) {
    if (m->count >= kMaxSets) return;
    LocalSet* set = &m->sets[m->count++];
    memset(set, 0, sizeof *set);
    set->kind = klv.key[14];
    size_t p = klv.value;
    size_t end = klv.value + klv.length;
    while (end - p >= 4) {
        uint16_t tag = read_u16be(m->data + p);
        uint16_t size = read_u16be(m->data + p + 2);
        p += 4;
        if (size > end - p) return;
        Field field = field_of_tag(*m, tag);
        if (field != kNoField) {
            set->at[field] = uint32_t(p);
            set->size[field] = size;
        }
        p += size;
    }
}

// Walks the triplets from at up to the index tables, the essence or the
// next partition; fill and unknown triplets are passed over. Each step
// moves forward by at least a key and a length byte.
static void walk_metadata(const unsigned char* d, size_t end, size_t at, Metadata* m) {
    m->data = d;
    Klv klv;
    while (read_klv(d, end, at, &klv)) {
        const unsigned char* key = klv.key;
        if (memcmp(key, kUlPrefix, 4) != 0) return;
        if (same_label(key, kPartitionKey, sizeof kPartitionKey)) {
            if (key[13] != kPrimerKind) return;  // the next partition or the RIP
            read_primer(d + klv.value, klv.length, m);
        } else if (same_label(key, kSetKey, sizeof kSetKey)) {
            read_local_set(klv, m);
        } else if (memcmp(key + 8, kEssenceKeyTail, 4) == 0 ||
                   (same_label(key, kIndexKey, sizeof kIndexKey) && key[13] == 0x10)) {
            return;
        }
        at = klv.value + klv.length;
    }
}

static const unsigned char* item(const Metadata& m, const LocalSet& set, Field field, size_t size) {
    return set.at[field] && set.size[field] >= size ? m.data + set.at[field] : nullptr;
}

static uint32_t u32_item(const Metadata& m, const LocalSet& set, Field field) {
    const unsigned char* p = item(m, set, field, 4);
    return p ? read_u32be(p) : 0;
}

// A rational: 32-bit numerator and denominator; 0 when absent or not
// positive.
static double rational_item(const Metadata& m, const LocalSet& set, Field field) {
    const unsigned char* p = item(m, set, field, 8);
    if (!p) return 0;
    int32_t num = int32_t(read_u32be(p));
    int32_t den = int32_t(read_u32be(p + 4));
    return num > 0 && den > 0 ? double(num) / den : 0;
}

static const LocalSet* find_set(const Metadata& m, const unsigned char* uid) {
    if (!uid) return nullptr;
    for (int i = 0; i < m.count; ++i) {
        const unsigned char* own = item(m, m.sets[i], kInstanceUid, kKeyLength);
        if (own && memcmp(own, uid, kKeyLength) == 0) return &m.sets[i];
    }
    return nullptr;
}

// A batch of references: a 32-bit count, a 32-bit item size of 16, then the
// references; the count is bounded by the item's size.
static uint32_t ref_count(const Metadata& m, const LocalSet& set, Field field, const unsigned char** refs) {
    const unsigned char* p = item(m, set, field, 8);
    if (!p || read_u32be(p + 4) != kKeyLength) return 0;
    uint32_t count = read_u32be(p);
    uint32_t room = (set.size[field] - 8) / kKeyLength;
    *refs = p + 8;
    if (count > room) count = room;
    return count < kMaxFollowedRefs ? count : kMaxFollowedRefs;
}

static const LocalSet* first_of_kind(const Metadata& m, unsigned char kind) {
    for (int i = 0; i < m.count; ++i)
        if (m.sets[i].kind == kind) return &m.sets[i];
    return nullptr;
}

// The material package: the preface's content storage names it; lacking
// that path, the first one met.
static const LocalSet* material_package(const Metadata& m) {
    const LocalSet* preface = first_of_kind(m, kPrefaceSet);
    const LocalSet* storage = preface ? find_set(m, item(m, *preface, kContentStorage, kKeyLength)) : nullptr;
    if (storage && storage->kind == kContentStorageSet) {
        const unsigned char* refs = nullptr;
        uint32_t count = ref_count(m, *storage, kPackages, &refs);
        for (uint32_t i = 0; i < count; ++i) {
            const LocalSet* package = find_set(m, refs + kKeyLength * i);
            if (package && package->kind == kMaterialPackageSet) return package;
        }
    }
    return first_of_kind(m, kMaterialPackageSet);
}

// Data definitions of picture and sound tracks; older files use the AAF
// identifiers in their place.
static const unsigned char kPictureData[13] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01,
                                               0x00, 0x01, 0x03, 0x02, 0x02, 0x01};
static const unsigned char kSoundData[13] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01,
                                             0x00, 0x01, 0x03, 0x02, 0x02, 0x02};
static const unsigned char kAafPictureData[16] = {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                                  0x6F, 0x3C, 0x8C, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};
static const unsigned char kAafSoundData[16] = {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                                0x78, 0xE1, 0xEB, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};

enum MaterialTrackKind { kOtherTrack, kPictureTrack, kSoundTrack };

static MaterialTrackKind track_kind(const unsigned char* definition) {
    if (!definition) return kOtherTrack;
    if (same_label(definition, kPictureData, sizeof kPictureData) || memcmp(definition, kAafPictureData, 16) == 0)
        return kPictureTrack;
    if (same_label(definition, kSoundData, sizeof kSoundData) || memcmp(definition, kAafSoundData, 16) == 0)
        return kSoundTrack;
    return kOtherTrack;
}

// What the header metadata says of the file.
struct Summary {
    double duration;         // the longest picture or sound track of the material package
    double track_rate;       // edit rate of its first picture track
    const LocalSet* picture; // the first picture and sound descriptors
    const LocalSet* sound;
    const unsigned char* operational_pattern;
    bool has_picture_track;
    bool has_sound_track;
};

static void read_material_tracks(const Metadata& m, Summary* s) {
    const LocalSet* package = material_package(m);
    if (!package) return;
    const unsigned char* refs = nullptr;
    uint32_t count = ref_count(m, *package, kTracks, &refs);
    for (uint32_t i = 0; i < count; ++i) {
        const LocalSet* track = find_set(m, refs + kKeyLength * i);
        if (!track || track->kind != kTrackSet) continue;
        const LocalSet* sequence = find_set(m, item(m, *track, kSequence, kKeyLength));
        if (!sequence) continue;
        MaterialTrackKind kind = track_kind(item(m, *sequence, kDataDefinition, kKeyLength));
        if (kind == kOtherTrack) continue;
        double rate = rational_item(m, *track, kEditRate);
        if (kind == kPictureTrack) {
            if (!s->has_picture_track) s->track_rate = rate;
            s->has_picture_track = true;
        } else {
            s->has_sound_track = true;
        }
        // A duration of -1 stands for "not known".
        const unsigned char* d = item(m, *sequence, kDuration, 8);
        int64_t length = d ? int64_t(read_u64be(d)) : -1;
        if (length > 0 && rate > 0 && double(length) / rate > s->duration) s->duration = double(length) / rate;
    }
}

static void summarise(const Metadata& m, Summary* s) {
    read_material_tracks(m, s);
    for (int i = 0; i < m.count; ++i) {
        if (!s->picture && is_picture_set(m.sets[i].kind)) s->picture = &m.sets[i];
        if (!s->sound && is_sound_set(m.sets[i].kind)) s->sound = &m.sets[i];
    }
    const LocalSet* preface = first_of_kind(m, kPrefaceSet);
    if (preface) s->operational_pattern = item(m, *preface, kOperationalPattern, kKeyLength);
}

// ---------------------------------------------------------------------------
// The record.

struct Pattern {
    unsigned char item;     // byte 13: item complexity; 0x10 for OP-Atom
    unsigned char package;  // byte 14: package complexity
    const char* name;
};

static const Pattern kPatterns[] = {
    {0x01, 0x01, "OP1a"}, {0x01, 0x02, "OP1b"}, {0x01, 0x03, "OP1c"},
    {0x02, 0x01, "OP2a"}, {0x02, 0x02, "OP2b"}, {0x02, 0x03, "OP2c"},
    {0x03, 0x01, "OP3a"}, {0x03, 0x02, "OP3b"}, {0x03, 0x03, "OP3c"},
};
static const unsigned char kPatternPrefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01,
                                                 0x01, 0x00, 0x0D, 0x01, 0x02, 0x01};
static const unsigned char kOpAtom = 0x10;

static const char* pattern_name(const unsigned char* ul) {
    if (!ul || !same_label(ul, kPatternPrefix, sizeof kPatternPrefix)) return nullptr;
    if (ul[12] == kOpAtom) return "OP-Atom";
    for (const Pattern& p : kPatterns)
        if (p.item == ul[12] && p.package == ul[13]) return p.name;
    return nullptr;
}

static const char* const kFrameLayouts[] = {"full frame", "separate fields", "single field",
                                            "mixed fields", "segmented frame"};
static const unsigned char kFullFrame = 0;
static const unsigned char kSeparateFields = 1;
static const unsigned char kMixedFields = 3;

static void add_note(IdentResult* record, const char* line) {
    size_t used = strlen(record->format.notes);
    size_t room = sizeof record->format.notes - 1 - used;
    strncat(record->format.notes, line, room);
}

// The picture descriptor's stored and shown size, aspect ratio, layout and
// bit depth, for the format's notes.
static void note_picture(const Metadata& m, const LocalSet& p, IdentResult* record) {
    char line[256];
    int n = snprintf(line, sizeof line, "  Picture: %u x %u stored", u32_item(m, p, kStoredWidth),
                     u32_item(m, p, kStoredHeight));
    uint32_t shown_width = u32_item(m, p, kDisplayWidth), shown_height = u32_item(m, p, kDisplayHeight);
    if (shown_width && shown_height)
        n += snprintf(line + n, sizeof line - n, ", %u x %u shown", shown_width, shown_height);
    const unsigned char* aspect = item(m, p, kAspectRatio, 8);
    if (aspect && int32_t(read_u32be(aspect)) > 0 && int32_t(read_u32be(aspect + 4)) > 0)
        n += snprintf(line + n, sizeof line - n, ", aspect %d:%d", int32_t(read_u32be(aspect)),
                      int32_t(read_u32be(aspect + 4)));
    const unsigned char* layout = item(m, p, kFrameLayout, 1);
    if (layout && *layout < sizeof kFrameLayouts / sizeof kFrameLayouts[0])
        n += snprintf(line + n, sizeof line - n, ", %s", kFrameLayouts[*layout]);
    uint32_t depth = u32_item(m, p, kComponentDepth);
    if (depth) snprintf(line + n, sizeof line - n, ", %u-bit", depth);
    add_note(record, line);
    add_note(record, "\n");
}

static CodecKey fill_picture(const Metadata& m, const Summary& s, const unsigned char* batch_label,
                             IdentResult* record) {
    record->has_video = 1;
    const LocalSet* p = s.picture;
    double rate = s.track_rate;
    CodecKey key = container_codec(batch_label, true);
    if (p) {
        record->width = fit_int32(u32_item(m, *p, kStoredWidth));
        uint64_t height = u32_item(m, *p, kStoredHeight);
        // Separate fields: the stored height is that of one field.
        const unsigned char* layout = item(m, *p, kFrameLayout, 1);
        if (layout && *layout == kSeparateFields) height *= 2;
        record->height = fit_int32(height);
        if (rational_item(m, *p, kSampleRate) > 0) rate = rational_item(m, *p, kSampleRate);
        CodecKey own = container_codec(item(m, *p, kEssenceContainer, kKeyLength), true);
        if (own.section) key = own;
        CodecKey coded = coding_codec(item(m, *p, kPictureCoding, kKeyLength));
        if (coded.section) key = coded;
        note_picture(m, *p, record);
    }
    record->frame_rate = rate;
    set_video_codec(record, key);
    return key;
}

static CodecKey fill_sound(const Metadata& m, const Summary& s, const unsigned char* batch_label,
                           IdentResult* record) {
    record->has_audio = 1;
    const LocalSet* a = s.sound;
    CodecKey key = container_codec(batch_label, false);
    if (a) {
        record->sample_rate = round_to_int32(rational_item(m, *a, kAudioSamplingRate));
        record->channels = fit_int32(u32_item(m, *a, kChannelCount));
        uint32_t bits = u32_item(m, *a, kQuantizationBits);
        CodecKey own = container_codec(item(m, *a, kEssenceContainer, kKeyLength), false);
        if (own.section) key = own;
        CodecKey coded = coding_codec(item(m, *a, kSoundCoding, kKeyLength));
        if (coded.section) key = coded;
        if (!key.section && (a->kind == kWaveSet || a->kind == kAes3Set)) key = {"msaud", 0x0001};
        bool pcm = key.section && ((strcmp(key.section, "msaud") == 0 && key.code == 0x0001) ||
                                   (strcmp(key.section, "qtaud") == 0 && key.code == fourcc("twos")));
        if (pcm && bits % 8 == 0)
            record->audio_byte_rate = round_to_int32(double(record->sample_rate) * record->channels * (bits / 8));
        if (bits) {
            char line[64];
            snprintf(line, sizeof line, "  Sound: %u-bit\n", bits);
            add_note(record, line);
        }
    }
    set_audio_codec(record, key);
    return key;
}

// The picture as a track: beyond the record, the depth, the scan that the
// frame layout gives and the display aspect ratio.
static void add_picture_track(const Metadata& m, const Summary& s, CodecKey key, IdentResult* record) {
    TrackInfo* track = add_record_video_track(record, key);
    if (!track || !s.picture) return;
    const LocalSet& p = *s.picture;
    uint32_t depth = u32_item(m, p, kComponentDepth);
    if (depth > 0 && depth <= 32) track->bit_depth = int32_t(depth);
    const unsigned char* layout = item(m, p, kFrameLayout, 1);
    if (layout && *layout == kFullFrame) track->scan = kScanProgressive;
    if (layout && (*layout == kSeparateFields || *layout == kMixedFields)) track->scan = kScanInterlaced;
    const unsigned char* aspect = item(m, p, kAspectRatio, 8);
    if (aspect && int32_t(read_u32be(aspect)) > 0 && int32_t(read_u32be(aspect + 4)) > 0)
        set_display_aspect(track, 1, 1, int32_t(read_u32be(aspect)), int32_t(read_u32be(aspect + 4)));
}

static void add_sound_track(const Metadata& m, const Summary& s, CodecKey key, IdentResult* record) {
    TrackInfo* track = add_record_audio_track(record, key);
    if (!track || !s.sound) return;
    uint32_t bits = u32_item(m, *s.sound, kQuantizationBits);
    if (bits > 0 && bits <= 64) track->bits_per_sample = int32_t(bits);
}

static void fill_record(FILE* file, const Metadata& m, const Summary& s, const PartitionPack& pack,
                        IdentResult* record) {
    const unsigned char* op = s.operational_pattern ? s.operational_pattern : pack.operational_pattern;
    const char* pattern = pattern_name(pack.operational_pattern);
    if (!pattern) pattern = pattern_name(op);
    char name[65];
    snprintf(name, sizeof name, "Material Exchange Format (MXF)%s%s", pattern ? " " : "", pattern ? pattern : "");
    set_format(record, {name, "MXF", "Society of Motion Picture and Television Engineers", "https://www.smpte.org"});
    bool picture = s.has_picture_track || s.picture, sound = s.has_sound_track || s.sound;
    CodecKey picture_key = picture ? fill_picture(m, s, pack.first_container, record) : CodecKey{};
    CodecKey sound_key = sound ? fill_sound(m, s, pack.first_container, record) : CodecKey{};
    set_duration(file, record, s.duration);
    if (picture) add_picture_track(m, s, picture_key, record);
    if (sound) add_sound_track(m, s, sound_key, record);
}

// ---------------------------------------------------------------------------
// Finding the partitions.

// Everything one identification holds, in one allocation.
struct MxfWork {
    unsigned char window[kMetadataWindow];
    unsigned char footer_window[kFooterWindow];
    LocalSet header_sets[kMaxSets];
    LocalSet footer_sets[kMaxSets];
    Metadata header;
    Metadata footer;
};

// The header partition key at the start of the window (the file's first
// bytes) or after a run-in: gives its position, or -1.
static int64_t find_header_partition(const unsigned char* window, size_t size) {
    if (size < kKeyLength) return -1;
    const size_t limit = size - kKeyLength + 1 < kRunInLimit ? size - kKeyLength + 1 : kRunInLimit;
    for (size_t at = 0; at < limit; ++at) {
        const void* hit = memchr(window + at, kUlPrefix[0], limit - at);
        if (!hit) break;
        at = size_t(static_cast<const unsigned char*>(hit) - window);
        if (is_partition_key(window + at, kHeaderPartition)) return int64_t(at);
    }
    return -1;
}

// Where the footer partition starts in the file: the header partition pack
// says, or else the last entry of the random index pack at the end.
static int64_t find_footer(FILE* file, int64_t header_start, const PartitionPack& pack, unsigned char* window) {
    int64_t length = file_length(file);
    if (length <= 0) return -1;
    if (pack.footer_offset != 0)
        return pack.footer_offset < uint64_t(length) ? header_start + int64_t(pack.footer_offset) : -1;
    int64_t start = length > int64_t(kFooterWindow) ? length - int64_t(kFooterWindow) : 0;
    size_t size = read_window(file, start, window, kFooterWindow);
    if (size < 4) return -1;
    uint32_t rip_length = read_u32be(window + size - 4);
    if (rip_length > size) return -1;
    Klv klv;
    if (!read_klv(window, size, size - rip_length, &klv) || !is_partition_key(klv.key, kRipKind) ||
        klv.key[14] != 0x01 || klv.length < kRipEntry + 4)
        return -1;
    const unsigned char* last = window + klv.value + klv.length - 4 - kRipEntry;
    uint64_t offset = read_u64be(last + 4);
    return offset < uint64_t(length) ? header_start + int64_t(offset) : -1;
}

// The footer partition's header metadata, when it holds any.
static bool read_footer_metadata(FILE* file, int64_t footer, unsigned char* window, Metadata* m) {
    size_t size = read_window(file, footer, window, kFooterWindow);
    PartitionPack pack;
    if (!read_partition_pack(window, size, 0, kFooterPartition, &pack) || pack.header_byte_count == 0)
        return false;
    walk_metadata(window, size, pack.end, m);
    return m->count > 0;
}

// Where the header metadata ends: HeaderByteCount bytes counted from
// behind the fill that aligns the pack's end; past the window when the
// count is not given.
static uint64_t metadata_end(const unsigned char* d, size_t size, const PartitionPack& pack) {
    if (pack.header_byte_count == 0) return UINT64_MAX;
    size_t at = pack.end;
    Klv fill;
    if (read_klv(d, size, at, &fill) && same_label(fill.key, kFillKey, sizeof kFillKey)) at = fill.value + fill.length;
    return pack.header_byte_count > UINT64_MAX - at ? UINT64_MAX : at + pack.header_byte_count;
}

bool identify_mxf(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    MxfWork* work = static_cast<MxfWork*>(malloc(sizeof(MxfWork)));
    if (!work) return false;
    // The first 64 KiB hold the header partition pack, after any run-in,
    // and mostly the whole header metadata too.
    size_t size = read_window(file, 0, work->window, kFirstRead);
    int64_t start = find_header_partition(work->window, size);
    if (start > 0) size = read_window(file, start, work->window, kFirstRead);
    PartitionPack pack;
    bool recognised = start >= 0 && read_partition_pack(work->window, size, 0, kHeaderPartition, &pack);
    // Where the pack or the metadata it announces runs past what was read,
    // the longer window is read.
    if (start >= 0 && size == kFirstRead && (!recognised || metadata_end(work->window, size, pack) > size)) {
        size = read_window(file, start, work->window, kMetadataWindow);
        recognised = read_partition_pack(work->window, size, 0, kHeaderPartition, &pack);
    }
    if (!recognised) {
        free(work);
        return false;
    }
    Metadata* used = &work->header;
    used->sets = work->header_sets;
    used->count = used->primer_count = 0;
    walk_metadata(work->window, size, pack.end, used);
    // An open and incomplete header may lack what the footer's copy of the
    // metadata holds.
    if (pack.status == kOpenIncomplete) {
        int64_t footer = find_footer(file, start, pack, work->footer_window);
        Metadata* closed = &work->footer;
        closed->sets = work->footer_sets;
        closed->count = closed->primer_count = 0;
        if (footer > start && read_footer_metadata(file, footer, work->footer_window, closed)) used = closed;
    }
    Summary summary = {};
    summarise(*used, &summary);
    fill_record(file, *used, summary, pack, record);
    free(work);
    return true;
}
