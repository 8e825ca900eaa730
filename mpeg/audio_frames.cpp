#include "mpeg/audio_frames.h"

#include <cstring>

#include "model/bit_reader.h"
#include "model/tracks.h"
#include "mpeg/mpeg.h"

bool parse_mpeg_audio_frame(const unsigned char* p, size_t size, AudioFrame* frame) {
    if (size < kMpegAudioHeaderBytes || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version_bits = (p[1] >> 3) & 0x03;  // 00 MPEG-2.5, 01 reserved, 10 MPEG-2, 11 MPEG-1
    const int layer_bits = (p[1] >> 1) & 0x03;    // 00 reserved
    const int bit_rate_index = p[2] >> 4;         // 15 is not allowed
    const int sample_rate_index = (p[2] >> 2) & 0x03;
    if (version_bits == 1 || layer_bits == 0 || bit_rate_index == 15 || sample_rate_index == 3)
        return false;
    AudioFrame f{};
    f.kind = kFrameMpegAudio;
    f.layer = 4 - layer_bits;
    f.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    const int id = version_bits == 3 ? 1 : 0;
    f.sample_rate = mpeg_audio_sample_rates[id][sample_rate_index] >> (f.version == 25 ? 1 : 0);
    f.bit_rate = mpeg_audio_bit_rates[id][f.layer][bit_rate_index] * 1000;
    f.channel_mode = p[3] >> 6;
    f.channels = mpeg_audio_channels[f.channel_mode];
    // Dual channel is two programmes, shown as a pair like stereo.
    f.channel_mask = f.channel_mode == 3 ? uint64_t(kSpeakerFC) : uint64_t(kSpeakerFL | kSpeakerFR);
    const uint32_t padding = (p[2] >> 1) & 0x01;
    const uint32_t rate = uint32_t(f.bit_rate);
    const uint32_t hz = uint32_t(f.sample_rate);
    if (f.layer == 1) {
        f.samples = 384;
        f.frame_length = (12 * rate / hz + padding) * 4;
    } else {
        f.samples = f.layer == 3 && f.version != 1 ? 576 : 1152;
        f.frame_length = (f.samples / 8) * rate / hz + padding;
    }
    if (rate == 0) f.frame_length = 0;  // free format: the length is not in the header
    *frame = f;
    return true;
}

static const int32_t kAdtsSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                              16000, 12000, 11025, 8000,  7350,  0,     0,     0};

bool parse_adts_frame(const unsigned char* p, size_t size, AudioFrame* frame) {
    // 12-bit sync word, then the ID bit, layer bits that must be 00, and the
    // protection-absent bit.
    if (size < kAdtsHeaderBytes || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;
    AudioFrame f{};
    f.kind = kFrameAdts;
    f.version = p[1] & 0x08 ? 2 : 4;
    f.profile = (p[2] >> 6) + 1;
    f.sample_rate = kAdtsSampleRates[(p[2] >> 2) & 0x0F];
    if (f.sample_rate == 0) return false;
    const int channel_configuration = (p[2] & 0x01) << 2 | p[3] >> 6;
    // Configuration 7 is 7.1: eight channels; 0 leaves the layout to the stream.
    f.channels = channel_configuration == 7 ? 8 : channel_configuration;
    f.channel_mask = aac_channel_mask(channel_configuration);
    f.frame_length = uint32_t((p[3] & 0x03) << 11 | p[4] << 3 | p[5] >> 5);
    const uint32_t header_length = p[1] & 0x01 ? 7 : 9;
    if (f.frame_length <= header_length) return false;
    f.samples = 1024 * uint32_t((p[6] & 0x03) + 1);
    *frame = f;
    return true;
}

// A LATM value: 2 bits giving how many more bytes follow the first, then
// those bytes.
static uint32_t read_latm_value(BitReader& bits) {
    const uint32_t extra = bits.read_bits(2);
    uint32_t value = 0;
    for (uint32_t i = 0; i <= extra; ++i) value = value << 8 | bits.read_bits(8);
    return value;
}

bool parse_loas_frame(const unsigned char* p, size_t size, AudioFrame* frame) {
    // 11-bit sync word, 13-bit length of the audio mux element that follows.
    if (size < kLoasHeaderBytes || p[0] != 0x56 || (p[1] & 0xE0) != 0xE0) return false;
    const uint32_t length = uint32_t((p[1] & 0x1F) << 8 | p[2]);
    BitReader bits(p + kLoasHeaderBytes, size - kLoasHeaderBytes);
    if (bits.read_flag()) return false;  // the configuration of an earlier frame holds
    // Stream mux configuration: versions, framing, sub-frames, and one
    // program of one layer whose AudioSpecificConfig is read here.
    const uint32_t version = bits.read_bits(1);
    if (version && bits.read_bits(1)) return false;  // a later syntax
    if (version) read_latm_value(bits);              // buffer fullness
    bits.skip_bits(7);                                // same time framing, sub-frames
    if (bits.read_bits(4) != 0 || bits.read_bits(3) != 0) return false;
    if (version) read_latm_value(bits);              // configuration length
    if (bits.read_bits(5) == 31) bits.skip_bits(6);  // escaped object type
    const uint32_t rate_index = bits.read_bits(4);
    AudioFrame f{};
    f.kind = kFrameLoas;
    f.sample_rate = rate_index == 15 ? int32_t(bits.read_bits(24)) : kAdtsSampleRates[rate_index];
    const uint32_t channel_configuration = bits.read_bits(4);
    if (bits.failed || f.sample_rate == 0) return false;
    f.channels = channel_configuration == 7 ? 8 : int32_t(channel_configuration);
    f.channel_mask = aac_channel_mask(int(channel_configuration));
    f.frame_length = length + uint32_t(kLoasHeaderBytes);
    f.samples = 1024;
    *frame = f;
    return true;
}

// Channels by audio coding mode: 1+1 (dual mono), 1/0, 2/0, 3/0, 2/1, 3/1,
// 2/2, 3/2; the low-frequency channel is counted apart.
static const int32_t kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
// Bit rates in kbit/s by half the frame-size code.
static const int32_t kAc3BitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                         192, 224, 256, 320, 384, 448, 512, 576, 640};
static const int32_t kAc3SampleRates[3] = {48000, 44100, 32000};
static const int32_t kEac3ReducedSampleRates[3] = {24000, 22050, 16000};
static const uint32_t kEac3Blocks[4] = {1, 2, 3, 6};
static const uint32_t kSamplesPerBlock = 256;

static bool parse_eac3(const unsigned char* p, size_t size, AudioFrame* frame) {
    BitReader bits(p + 2, size - 2);
    bits.skip_bits(5);  // stream type, substream id
    const uint32_t frame_size = (bits.read_bits(11) + 1) * 2;
    const uint32_t sample_rate_code = bits.read_bits(2);
    uint32_t blocks = 6;
    AudioFrame f{};
    if (sample_rate_code == 3) {
        const uint32_t reduced = bits.read_bits(2);
        if (reduced == 3) return false;
        f.sample_rate = kEac3ReducedSampleRates[reduced];
    } else {
        blocks = kEac3Blocks[bits.read_bits(2)];
        f.sample_rate = kAc3SampleRates[sample_rate_code];
    }
    const uint32_t mode = bits.read_bits(3);
    const uint32_t lfe = bits.read_bits(1);
    const uint32_t bsid = bits.read_bits(5);
    if (bits.failed || bsid < 11 || bsid > 16) return false;
    f.kind = kFrameEac3;
    f.channels = kAc3Channels[mode] + int32_t(lfe);
    f.channel_mask = ac3_channel_mask(int(mode), lfe != 0);
    f.frame_length = frame_size;
    f.samples = blocks * kSamplesPerBlock;
    f.bit_rate = int32_t(uint64_t(frame_size) * 8 * uint32_t(f.sample_rate) / f.samples);
    *frame = f;
    return true;
}

bool parse_ac3_frame(const unsigned char* p, size_t size, AudioFrame* frame) {
    if (size < kAc3HeaderBytes || p[0] != 0x0B || p[1] != 0x77) return false;
    const uint32_t bsid = p[5] >> 3;
    if (bsid > 10) return parse_eac3(p, size, frame);
    const uint32_t sample_rate_code = p[4] >> 6;
    const uint32_t frame_size_code = p[4] & 0x3F;
    if (sample_rate_code == 3 || frame_size_code >= 38) return false;
    BitReader bits(p + 5, size - 5);
    bits.skip_bits(8);  // bit-stream id and mode
    const uint32_t mode = bits.read_bits(3);
    // Mix levels and the surround mode stand before the LFE bit in some modes.
    if ((mode & 1) && mode != 1) bits.skip_bits(2);
    if (mode & 4) bits.skip_bits(2);
    if (mode == 2) bits.skip_bits(2);
    const uint32_t lfe = bits.read_bits(1);
    if (bits.failed) return false;
    AudioFrame f{};
    f.kind = kFrameAc3;
    const int32_t kbits = kAc3BitRates[frame_size_code >> 1];
    switch (sample_rate_code) {
        case 0: f.frame_length = uint32_t(kbits) * 4; break;
        case 1: f.frame_length = 2 * (uint32_t(kbits) * 320 / 147 + (frame_size_code & 1)); break;
        default: f.frame_length = uint32_t(kbits) * 6; break;
    }
    // Ids 9 and 10 mark half and quarter sample-rate streams.
    const int shift = bsid > 8 ? int(bsid) - 8 : 0;
    f.sample_rate = kAc3SampleRates[sample_rate_code] >> shift;
    f.bit_rate = kbits * 1000 >> shift;
    f.channels = kAc3Channels[mode] + int32_t(lfe);
    f.channel_mask = ac3_channel_mask(int(mode), lfe != 0);
    f.samples = 6 * kSamplesPerBlock;
    *frame = f;
    return true;
}

// DTS core header after the sync word: frame type, deficit sample count,
// CRC flag, blocks of 32 samples less one, frame size less one, channel
// arrangement, sampling frequency and transmission rate codes, five flags,
// extension fields, then the low-frequency effects flag.
static const int32_t kDtsSampleRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050,
                                            44100, 0, 0, 12000, 24000, 48000, 0, 0};
// Rates in bits per second; the last codes are open, variable and lossless.
static const int32_t kDtsBitRates[32] = {
    32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,  256000,  320000,  384000,
    448000,  512000,  576000,  640000,  768000,  960000,  1024000, 1152000, 1280000, 1344000, 1408000,
    1411200, 1472000, 1536000, 1920000, 2048000, 3072000, 3840000, 0,       0,       0};
// Channels by arrangement code; codes above 15 are user-defined.
static const int32_t kDtsChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
// Speakers by arrangement code 0 to 9: mono, dual mono, stereo, sum and
// difference, Lt/Rt, C L R, L R S, C L R S, L R SL SR, C L R SL SR. The
// larger arrangements are left without a mask.
static uint64_t dts_channel_mask(uint32_t arrangement, bool lfe) {
    static const uint64_t kPair = kSpeakerFL | kSpeakerFR;
    static const uint64_t kMasks[10] = {
        kSpeakerFC,
        kPair,
        kPair,
        kPair,
        kPair,
        kPair | kSpeakerFC,
        kPair | kSpeakerBC,
        kPair | kSpeakerFC | kSpeakerBC,
        kPair | kSpeakerSL | kSpeakerSR,
        kPair | kSpeakerFC | kSpeakerSL | kSpeakerSR,
    };
    if (arrangement >= 10) return 0;
    return kMasks[arrangement] | (lfe ? uint64_t(kSpeakerLFE) : 0);
}
static const uint32_t kDtsMinBlocks = 6;
static const uint32_t kDtsMinFrameSize = 96;

bool parse_dts_frame(const unsigned char* p, size_t size, AudioFrame* frame) {
    if (size < kDtsHeaderBytes || p[0] != 0x7F || p[1] != 0xFE || p[2] != 0x80 || p[3] != 0x01)
        return false;
    BitReader bits(p + 4, size - 4);
    bits.skip_bits(7);  // frame type, deficit sample count, CRC flag
    const uint32_t blocks = bits.read_bits(7) + 1;
    const uint32_t frame_size = bits.read_bits(14) + 1;
    const uint32_t arrangement = bits.read_bits(6);
    const uint32_t rate_code = bits.read_bits(4);
    const uint32_t bit_rate_code = bits.read_bits(5);
    bits.skip_bits(10);  // fixed bit, five flags, extension id and flag
    const uint32_t lfe = bits.read_bits(2);
    AudioFrame f{};
    f.kind = kFrameDts;
    f.sample_rate = kDtsSampleRates[rate_code];
    if (bits.failed || blocks < kDtsMinBlocks || frame_size < kDtsMinFrameSize || f.sample_rate == 0)
        return false;
    f.bit_rate = kDtsBitRates[bit_rate_code];
    f.channels = arrangement < 16 ? kDtsChannels[arrangement] + (lfe == 1 || lfe == 2 ? 1 : 0) : 0;
    f.channel_mask = dts_channel_mask(arrangement, lfe == 1 || lfe == 2);
    f.frame_length = frame_size;
    f.samples = blocks * 32;
    *frame = f;
    return true;
}

uint16_t mpeg_audio_format_tag(const AudioFrame& frame) { return frame.layer == 3 ? 0x0055 : 0x0050; }
