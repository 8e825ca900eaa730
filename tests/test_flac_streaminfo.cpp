// The FLAC STREAMINFO reader on crafted block bodies.
#include <gtest/gtest.h>

#include "containers/flac_streaminfo.h"
#include "tests/support.h"

namespace {

// A STREAMINFO body: block and frame sizes, then the 20-bit rate, 3-bit
// channels - 1, 5-bit bits per sample - 1, 36-bit total, and the MD5.
Bytes streaminfo(uint32_t rate, unsigned channels, unsigned bits, uint64_t total) {
    uint64_t packed = uint64_t(rate) << 44 | uint64_t(channels - 1) << 41 | uint64_t(bits - 1) << 36 |
                      (total & 0xFFFFFFFFFull);
    return be16(4096) + be16(4096) + zeros(6) + be64(packed) + zeros(16);
}

TEST(FlacStreamInfo, Fields) {
    const struct {
        uint32_t rate;
        unsigned channels, bits;
        uint64_t total;
    } cases[] = {{44100, 2, 16, 441000}, {8000, 1, 24, 0}, {655350, 8, 32, 0xFFFFFFFFFull}};
    for (const auto& c : cases) {
        Bytes body = streaminfo(c.rate, c.channels, c.bits, c.total);
        ASSERT_EQ(body.size(), kFlacStreamInfoSize);
        FlacStreamInfo info{};
        ASSERT_TRUE(read_flac_streaminfo(reinterpret_cast<const unsigned char*>(body.data()), body.size(), &info));
        EXPECT_EQ(info.sample_rate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bits_per_sample, c.bits);
        EXPECT_EQ(info.total_samples, c.total);
    }
}

TEST(FlacStreamInfo, ShortOrZeroRateRefused) {
    Bytes body = streaminfo(44100, 2, 16, 1);
    FlacStreamInfo info{};
    EXPECT_FALSE(read_flac_streaminfo(reinterpret_cast<const unsigned char*>(body.data()), 33, &info));
    body = streaminfo(0, 2, 16, 1);
    EXPECT_FALSE(read_flac_streaminfo(reinterpret_cast<const unsigned char*>(body.data()), body.size(), &info));
}

// The native FLAC identifier reads the fields whatever the rate: a block
// with rate 0 still gives its channels and length.
TEST(FlacStreamInfo, FieldsKeepZeroRate) {
    Bytes body = streaminfo(0, 6, 24, 1234);
    FlacStreamInfo info{};
    ASSERT_TRUE(read_flac_streaminfo_fields(reinterpret_cast<const unsigned char*>(body.data()), body.size(), &info));
    EXPECT_EQ(info.sample_rate, 0u);
    EXPECT_EQ(info.channels, 6u);
    EXPECT_EQ(info.total_samples, 1234u);
    EXPECT_FALSE(read_flac_streaminfo_fields(reinterpret_cast<const unsigned char*>(body.data()), 33, &info));
}

}  // namespace
