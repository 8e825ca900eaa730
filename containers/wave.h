#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"
#include "model/record_fill.h"

// Recognises a WAVE file: "RIFF", or the 64-bit "RF64" and "BW64" forms
// whose sizes stand in a "ds64" chunk, with the form type "WAVE". Walks its
// chunks for the format ("fmt "), the sample count ("fact"), the size of the
// audio ("data", passed by seeking) and the LIST/INFO texts. Once the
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
