// Reads bit fields, most significant bit first, from bytes already in
// memory: the bit-level headers of MPEG audio, ADTS, AC-3 and the video
// parameter sets. Running past the end is a failed read, never a read past
// the buffer: the reader then answers 0 and stays failed.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitReader {
    const unsigned char* data;
    size_t size_bits;
    size_t position = 0;  // in bits from the start of data
    bool failed = false;

    BitReader(const unsigned char* bytes, size_t size) : data(bytes), size_bits(size * 8) {}

    size_t bits_left() const { return failed ? 0 : size_bits - position; }

    // Up to 32 bits as an unsigned number.
    uint32_t read_bits(int count) {
        if (failed || count < 0 || count > 32 || size_t(count) > size_bits - position) {
            failed = true;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++position)
            value = value << 1 | ((data[position >> 3] >> (7 - (position & 7))) & 1u);
        return value;
    }

    bool read_flag() { return read_bits(1) != 0; }

    void skip_bits(size_t count) {
        if (failed || count > size_bits - position) {
            failed = true;
            return;
        }
        position += count;
    }

    // Unsigned exponential-Golomb code. Values beyond 32 bits (more than 31
    // leading zeros) fail.
    uint32_t read_ue() {
        int zeros = 0;
        while (!failed && read_bits(1) == 0) {
            if (++zeros > 31) failed = true;
        }
        if (failed) return 0;
        uint64_t value = (uint64_t(1) << zeros) - 1 + read_bits(zeros);
        return failed ? 0 : uint32_t(value);
    }

    // Signed exponential-Golomb code: 1, -1, 2, -2, ... for 1, 2, 3, 4, ...
    int32_t read_se() {
        uint32_t code = read_ue();
        int64_t magnitude = (int64_t(code) + 1) / 2;
        return int32_t(code & 1 ? magnitude : -magnitude);
    }
};
