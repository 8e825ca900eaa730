// The FLAC STREAMINFO block: the stream's sample rate, channels, sample
// size and length, read from the block's 34-byte body held in memory (the
// same block in a native FLAC file and in Ogg FLAC's first packet).
#pragma once

#include <cstddef>
#include <cstdint>

struct FlacStreamInfo {
    uint32_t sample_rate;      // Hz; 0 is invalid
    unsigned channels;         // 1 to 8
    unsigned bits_per_sample;  // 4 to 32
    uint64_t total_samples;    // per channel; 0 when unknown
};

// The body's length, without the 4-byte metadata block header.
const size_t kFlacStreamInfoSize = 34;

// Reads the body's fields at data as they stand, a sample rate of 0
// included. False only when fewer than kFlacStreamInfoSize bytes are given.
bool read_flac_streaminfo_fields(const unsigned char* data, size_t size, FlacStreamInfo* info);

// Reads the body at data. False when fewer than kFlacStreamInfoSize bytes
// are given or the sample rate is 0.
bool read_flac_streaminfo(const unsigned char* data, size_t size, FlacStreamInfo* info);
