// Frame headers of the audio elementary streams met in files and in
// transport streams: MPEG audio (layers I-III, MPEG-1, 2 and 2.5), AAC in
// ADTS or LATM, AC-3, E-AC-3 and DTS. Each reader checks its sync word and every field
// that a header may not hold, and reads only the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>

enum AudioFrameKind { kFrameMpegAudio, kFrameAdts, kFrameLoas, kFrameAc3, kFrameEac3, kFrameDts };

struct AudioFrame {
    AudioFrameKind kind;
    int layer;              // MPEG audio: 1 to 3
    int version;            // MPEG audio: 1, 2, or 25 for MPEG-2.5; ADTS: 2 or 4
    int profile;            // ADTS: the audio object type (1 Main, 2 LC, 3 SSR, 4 LTP)
    int channel_mode;       // MPEG audio: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int32_t sample_rate;    // Hz
    int32_t bit_rate;       // bits per second; 0 when the header does not give it
    int32_t channels;       // 0 when the header leaves it to other configuration
    uint32_t frame_length;  // bytes, header included; 0 for free-format MPEG audio
    uint32_t samples;       // samples per channel in the frame
    uint64_t channel_mask;  // Speaker bits (model/tracks.h); 0 when the header does not say
};

// Header bytes each reader needs.
const size_t kMpegAudioHeaderBytes = 4;
const size_t kAdtsHeaderBytes = 7;
const size_t kAc3HeaderBytes = 8;
const size_t kDtsHeaderBytes = 11;
const size_t kLoasHeaderBytes = 3;

bool parse_mpeg_audio_frame(const unsigned char* p, size_t size, AudioFrame* frame);
bool parse_adts_frame(const unsigned char* p, size_t size, AudioFrame* frame);
// AAC in LATM inside LOAS frames (sync word 0x2B7): only a frame that
// carries its stream configuration gives the parameters.
bool parse_loas_frame(const unsigned char* p, size_t size, AudioFrame* frame);
// AC-3 (bit-stream ids up to 10) and E-AC-3 (11 to 16), told apart by the id.
bool parse_ac3_frame(const unsigned char* p, size_t size, AudioFrame* frame);
// DTS core frames in their 16-bit big-endian form (sync word 7FFE8001).
bool parse_dts_frame(const unsigned char* p, size_t size, AudioFrame* frame);

// The WAVE format tag a person knows an MPEG audio frame's codec by: 0x0055
// for layer III, 0x0050 for layers I and II.
uint16_t mpeg_audio_format_tag(const AudioFrame& frame);
