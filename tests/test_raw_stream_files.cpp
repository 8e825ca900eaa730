// Reports of real raw video streams, IVF and Y4M files from ffmpeg's writers
// (tests/data/make_raw_streams.sh), checked field by field against what
// ffprobe said about each file (the .probe beside it).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "tests/support.h"

namespace {

// The identifier a person knows each stream by: an ISO sample-entry type for
// the elementary streams, the header's FourCC in IVF, the uncompressed
// layout's FourCC for Y4M's raw pictures (by ffprobe's pixel format).
// Named here from ffprobe's codec names, apart from the identifiers' tables.
const std::map<std::string, std::string> kKnownIds = {
    {"h264", "avc1"}, {"hevc", "hvc1"}, {"mpeg4", "mp4v"}, {"vp8", "VP80"},
    {"vp9", "VP90"},  {"av1", "AV01"},  {"rawvideo/yuv420p", "I420"}, {"rawvideo/yuv422p10le", "I2AL"},
};

struct RealFile {
    const char* name;
    const char* format;
};

const RealFile kFiles[] = {
    {"raw_x264.h264", "H.264 Video Elementary Stream (Annex B)"},
    {"raw_x264_high422.264", "H.264 Video Elementary Stream (Annex B)"},
    {"raw_x265.hevc", "HEVC Video Elementary Stream (Annex B)"},
    {"raw_x265_main10.265", "HEVC Video Elementary Stream (Annex B)"},
    {"raw_mpeg4.m4v", "MPEG-4 Part 2 Video Elementary Stream"},
    {"ivf_vp8.ivf", "IVF Video File"},
    {"ivf_vp9.ivf", "IVF Video File"},
    {"ivf_av1.ivf", "IVF Video File"},
    {"y4m_420.y4m", "YUV4MPEG2 Raw Video (Y4M)"},
    {"y4m_422p10.y4m", "YUV4MPEG2 Raw Video (Y4M)"},
};

// The notes line the elementary streams carry, built from ffprobe's
// profile, level (H.264 counts tenths, HEVC thirtieths) and pixel format.
std::string expected_coding_line(Fields& probe) {
    const std::string s = "streams.stream.0.";
    std::string codec = probe[s + "codec_name"];
    int level = std::stoi(probe[s + "level"]);
    if (codec == "mpeg4") {
        EXPECT_EQ(probe[s + "profile"], "Simple Profile");
        return "  Simple profile, level " + std::to_string(level);
    }
    int tenths = codec == "hevc" ? level / 3 : level;
    std::string level_text = std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
    std::string pix = probe[s + "pix_fmt"];
    std::string chroma = pix.compare(0, 7, "yuv420p") == 0   ? "4:2:0"
                         : pix.compare(0, 7, "yuv422p") == 0 ? "4:2:2"
                                                             : "4:4:4";
    std::string depth = pix.find("p10") != std::string::npos ? "10" : "8";
    return "  " + probe[s + "profile"] + " profile, level " + level_text + ", " + chroma + ", " + depth + "-bit";
}

TEST(RawStreamFiles, ReportsMatchProbe) {
    for (const RealFile& file : kFiles) {
        SCOPED_TRACE(file.name);
        Fields probe = probe_of(file.name);
        ASSERT_FALSE(probe.empty());
        RunResult run = run_driver({test_data(file.name)});
        ASSERT_EQ(run.exit_code, 0);
        Report report = parse_report(run.output);
        const std::string s = "streams.stream.0.";

        EXPECT_EQ(report.fields["File Format"], file.format);
        EXPECT_EQ(report.fields["Content"], "Video only");
        if (probe["format.duration"] == "N/A") {
            EXPECT_EQ(report.fields.count("Duration"), 0u);
        } else {
            EXPECT_EQ(report.fields["Duration"], format("%0.3f sec", std::stod(probe["format.duration"])));
        }
        double rate = ratio(probe[s + "r_frame_rate"]);
        std::string fps = format(rate == std::floor(rate) ? "%0.0f fps" : "%0.3f fps", rate);
        EXPECT_EQ(report.fields["Video Info"], probe[s + "width"] + " x " + probe[s + "height"] + ", " + fps);

        std::string codec = probe[s + "codec_name"];
        if (codec == "rawvideo") codec += "/" + probe[s + "pix_fmt"];
        ASSERT_TRUE(kKnownIds.count(codec)) << codec;
        EXPECT_EQ(report.fields["FourCC"], "\"" + kKnownIds.at(codec) + "\"");
        EXPECT_NE(report.fields["Video Format"], "");  // described in the database

        std::string name(file.name);
        if (name.compare(0, 4, "raw_") == 0) {
            EXPECT_NE(run.output.find("\n" + expected_coding_line(probe) + "\n"), std::string::npos) << run.output;
        }
    }
}

// Cut short anywhere, each file ends quietly; the elementary streams keep
// their format once the parameter set is whole, IVF and Y4M once the header
// (line) is.
TEST(RawStreamFiles, CutAnywhere) {
    for (const RealFile& real : kFiles) {
        Bytes whole = read_file(test_data(real.name));
        const size_t cuts[] = {1, 3, 4, 5, 9, 20, 31, 32, 44, 64, 100, 300, whole.size() / 2, whole.size() - 1};
        for (size_t cut : cuts) {
            SCOPED_TRACE(std::string(real.name) + " cut at " + std::to_string(cut));
            TempFile part(whole.substr(0, cut));
            Report report = parse_report(run_driver({part.path()}).output);
            if (cut >= 100) {
                EXPECT_EQ(report.fields["File Format"], real.format);
            }
        }
    }
}

}  // namespace
