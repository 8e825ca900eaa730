/*
 * Decodes the STREAMINFO body's fixed bit layout through a BitReader limited to its 34 bytes; the
 * strict variant builds on the fields variant and also rejects a zero sample rate.
 */
#include "containers/flac_streaminfo.h"

#include "model/bit_reader.h"

bool read_flac_streaminfo_fields(const unsigned char* data, size_t size, FlacStreamInfo* info) {
    if (size < kFlacStreamInfoSize) return false;
    BitReader bits(data, kFlacStreamInfoSize);
    // Minimum and maximum block size (16 bits each), minimum and maximum
    // frame size (24 bits each).
    bits.skip_bits(16 + 16 + 24 + 24);
    info->sample_rate = bits.read_bits(20);
    // Channels and sample size are stored minus one, so a field of 7 means 8 channels.
    info->channels = bits.read_bits(3) + 1;
    info->bits_per_sample = bits.read_bits(5) + 1;
    // The sample count is 36 bits: these 4 high bits, then 32 low bits.
    uint64_t high = bits.read_bits(4);
    info->total_samples = high << 32 | bits.read_bits(32);
    return !bits.failed;
}

bool read_flac_streaminfo(const unsigned char* data, size_t size, FlacStreamInfo* info) {
    return read_flac_streaminfo_fields(data, size, info) && info->sample_rate != 0;
}
