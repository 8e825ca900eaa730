/*
 * Keeps the record's growable lists of tracks and chapters, starts each new entry at its "not
 * known" values, and turns code points and speaker layouts into names and channel masks. add_track
 * and add_chapter share make_room, which doubles each array up to kMaxTracks or kMaxChapters.
 * Because realloc may move the array, a pointer returned by an earlier add can be stale after a
 * later one. The record-derived tracks copy the record's fields as they stand, so they belong
 * after those fields are set.
 */
#include "model/tracks.h"

#include <cstdlib>
#include <cstring>

#include "model/codec_db.h"

// Grows a list by doubling, up to its bound; false at the bound or when no
// memory is left (the list stays as it was).
static bool make_room(void** items, int32_t count, int32_t* capacity, int32_t bound, size_t item_size) {
    // The capacity goes 4, 8, 16 and so on, clamped at the bound; for chapters the last step is
    // 512 to 1024.
    if (count < *capacity) return true;
    // Reached only when the array is full; at the bound the list stops growing and the caller gets
    // false.
    if (count >= bound) return false;
    int32_t wanted = *capacity == 0 ? 4 : *capacity * 2;
    if (wanted > bound) wanted = bound;
    // If realloc fails, the old block and *capacity stay as they were. The product cannot overflow
    // because wanted is at most 1024.
    void* grown = realloc(*items, size_t(wanted) * item_size);
    if (!grown) return false;
    *items = grown;
    *capacity = wanted;
    return true;
}

TrackInfo* add_track(IdentResult* record, TrackKind kind) {
    // The pointer goes through a local void* so that one helper serves both lists; record->tracks
    // is written back only after make_room succeeds.
    void* items = record->tracks;
    if (!make_room(&items, record->track_count, &record->track_capacity, kMaxTracks, sizeof(TrackInfo)))
        return nullptr;
    record->tracks = static_cast<TrackInfo*>(items);
    // The post-increment makes the new slot index the old count.
    TrackInfo* track = &record->tracks[record->track_count++];
    // Zeroing empties every string, nulls codec_section and clears the counts. The fields set
    // below use -1 rather than 0 for "not known".
    memset(track, 0, sizeof *track);
    track->kind = kind;
    track->default_flag = -1;
    track->forced_flag = -1;
    track->colour_primaries = -1;
    track->colour_transfer = -1;
    track->colour_matrix = -1;
    track->colour_range = -1;
    track->profile = -1;
    track->level = -1;
    return track;
}

TrackInfo* add_record_video_track(IdentResult* record, CodecKey key) {
    TrackInfo* track = add_track(record, kTrackVideo);
    if (!track) return nullptr;
    // A key with a null section leaves the track without a codec, but the track is still added.
    set_track_codec(track, key);
    track->width = record->width;
    track->height = record->height;
    track->frame_rate = record->frame_rate;
    track->duration = record->duration;
    // The level is not read here: left out rather than given as "none".
    track->level = -2;
    return track;
}

TrackInfo* add_record_audio_track(IdentResult* record, CodecKey key) {
    TrackInfo* track = add_track(record, kTrackAudio);
    if (!track) return nullptr;
    set_track_codec(track, key);
    track->sample_rate = record->sample_rate;
    track->channels = record->channels;
    track->duration = record->duration;
    return track;
}

void add_record_tracks(IdentResult* record) {
    // Any track already added, even one the identifier added itself, stops the record's picture
    // and sound from being added again.
    if (record->track_count > 0) return;
    // The track is added even when video_codec_section is null; set_track_codec then leaves its
    // codec unset.
    if (record->has_video)
        add_record_video_track(record, {record->video_codec_section, record->video_codec_id});
    if (record->has_audio)
        add_record_audio_track(record, {record->audio_codec_section, record->audio_codec_id});
}

ChapterInfo* add_chapter(IdentResult* record) {
    void* items = record->chapters;
    if (!make_room(&items, record->chapter_count, &record->chapter_capacity, kMaxChapters,
                   sizeof(ChapterInfo)))
        return nullptr;
    record->chapters = static_cast<ChapterInfo*>(items);
    ChapterInfo* chapter = &record->chapters[record->chapter_count++];
    memset(chapter, 0, sizeof *chapter);
    // Start stays 0 from the memset. An end of -1 marks it as not known.
    chapter->end = -1;
    return chapter;
}

TrackInfo* find_track(IdentResult* record, int64_t id) {
    for (int32_t i = 0; i < record->track_count; ++i) {
        // Tracks without has_id never match, so a zeroed id of 0 cannot be found by mistake. The
        // first track with the id wins.
        if (record->tracks[i].has_id && record->tracks[i].id == id) return &record->tracks[i];
    }
    return nullptr;
}

void set_track_codec(TrackInfo* track, CodecKey key) {
    // A null section keeps any key set earlier.
    if (!key.section) return;
    track->codec_section = key.section;
    track->codec_id = key.code;
}

bool describe_track_codec(const TrackInfo& track, FormatInfo* dest) {
    // Clearing comes first, so on a false result dest is always empty.
    memset(dest, 0, sizeof *dest);
    if (!track.codec_section) return false;
    lookup_codec(track.codec_section, track.codec_id, dest);
    // Success is judged by whether lookup_codec wrote a name.
    return dest->name[0] != '\0';
}

void set_track_text(char* dst, size_t cap, const unsigned char* text, size_t length, TextEncoding encoding) {
    // decode_to_utf8 needs cap > 0 for its terminator, so a zero-sized buffer is skipped.
    if (cap == 0) return;
    decode_to_utf8(text, length, encoding, dst, cap);
}

static int64_t gcd(int64_t a, int64_t b) {
    // Euclid's algorithm. Example: gcd(1920, 1080) goes 1920 mod 1080 = 840, then 240, then 120,
    // then 0, giving 120.
    while (b != 0) {
        int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void set_display_aspect(TrackInfo* track, int64_t width, int64_t height, int64_t sar_num, int64_t sar_den) {
    // Sizes and ratios come from 16- and 32-bit fields: bounded so that the
    // products below stay far from overflow.
    const int64_t kLargest = int64_t(1) << 30;
    // With both factors at most 2^30, each product stays at or below 2^60, well inside int64_t. A
    // missing or huge size sets nothing.
    if (width <= 0 || height <= 0 || width > kLargest || height > kLargest) return;
    // A zero, negative or oversized sample ratio is taken as square (1:1).
    if (sar_num <= 0 || sar_den <= 0 || sar_num > kLargest || sar_den > kLargest) sar_num = sar_den = 1;
    int64_t num = width * sar_num;
    int64_t den = height * sar_den;
    // Both terms are positive here, so g is positive. Example: 1920x1080 with 1:1 gives 1920/120 :
    // 1080/120 = 16:9.
    int64_t g = gcd(num, den);
    num /= g;
    den /= g;
    // A ratio that does not reduce to small numbers is still a ratio; keep
    // it within the record's 32-bit fields.
    while (num > INT32_MAX || den > INT32_MAX) {
        // Halving both terms keeps the ratio roughly the same. This is only reached when the
        // reduced terms are coprime and large.
        num /= 2;
        den /= 2;
    }
    // Heavy halving of an extreme ratio can make the smaller term 0; then no ratio is set rather
    // than a zero side.
    if (num <= 0 || den <= 0) return;
    track->dar_num = int32_t(num);
    track->dar_den = int32_t(den);
}

uint8_t track_hdr_flags(const TrackInfo& track) {
    uint8_t flags = track.hdr;
    // In kTransfers below, 16 is smpte2084 (PQ) and 18 is arib-std-b67 (HLG). These flags are
    // added to what the file signals, never removed.
    if (track.colour_transfer == 16) flags |= kHdr10;
    if (track.colour_transfer == 18) flags |= kHlg;
    return flags;
}

// ---------------------------------------------------------------------------
// Names of colour code points and channel layouts, as other tools print
// them.

struct CodeName {
    int code;
    const char* name;
};

template <size_t N>
static const char* name_of(const CodeName (&table)[N], int code) {
    for (const CodeName& entry : table) {
        if (entry.code == code) return entry.name;
    }
    return nullptr;
}

// A code absent from the table, such as 2, gives null, so the writers leave it out.
static const CodeName kPrimaries[] = {
    {1, "bt709"},     {4, "bt470m"},    {5, "bt470bg"},   {6, "smpte170m"}, {7, "smpte240m"},
    {8, "film"},      {9, "bt2020"},    {10, "smpte428"}, {11, "smpte431"}, {12, "smpte432"},
    {22, "jedec-p22"},
};

static const CodeName kTransfers[] = {
    {1, "bt709"},         {4, "bt470m"},        {5, "bt470bg"},   {6, "smpte170m"},
    {7, "smpte240m"},     {8, "linear"},        {9, "log100"},    {10, "log316"},
    {11, "iec61966-2-4"}, {12, "bt1361e"},      {13, "iec61966-2-1"}, {14, "bt2020-10"},
    {15, "bt2020-12"},    {16, "smpte2084"},    {17, "smpte428"}, {18, "arib-std-b67"},
};

static const CodeName kMatrices[] = {
    {0, "gbr"},       {1, "bt709"},     {4, "fcc"},       {5, "bt470bg"},
    {6, "smpte170m"}, {7, "smpte240m"}, {8, "ycgco"},     {9, "bt2020nc"},
    {10, "bt2020c"},  {11, "smpte2085"}, {12, "chroma-derived-nc"}, {13, "chroma-derived-c"},
    {14, "ictcp"},
};

// A colour_range of -1 (not given) finds no entry and gives null.
static const CodeName kRanges[] = {{0, "tv"}, {1, "pc"}};

const char* colour_primaries_name(int code) { return name_of(kPrimaries, code); }
const char* colour_transfer_name(int code) { return name_of(kTransfers, code); }
const char* colour_matrix_name(int code) { return name_of(kMatrices, code); }
const char* colour_range_name(int code) { return name_of(kRanges, code); }

// Masks must match exactly, so a layout with one extra bit (stereo plus kSpeakerTC, say) has no
// name.
static const struct {
    uint64_t mask;
    const char* name;
} kLayouts[] = {
    {kSpeakerFC, "mono"},
    {kSpeakerFL | kSpeakerFR, "stereo"},
    {kSpeakerFL | kSpeakerFR | kSpeakerLFE, "2.1"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC, "3.0"},
    {kSpeakerFL | kSpeakerFR | kSpeakerBC, "3.0(back)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerBC, "4.0"},
    {kSpeakerFL | kSpeakerFR | kSpeakerBL | kSpeakerBR, "quad"},
    {kSpeakerFL | kSpeakerFR | kSpeakerSL | kSpeakerSR, "quad(side)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerLFE, "3.1"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerBL | kSpeakerBR, "5.0"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerSL | kSpeakerSR, "5.0(side)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerLFE | kSpeakerBC, "4.1"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerLFE | kSpeakerBL | kSpeakerBR, "5.1"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerLFE | kSpeakerSL | kSpeakerSR, "5.1(side)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerSL | kSpeakerSR | kSpeakerBC, "6.0"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFLC | kSpeakerFRC | kSpeakerSL | kSpeakerSR, "6.0(front)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerBL | kSpeakerBR | kSpeakerBC, "hexagonal"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerLFE | kSpeakerSL | kSpeakerSR | kSpeakerBC, "6.1"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerLFE | kSpeakerBL | kSpeakerBR | kSpeakerBC, "6.1(back)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerLFE | kSpeakerFLC | kSpeakerFRC | kSpeakerSL | kSpeakerSR, "6.1(front)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerSL | kSpeakerSR | kSpeakerBL | kSpeakerBR, "7.0"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerSL | kSpeakerSR | kSpeakerFLC | kSpeakerFRC, "7.0(front)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerLFE | kSpeakerSL | kSpeakerSR | kSpeakerBL | kSpeakerBR,
     "7.1"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerLFE | kSpeakerSL | kSpeakerSR | kSpeakerFLC | kSpeakerFRC,
     "7.1(wide)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerLFE | kSpeakerBL | kSpeakerBR | kSpeakerFLC | kSpeakerFRC,
     "7.1(wide-side)"},
    {kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerSL | kSpeakerSR | kSpeakerBL | kSpeakerBR | kSpeakerBC,
     "octagonal"},
};

const char* channel_layout_name(uint64_t mask) {
    for (const auto& layout : kLayouts) {
        if (layout.mask == mask) return layout.name;
    }
    return nullptr;
}

uint64_t ac3_channel_mask(int acmod, bool lfe) {
    // Audio coding modes 0 to 7: 1+1 (two independent channels, shown as a
    // pair), 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2 (front/surround).
    static const uint64_t kModes[8] = {
        kSpeakerFL | kSpeakerFR,
        kSpeakerFC,
        kSpeakerFL | kSpeakerFR,
        kSpeakerFL | kSpeakerFR | kSpeakerFC,
        kSpeakerFL | kSpeakerFR | kSpeakerBC,
        kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerBC,
        kSpeakerFL | kSpeakerFR | kSpeakerSL | kSpeakerSR,
        kSpeakerFL | kSpeakerFR | kSpeakerFC | kSpeakerSL | kSpeakerSR,
    };
    // Out-of-range modes return before kModes is indexed.
    if (acmod < 0 || acmod > 7) return 0;
    // Example: acmod 7 with LFE gives FL FR FC SL SR LFE, which channel_layout_name names
    // "5.1(side)".
    return kModes[acmod] | (lfe ? uint64_t(kSpeakerLFE) : 0);
}

uint64_t aac_channel_mask(int channel_configuration) {
    static const uint64_t kFront3 = kSpeakerFL | kSpeakerFR | kSpeakerFC;
    // Configuration 0, 8 to 10 and anything above 12 fall to the default and give 0. Example: 6
    // gives the front three, BL, BR and LFE, named "5.1".
    switch (channel_configuration) {
        case 1: return kSpeakerFC;
        case 2: return kSpeakerFL | kSpeakerFR;
        case 3: return kFront3;
        case 4: return kFront3 | kSpeakerBC;
        case 5: return kFront3 | kSpeakerBL | kSpeakerBR;
        case 6: return kFront3 | kSpeakerBL | kSpeakerBR | kSpeakerLFE;
        case 7: return kFront3 | kSpeakerBL | kSpeakerBR | kSpeakerLFE | kSpeakerFLC | kSpeakerFRC;
        case 11: return kFront3 | kSpeakerBL | kSpeakerBR | kSpeakerLFE | kSpeakerBC;
        case 12: return kFront3 | kSpeakerSL | kSpeakerSR | kSpeakerBL | kSpeakerBR | kSpeakerLFE;
        default: return 0;
    }
}

uint64_t vorbis_channel_mask(int channels) {
    static const uint64_t kFront3 = kSpeakerFL | kSpeakerFR | kSpeakerFC;
    static const uint64_t kOrders[9] = {
        0,
        kSpeakerFC,
        kSpeakerFL | kSpeakerFR,
        kFront3,
        kSpeakerFL | kSpeakerFR | kSpeakerBL | kSpeakerBR,
        kFront3 | kSpeakerBL | kSpeakerBR,
        kFront3 | kSpeakerBL | kSpeakerBR | kSpeakerLFE,
        kFront3 | kSpeakerSL | kSpeakerSR | kSpeakerBC | kSpeakerLFE,
        kFront3 | kSpeakerSL | kSpeakerSR | kSpeakerBL | kSpeakerBR | kSpeakerLFE,
    };
    // Index 0 of kOrders is never returned, because counts below 1 are refused. Example: 7
    // channels give FL FR FC SL SR BC LFE, named "6.1".
    if (channels < 1 || channels > 8) return 0;
    return kOrders[channels];
}
