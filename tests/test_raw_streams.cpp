// Crafted raw video streams, IVF and Y4M files: what each identifier takes
// from its headers, the strict signatures, and the walks' stops on hostile
// sizes.
#include <gtest/gtest.h>

#include <string>

#include "containers/ivf.h"
#include "containers/y4m.h"
#include "mpeg/raw_video.h"
#include "tests/support.h"

namespace {

// Bit fields written most significant bit first, padded with 1 bits to a
// byte (so no start code forms at the end).
class Bits {
public:
    // Only the low count bits of value are read, highest first. Each is shifted into current_, and
    // the byte goes out on the eighth bit. For example, put(1, 8) then put(0, 1) leaves byte 0x01
    // out and one bit pending.
    Bits& put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = uint8_t(current_ << 1 | ((value >> i) & 1));
            if (++filled_ == 8) flush();
        }
        return *this;
    }
    // The pending byte is left-aligned and its unused low bits are set. For example, three pending
    // bits 101 give 0xA0 | 0x1F = 0xBF. State is unchanged, so the call can repeat.
    Bytes bytes() {
        Bytes out = out_;
        if (filled_) out += char(uint8_t(current_ << (8 - filled_) | ((1 << (8 - filled_)) - 1)));
        return out;
    }

private:
    // Clearing both fields starts the next byte empty; a stale filled_ would flush it early.
    void flush() {
        out_ += char(current_);
        current_ = 0;
        filled_ = 0;
    }
    Bytes out_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

// A three-byte 00 00 01 prefix and then the code byte.
Bytes start_code(int code) { return bytes({0x00, 0x00, 0x01, code}); }

// An MPEG-4 video object layer header, rectangular, with the given time
// base; fixed_increment 0 states no fixed rate.
Bytes vol(uint32_t resolution, uint32_t fixed_increment, uint32_t width, uint32_t height, int shape = 0,
          int marker = 1) {
    // increment_bits is the fewest bits, at least one, with 2^bits >= resolution. For example,
    // 30000 gives 15 and 25 gives 5, which is why the vop calls pass 5.
    int increment_bits = 1;
    while ((1u << increment_bits) < resolution) ++increment_bits;
    Bits b;
    // In MPEG-4 Part 2 layer order: random access 0, object type 1 in 8 bits, no layer identifier,
    // aspect ratio 1 in 4 bits, no control parameters, shape, marker, the 16-bit time increment
    // resolution, then a marker.
    b.put(0, 1).put(1, 8).put(0, 1).put(1, 4).put(0, 1).put(shape, 2).put(marker, 1).put(resolution, 16).put(1, 1);
    // The fixed-rate flag; the increment is written only when it is set, in increment_bits bits.
    b.put(fixed_increment != 0, 1);
    if (fixed_increment) b.put(fixed_increment, increment_bits);
    // Width and height are 13 bits each, each followed by a marker bit.
    b.put(1, 1).put(width, 13).put(1, 1).put(height, 13).put(1, 1);
    return start_code(0x20) + b.bytes();
}

// A VOP header: coding type (0 I, 1 P, 2 B), whole seconds, time increment.
Bytes vop(int type, int seconds, uint32_t increment, int increment_bits) {
    // The coding type in 2 bits, then one 1 bit for each whole second and a 0 to end them. Then a
    // marker, the increment and a marker. The four zero bytes after the padded header hold the
    // picture data.
    Bits b;
    b.put(type, 2);
    for (int i = 0; i < seconds; ++i) b.put(1, 1);
    b.put(0, 1).put(1, 1).put(increment, increment_bits).put(1, 1);
    return start_code(0xB6) + b.bytes() + zeros(4);
}

// A sequence start code and a visual object start code, each with one byte. Mpeg4ProfileLine shows
// the byte after 0xB0 is printed as the profile and level.
const Bytes kVos = start_code(0xB0) + bytes({0xF3}) + start_code(0xB5) + bytes({0x09});

// The temporary file lives until the driver's output is parsed.
Report report_of(const Bytes& contents) {
    TempFile file(contents);
    return parse_report(run_driver({file.path()}).output);
}

TEST(RawVideo, Mpeg4LayerAndTimeStamps) {
    // A fixed rate: 30000 ticks a second, 1001 a picture.
    Report fixed = report_of(kVos + start_code(0x00) + vol(30000, 1001, 352, 288) + zeros(16));
    EXPECT_EQ(fixed.fields["File Format"], "MPEG-4 Part 2 Video Elementary Stream");
    // 30000 / 1001 = 29.97002..., which is not whole, so it is shown with three decimals.
    EXPECT_EQ(fixed.fields["Video Info"], "352 x 288, 29.970 fps");
    EXPECT_EQ(fixed.fields["FourCC"], "\"mp4v\"");

    // No fixed rate: pictures in decoding order I P B B at 0, 3, 1, 2 ticks
    // of 1/25 s step one tick apart once put in display order; a P picture
    // a second on (modulo_time_base) counts from the whole second.
    Bytes stamps = vop(0, 0, 0, 5) + vop(1, 0, 3, 5) + vop(2, 0, 1, 5) + vop(2, 0, 2, 5) + vop(1, 1, 1, 5);
    // Sorted, the stamps 0, 1, 2, 3 step one tick, and 25 ticks a second / 1 tick = 25 fps. The
    // fifth picture sits at 25 + 1 ticks.
    EXPECT_EQ(report_of(kVos + vol(25, 0, 64, 48) + stamps).fields["Video Info"], "64 x 48, 25 fps");

    // One picture, or a run of seconds too long to be real: no rate.
    EXPECT_EQ(report_of(vol(25, 0, 64, 48) + vop(0, 0, 0, 5)).fields["Video Info"], "64 x 48");
    // The second picture carries 61 ones for modulo_time_base.
    EXPECT_EQ(report_of(vol(25, 0, 64, 48) + vop(0, 0, 0, 5) + vop(1, 61, 0, 5)).fields["Video Info"], "64 x 48");
}

TEST(RawVideo, Mpeg4ProfileLine) {
    // The byte 0x08 is printed in words, while 0x42 falls back to its hex value.
    std::string simple = run_driver({TempFile(start_code(0xB0) + bytes({0x08}) + vol(25, 1, 64, 48)).path()}).output;
    EXPECT_NE(simple.find("\n  Simple profile, level 0\n"), std::string::npos) << simple;
    std::string other = run_driver({TempFile(start_code(0xB0) + bytes({0x42}) + vol(25, 1, 64, 48)).path()}).output;
    EXPECT_NE(other.find("\n  Profile and level 0x42\n"), std::string::npos) << other;
}

// Recognised only from a start code at the very start and a parameter set
// (or layer header) that parses within the first 64 KiB.
TEST(RawVideo, StrictRecognition) {
    Bytes h264 = read_file(test_data("raw_x264.h264"));
    Bytes hevc = read_file(test_data("raw_x265.hevc"));
    // 0x67 is an H.264 header with nal_unit_type 7 (0x67 & 0x1F), a sequence parameter set.
    ASSERT_EQ(h264.substr(0, 5), bytes({0, 0, 0, 1, 0x67}));
    // This keeps the bytes from the NAL header up to the next 00 00 01; only the three-byte prefix
    // of start_code(0x68) is searched for.
    Bytes sps = h264.substr(4, h264.find(start_code(0x68).substr(0, 3), 4) - 4);
    // For example, 0x87 sets the forbidden top bit but keeps type 7. The HEVC case replaces the
    // fixture's four-byte start code and two-byte header with one whose temporal id plus one is 0.
    // The 64 KiB case pads an access unit delimiter with 65536 zero bytes, so the SPS starts past
    // that bound.
    const std::pair<const char*, Bytes> unknown[] = {
        {"byte in front", bytes({0xFF}) + h264},
        {"five zero bytes in front", bytes({0}) + h264},
        {"slice first", bytes({0, 0, 0, 1, 0x65, 0x88, 0x84}) + h264},
        {"forbidden bit", bytes({0, 0, 0, 1, 0x87}) + h264.substr(5)},
        {"parameter set beyond 64 KiB", bytes({0, 0, 0, 1, 0x09, 0xF0}) + zeros(65536) + h264},
        {"parameter set of no known profile", bytes({0, 0, 0, 1, 0x67, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"parameter set cut short", bytes({0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0A, 0xDA})},
        {"HEVC header, temporal id 0", bytes({0, 0, 0, 1, 0x40, 0x00}) + hevc.substr(6)},
        {"layer not rectangular", vol(25, 1, 64, 48, 1)},
        {"layer marker missing", vol(25, 1, 64, 48, 0, 0)},
        {"layer of zero width", vol(25, 1, 0, 48)},
        {"MPEG-4 start code out of place", start_code(0xB6) + vol(25, 1, 64, 48)},
        {"start code alone", bytes({0, 0, 1, 0xB0, 0x01})},
    };
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.first);
        IdentifiedBy<identify_raw_video> id(c.second);
        EXPECT_FALSE(id.recognised);
        // A rejected stream must also leave no format name in the record.
        EXPECT_EQ(id.record.format.name[0], '\0');
    }
    // An access unit delimiter first and the three-byte start code are
    // streams too.
    EXPECT_TRUE(IdentifiedBy<identify_raw_video>(bytes({0, 0, 0, 1, 0x09, 0xF0}) + h264).recognised);
    EXPECT_TRUE(IdentifiedBy<identify_raw_video>(bytes({0, 0, 1}) + sps).recognised);
    // The width comes from the parameter set behind the three-byte start code.
    EXPECT_EQ(IdentifiedBy<identify_raw_video>(bytes({0, 0, 1}) + sps).record.width, 64);
}

// ---------------------------------------------------------------------------

Bytes ivf(const char* fourcc, uint32_t rate, uint32_t scale, uint32_t frames, uint32_t header_size = 32) {
    // 32 header bytes in all: signature, version, header length, FourCC, 640 × 360, rate, scale,
    // frame count, and a zero.
    return "DKIF" + le16(0) + le16(header_size) + Bytes(fourcc, 4) + le16(640) + le16(360) + le32(rate) +
           le32(scale) + le32(frames) + le32(0);
}
// A 12-byte frame header (32-bit size, 64-bit time stamp), then size zero bytes.
Bytes ivf_frame(uint32_t size, uint64_t pts) { return le32(size) + le64(pts) + zeros(size); }

TEST(Ivf, HeaderAndFrameSteps) {
    // Traces: 90 frames at 30/1 give 3.000 sec. Stamps 40 ms apart at 1/1000 give 25 fps, and 50
    // frames × 0.040 = 2.000 sec. Out-of-order stamps 0, 80, 40 still step 40. 24 × 1001 / 24000 =
    // 1.001 sec. A zero rate drops both rate and duration, and a zero count drops the duration.
    const struct {
        const char* what;
        Bytes file;
        const char* video_info;
        const char* duration;
        const char* fourcc;
    } cases[] = {
        {"one tick a frame", ivf("VP90", 30, 1, 90) + ivf_frame(10, 0) + ivf_frame(10, 1), "640 x 360, 30 fps",
         "3.000 sec", "\"VP90\""},
        {"millisecond ticks", ivf("AV01", 1000, 1, 50) + ivf_frame(10, 0) + ivf_frame(9, 40) + ivf_frame(3, 80),
         "640 x 360, 25 fps", "2.000 sec", "\"AV01\""},
        {"time stamps out of order", ivf("VP80", 1000, 1, 3) + ivf_frame(1, 0) + ivf_frame(1, 80) + ivf_frame(1, 40),
         "640 x 360, 25 fps", "0.120 sec", "\"VP80\""},
        {"no frames whole", ivf("VP80", 24000, 1001, 24) + ivf_frame(100, 0).substr(0, 30), "640 x 360, 23.976 fps",
         "1.001 sec", "\"VP80\""},
        {"hostile frame size", ivf("VP80", 25, 1, 25) + le32(0xFFFFFFFF) + le64(0) + zeros(20), "640 x 360, 25 fps",
         "1.000 sec", "\"VP80\""},
        {"no time base", ivf("VP80", 0, 1, 25), "640 x 360", "", "\"VP80\""},
        {"other FourCC", ivf("H264", 25, 1, 0), "640 x 360, 25 fps", "", "\"H264\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report report = report_of(c.file);
        EXPECT_EQ(report.fields["File Format"], "IVF Video File");
        EXPECT_EQ(report.fields["Video Info"], c.video_info);
        EXPECT_EQ(report.fields["Duration"], c.duration);
        EXPECT_EQ(report.fields["FourCC"], c.fourcc);
    }
    // These are rejected for a 16-byte header length, a header one byte short of 32, and a wrong
    // signature.
    EXPECT_FALSE(IdentifiedBy<identify_ivf>(ivf("VP80", 25, 1, 25, 16)).recognised);
    EXPECT_FALSE(IdentifiedBy<identify_ivf>(ivf("VP80", 25, 1, 25).substr(0, 31)).recognised);
    EXPECT_FALSE(IdentifiedBy<identify_ivf>("DKIX" + ivf("VP80", 25, 1, 25).substr(4)).recognised);
}

// ---------------------------------------------------------------------------

TEST(Y4m, HeaderLine) {
    // 16 × 8 luma bytes plus two 8 × 4 chroma planes = 128 + 64 = 192.
    const Bytes frame_420 = "FRAME\n" + zeros(16 * 8 * 3 / 2);
    // Traces: two frames at 25 fps take 0.080 sec, and one at 30000/1001 takes 0.0334, shown as
    // 0.033. Mono frames are 128 bytes, so two at 10 fps make 0.200. At 3 × 3, chroma rounds up to
    // 2 × 2, giving 9 + 8 = 17 bytes, one frame. An unknown colour space or a broken FRAME line
    // leaves no duration.
    const struct {
        const char* what;
        Bytes file;
        const char* video_info;
        const char* duration;
        const char* fourcc;
    } cases[] = {
        {"no colour field: 4:2:0", "YUV4MPEG2 W16 H8 F25:1 Ip A1:1\n" + frame_420 + frame_420, "16 x 8, 25 fps",
         "0.080 sec", "\"I420\""},
        {"fields in any order", "YUV4MPEG2 C420jpeg F30000:1001 H8 W16 XYSCSS=420JPEG\n" + frame_420,
         "16 x 8, 29.970 fps", "0.033 sec", "\"I420\""},
        {"frame header with fields", "YUV4MPEG2 W16 H8 F10:1 Cmono\nFRAME Ip\n" + zeros(128) + "FRAME Ip\n" + zeros(128),
         "16 x 8, 10 fps", "0.200 sec", "\"Y800\""},
        {"odd chroma size rounds up", "YUV4MPEG2 W3 H3 F1:1 C420\nFRAME\n" + zeros(9 + 2 * 4), "3 x 3, 1 fps",
         "1.000 sec", "\"I420\""},
        {"unknown rate", "YUV4MPEG2 W16 H8 F0:0\n" + frame_420, "16 x 8", "", "\"I420\""},
        {"unknown colour space", "YUV4MPEG2 W16 H8 F25:1 Cxyz\n" + frame_420, "16 x 8, 25 fps", "", ""},
        {"no frame header", "YUV4MPEG2 W16 H8 F25:1\nFRAMX\n" + zeros(200), "16 x 8, 25 fps", "", "\"I420\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report report = report_of(c.file);
        EXPECT_EQ(report.fields["File Format"], "YUV4MPEG2 Raw Video (Y4M)");
        EXPECT_EQ(report.fields["Video Info"], c.video_info);
        EXPECT_EQ(report.fields["Duration"], c.duration);
        EXPECT_EQ(report.fields["FourCC"], c.fourcc);
    }
    // These are rejected for a missing space, no width, zero width, no newline, a non-numeric
    // height, two oversized widths, and a 5000-byte field.
    const Bytes unknown[] = {
        "YUV4MPEG2W16 H8\n", "YUV4MPEG2 H8 F25:1\n", "YUV4MPEG2 W0 H8\n", "YUV4MPEG2 W16 H8", "YUV4MPEG2 W16 Hx\n",
        "YUV4MPEG2 W1234567890 H8\n", "YUV4MPEG2 W70000 H8\n", "YUV4MPEG2 W16 H8 " + Bytes(5000, 'X') + "\n",
    };
    for (const Bytes& file : unknown) {
        SCOPED_TRACE(file.substr(0, 40));
        EXPECT_FALSE(IdentifiedBy<identify_y4m>(file).recognised);
    }
}

}  // namespace
