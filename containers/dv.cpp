#include "containers/dv.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/tracks.h"
#include "platform/platform.h"

// DV data is a run of 80-byte DIF blocks: a 3-byte block ID, then 77 bytes.
// A frame is 10 (525/60) or 12 (625/50) DIF sequences per channel of 150
// blocks each: a header block, 2 subcode blocks, 3 video auxiliary (VAUX)
// blocks, then video blocks with an audio block at every 16th place from
// block 6.
static const size_t kBlock = 80;
static const size_t kSequence = 150 * kBlock;
// The first two sequences: the audio source pack may lie in either.
static const size_t kWindow = 2 * kSequence;
// Section types (the top 3 bits of the block ID's first byte) of the first
// blocks of a sequence.
enum Section { kHeaderSection = 0, kSubcodeSection = 1, kVauxSection = 2, kAudioSection = 3 };
static const int kLeadingSections[7] = {kHeaderSection, kSubcodeSection, kSubcodeSection, kVauxSection,
                                        kVauxSection,   kVauxSection,    kAudioSection};

// The header block: byte 3 bit 7 is the DSF (0 525/60, 1 625/50), bit 6 is
// zero and bits 5-0 are set; byte 4 bits 2-0 are the APT (0 consumer DV,
// else SMPTE 314M).
static const unsigned char kDsf = 0x80;
// Packs are 5 bytes: a pack ID, then 4 bytes. The VAUX source pack (0x60)
// sits 48 bytes into the sequence's third VAUX block, its source control
// pack (0x61) right behind it; the audio source pack (0x50) begins an audio
// block's payload: the 9th of an even sequence, the first of an odd one.
static const size_t kVauxSource = 5 * kBlock + 48;
static const size_t kVauxControl = 5 * kBlock + 53;
static const size_t kAudioSourceEven = 6 * kBlock + 3 * 16 * kBlock + 3;
static const size_t kAudioSourceOdd = kSequence + 6 * kBlock + 3;
static const unsigned char kVauxSourceId = 0x60;
static const unsigned char kVauxControlId = 0x61;
static const unsigned char kAudioSourceId = 0x50;

// What the header block's DSF and the VAUX source pack's video STYPE make
// of the frame: picture, rate, frame size and the codec key. The kind is the
// name the format's notes give it.
struct DvProfile {
    bool pal;
    unsigned char stype;
    int apt;  // 0 or 1 (any non-zero APT); -1: either
    int32_t width;
    int32_t height;
    int32_t rate_num;
    int32_t rate_den;
    int64_t frame_size;
    const char* kind;
    CodecKey key;
};

static const DvProfile kDvProfiles[] = {
    {false, 0x00, -1, 720, 480, 30000, 1001, 120000, "DV25", {"qtvid", fourcc("dvc ")}},
    {true, 0x00, 0, 720, 576, 25, 1, 144000, "DV25", {"qtvid", fourcc("dvcp")}},
    {true, 0x00, 1, 720, 576, 25, 1, 144000, "DVCPRO", {"qtvid", fourcc("dvpp")}},
    {true, 0x01, -1, 720, 576, 25, 1, 144000, "DV25", {"qtvid", fourcc("dvcp")}},
    {false, 0x04, -1, 720, 480, 30000, 1001, 240000, "DVCPRO50", {"qtvid", fourcc("dv5n")}},
    {true, 0x04, -1, 720, 576, 25, 1, 288000, "DVCPRO50", {"qtvid", fourcc("dv5p")}},
    {false, 0x14, -1, 1280, 1080, 30000, 1001, 480000, "DVCPRO HD 1080i", {"qtvid", fourcc("dvh6")}},
    {true, 0x14, -1, 1440, 1080, 25, 1, 576000, "DVCPRO HD 1080i", {"qtvid", fourcc("dvh5")}},
    {false, 0x18, -1, 960, 720, 60000, 1001, 240000, "DVCPRO HD 720p", {"qtvid", fourcc("dvhp")}},
    {true, 0x18, -1, 960, 720, 50, 1, 288000, "DVCPRO HD 720p", {"qtvid", fourcc("dvhq")}},
};

static const DvProfile* find_profile(bool pal, unsigned char stype, int apt) {
    for (const DvProfile& p : kDvProfiles)
        if (p.pal == pal && p.stype == stype && (p.apt < 0 || p.apt == (apt != 0))) return &p;
    return nullptr;
}

// The audio source pack's SMP field: the sample rate.
static const int32_t kDvSampleRates[3] = {48000, 44100, 32000};
// Its QU field: the quantisation.
static const int kDvSampleBits[3] = {16, 12, 20};
static const unsigned char kNoAudio = 0x0F;
// Its audio STYPE: the stereo pairs a frame carries (1 at 25 Mb/s, 2 at 50,
// 4 at 100; 1 is not defined).
static const int kDvStereoPairs[4] = {1, 0, 2, 4};

// The first blocks of the first sequence, each a block of sequence 0 and
// channel 0 with its section type in its place.
static bool has_dv_signature(const unsigned char* d, size_t size) {
    if (size < 7 * kBlock) return false;
    if (d[0] != 0x1F || d[1] != 0x07 || d[2] != 0x00 || (d[3] & 0x7F) != 0x3F) return false;
    for (size_t i = 1; i < 7; ++i) {
        const unsigned char* id = d + i * kBlock;
        if (id[0] >> 5 != kLeadingSections[i] || (id[1] & 0xF8) != 0) return false;
    }
    return true;
}

static void add_note(IdentResult* record, const char* line) {
    size_t used = strlen(record->format.notes);
    strncat(record->format.notes, line, sizeof record->format.notes - 1 - used);
}

static void read_video(FILE* file, const unsigned char* d, IdentResult* record) {
    int apt = d[4] & 0x07;
    const unsigned char* source = d + kVauxSource;
    if (source[0] != kVauxSourceId) return;
    unsigned char stype = source[3] & 0x1F;
    // Some writers leave the DSF clear in 625/50 files; the pack's 50/60
    // flag (bit 5) tells them apart.
    bool pal = (d[3] & kDsf) != 0 || (source[3] & 0x20) != 0;
    const DvProfile* profile = find_profile(pal, stype, apt);
    if (!profile) return;
    record->has_video = 1;
    record->width = profile->width;
    record->height = profile->height;
    record->frame_rate = double(profile->rate_num) / profile->rate_den;
    set_video_codec(record, profile->key);

    // DISP: 2 is 16:9; 7 is 16:9 in consumer DV (APT 0).
    const unsigned char* control = d + kVauxControl;
    bool wide = false;
    if (control[0] == kVauxControlId) {
        unsigned disp = control[2] & 0x07;
        wide = disp == 2 || (disp == 7 && apt == 0);
    }
    char line[128];
    snprintf(line, sizeof line, "  %s, %s, %s\n", profile->pal ? "625/50" : "525/60", profile->kind,
             control[0] == kVauxControlId ? (wide ? "16:9" : "4:3") : "aspect not given");
    add_note(record, line);

    int64_t length = file_length(file);
    if (length > 0) {
        int64_t frames = length / profile->frame_size;
        set_duration(file, record, double(frames) * profile->rate_den / profile->rate_num);
    }

    TrackInfo* track = add_record_video_track(record, profile->key);
    if (!track) return;
    track->bit_depth = 8;
    track->level = -1;  // DV has no levels
    // Only DVCPRO HD 720p is sent as whole frames.
    track->scan = profile->stype == 0x18 ? kScanProgressive : kScanInterlaced;
    if (control[0] == kVauxControlId) {
        track->dar_num = wide ? 16 : 4;
        track->dar_den = wide ? 9 : 3;
    }
}

// The audio source pack: AF_SIZE, then CHN and the audio mode, the 50/60
// flag and audio STYPE, then the SMP and QU fields. Each audio stream a
// decoder makes of it is a stereo pair.
static void read_audio(const unsigned char* d, size_t size, IdentResult* record) {
    if (size < kAudioSourceEven + 5) return;
    const unsigned char* pack = d + kAudioSourceEven;
    if (pack[0] != kAudioSourceId) {
        if (size < kAudioSourceOdd + 5) return;
        pack = d + kAudioSourceOdd;
        if (pack[0] != kAudioSourceId) return;
    }
    unsigned mode = pack[2] & 0x0F;
    unsigned smp = (pack[4] >> 3) & 0x07;
    unsigned qu = pack[4] & 0x07;
    unsigned stype = pack[3] & 0x1F;
    if (mode == kNoAudio || smp > 2 || qu > 2 || stype > 3 || kDvStereoPairs[stype] == 0) return;
    record->has_audio = 1;
    record->sample_rate = kDvSampleRates[smp];
    record->channels = 2;
    // The samples reach a decoder's output as 16-bit PCM.
    record->audio_byte_rate = record->sample_rate * 2 * 2;
    set_audio_codec(record, {"msaud", 0x0001});
    // At 25 Mb/s, 12-bit sound at 32 kHz fills the blocks with two pairs.
    int pairs = stype == 0 && qu == 1 && smp == 2 ? 2 : kDvStereoPairs[stype];
    char line[96];
    snprintf(line, sizeof line, "  Sound: %d Hz, %d-bit, %d stereo pair%s, audio mode %u\n",
             record->sample_rate, kDvSampleBits[qu], pairs, pairs > 1 ? "s" : "", mode);
    add_note(record, line);
    // Each stereo pair is a track of its own.
    for (int i = 0; i < pairs; ++i) {
        TrackInfo* track = add_record_audio_track(record, {"msaud", 0x0001});
        if (!track) break;
        track->bits_per_sample = kDvSampleBits[qu];
        track->channel_mask = kSpeakerFL | kSpeakerFR;
    }
}

bool identify_dv(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char id[4];
    if (!seek_to(file, 0) || !read_exact(file, id, sizeof id) || id[0] != 0x1F || id[1] != 0x07) return false;
    unsigned char* d = static_cast<unsigned char*>(malloc(kWindow));
    size_t size = d ? read_window(file, 0, d, kWindow) : 0;
    bool recognised = has_dv_signature(d, size);
    if (recognised) {
        set_format(record, {"Digital Video (DV)", "DV", "International Electrotechnical Commission",
                            "https://www.iec.ch"});
        read_video(file, d, record);
        read_audio(d, size, record);
    }
    free(d);
    return recognised;
}
