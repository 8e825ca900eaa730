#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"
#include "model/record_fill.h"

struct TrackInfo;  // model/tracks.h

// Recognises a WAVE file: "RIFF", or the 64-bit "RF64" and "BW64" forms
// whose sizes stand in a "ds64" chunk, with the form type "WAVE". Walks its
// chunks for the format ("fmt "), the sample count ("fact"), the size of the
// audio ("data", passed by seeking) and the LIST/INFO texts. The sound is
// the file's one track, with the extensible format's channel mask. Once the
// signature matched the answer is true, however far the walk gets.
bool identify_wave(FILE* file, IdentResult* record);

// Bytes of a format ("fmt ") body that read_wave_format looks at: the
// extensible format is 40 bytes long, the plain one 16.
const size_t kWaveFormatRead = 40;
const size_t kMinWaveFormat = 16;

// Reads a format body (a WAVEFORMATEX, at least kMinWaveFormat of its size
// bytes) into the record's channels, sample rate and byte rate, and gives
// its codec key: the format tag as it stands, or for the extensible format
// the tag its sub-format GUID names. Wave64 files carry the same body.
CodecKey read_wave_format(const unsigned char* p, size_t size, IdentResult* record);

// Format tags whose data is plain samples: its size over the byte rate is
// the play time. Any other format counts its samples in a "fact" chunk.
bool is_plain_wave_samples(uint32_t tag);

// The codec key of a WAVEFORMATEX structure of size bytes at p (the body of
// a WAVE "fmt " chunk, an AVI audio stream format, an ASF audio stream's
// type-specific data): its format tag, or for the extensible format the tag
// or codec its sub-format GUID names.
CodecKey wave_format_codec(const unsigned char* p, size_t size);

// Fills an audio track from a WAVEFORMATEX structure: codec, channels,
// sample rate, bit rate, bits per sample, and the channel mask of the
// extensible format (MPEG audio, which has one layout per channel count,
// gets that). Nothing from fewer than 16 bytes.
void take_wave_format_track(const unsigned char* p, size_t size, TrackInfo* track);
