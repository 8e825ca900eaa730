// Picture size and frame rate from sequence headers and parameter sets, as
// real encoders wrote them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpeg/video_headers.h"
#include "tests/support.h"

namespace {

Bytes hex(const char* text) {
    Bytes out;
    for (const char* p = text; p[0] && p[1]; p += 2) out += char(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

const unsigned char* ubytes(const Bytes& b) { return reinterpret_cast<const unsigned char*>(b.data()); }

TEST(VideoHeaders, ParameterSetsOfRealEncoders) {
    const struct {
        const char* what;
        VideoStreamKind kind;
        const char* unit;  // the NAL unit (or the bytes after 00 00 01 B3)
        int32_t width, height;
        double frame_rate;
    } cases[] = {
        // High profile, 1080 lines cropped from 1088, with emulation
        // prevention bytes inside the timing fields.
        {"H.264 High 1920x1080 25 fps", kVideoH264,
         "67640028acd940780227e5c044000003000400000300c83c60c658", 1920, 1080, 25.0},
        // High 4:2:2, interlaced: the height counts field pairs.
        {"H.264 High 4:2:2 interlaced 720x576", kVideoH264, "677a001ebcd940b424d8088000000300800000190f8a14cb",
         720, 576, 25.0},
        {"HEVC Main 1280x720 50 fps", kVideoHevc,
         "4201010408000003009e080000030000789000501005a2cb2b349265780b7020200040000003004000000c82", 1280, 720,
         50.0},
        {"MPEG-2 720x576 at code 4", kVideoMpeg, "2d024014ffffe018", 720, 576, double(29.97f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes unit = hex(c.unit);
        VideoParams v{};
        bool ok = c.kind == kVideoH264   ? parse_h264_sps(ubytes(unit), unit.size(), &v)
                  : c.kind == kVideoHevc ? parse_hevc_sps(ubytes(unit), unit.size(), &v)
                                         : parse_mpeg_sequence_header(ubytes(unit), unit.size(), &v);
        ASSERT_TRUE(ok);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_DOUBLE_EQ(v.frame_rate, c.frame_rate);

        // The same unit found behind other units of the stream.
        Bytes stream = bytes({0, 0, 0, 1, 0x09, 0xF0}) + bytes({0, 0, 1}) + (c.kind == kVideoMpeg ? bytes({0xB3}) : "") +
                       unit + bytes({0, 0, 1, 0x68, 0xCE});
        VideoParams found{};
        ASSERT_TRUE(find_video_params(c.kind, ubytes(stream), stream.size(), &found));
        EXPECT_EQ(found.width, c.width);
        EXPECT_EQ(found.height, c.height);

        // Cut anywhere, the unit is read only as far as it goes: no read
        // past its end (the sanitizer build checks), and a picture size only
        // when the size fields survived.
        for (size_t cut = 0; cut < unit.size(); ++cut) {
            std::vector<unsigned char> part(unit.begin(), unit.begin() + long(cut));
            VideoParams p{};
            const unsigned char* bytes_in = part.data();
            bool read = c.kind == kVideoH264   ? parse_h264_sps(bytes_in, cut, &p)
                        : c.kind == kVideoHevc ? parse_hevc_sps(bytes_in, cut, &p)
                                               : parse_mpeg_sequence_header(bytes_in, cut, &p);
            if (read) {
                EXPECT_EQ(p.width, c.width) << "cut at " << cut;
                EXPECT_EQ(p.height, c.height) << "cut at " << cut;
            }
        }
    }
}

TEST(VideoHeaders, MalformedUnitsAreRefused) {
    const struct {
        const char* what;
        VideoStreamKind kind;
        Bytes unit;
    } cases[] = {
        {"H.264 unit that is no parameter set", kVideoH264, hex("68ce3880")},
        {"H.264 width of 5001 macroblocks", kVideoH264, hex("6742c00bf80027122f20")},
        {"H.264 chroma format 4", kVideoH264, hex("6764001e94")},
        {"HEVC unit that is no parameter set", kVideoHevc, hex("40010c01ffff")},
        {"HEVC all ones", kVideoHevc, hex("4201ffffffffffffffffffffffffffffffffffffffffff")},
        {"MPEG-2 zero picture size", kVideoMpeg, hex("00000014")},
    };
    for (const auto& c : cases) {
        VideoParams v{};
        bool ok = c.kind == kVideoH264   ? parse_h264_sps(ubytes(c.unit), c.unit.size(), &v)
                  : c.kind == kVideoHevc ? parse_hevc_sps(ubytes(c.unit), c.unit.size(), &v)
                                         : parse_mpeg_sequence_header(ubytes(c.unit), c.unit.size(), &v);
        EXPECT_FALSE(ok) << c.what;
    }
}

}  // namespace
