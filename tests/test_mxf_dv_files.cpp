// Reports of real MXF and raw DV files written by ffmpeg's mxf, mxf_opatom,
// mxf_d10 and dv muxers (tests/data/make_mxf_dv.sh), checked field by field
// against what ffprobe said about each file (the .probe beside it).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support.h"

namespace {

struct RealFile {
    const char* name;
    const char* format;
    // The codec lines the file calls for, named here from what ffprobe says
    // (codec and, for DV and D-10, the system and bit rate), apart from the
    // identifiers' tables; empty where the file has no such stream.
    const char* video_id;
    const char* audio_id;
};

const RealFile kFiles[] = {
    {"mxf_mpeg2_pcm.mxf", "Material Exchange Format (MXF) OP1a", "FourCC:\"MPG2\"", "Format ID:0x0001"},
    {"mxf_h264_pcm24.mxf", "Material Exchange Format (MXF) OP1a", "FourCC:\"avc1\"", "Format ID:0x0001"},
    {"mxf_dnxhr.mxf", "Material Exchange Format (MXF) OP1a", "FourCC:\"AVdn\"", ""},
    {"mxf_prores.mxf", "Material Exchange Format (MXF) OP1a", "FourCC:\"apcn\"", ""},
    {"mxf_jpeg2000.mxf", "Material Exchange Format (MXF) OP1a", "FourCC:\"mjp2\"", ""},
    {"mxf_dv_pcm.mxf", "Material Exchange Format (MXF) OP1a", "FourCC:\"dvcp\"", "Format ID:0x0001"},
    {"mxf_open_pipe.mxf", "Material Exchange Format (MXF) OP1a", "FourCC:\"MPG2\"", "Format ID:0x0001"},
    {"mxf_opatom_dnxhr.mxf", "Material Exchange Format (MXF) OP-Atom", "FourCC:\"AVdn\"", ""},
    {"mxf_opatom_pcm.mxf", "Material Exchange Format (MXF) OP-Atom", "", "Format ID:0x0001"},
    {"mxf_d10.mxf", "Material Exchange Format (MXF) OP1a", "FourCC:\"mx3p\"", "Format ID:0x0001"},
    {"dv_pal.dv", "Digital Video (DV)", "FourCC:\"dvcp\"", "Format ID:0x0001"},
    {"dv_ntsc_wide.dv", "Digital Video (DV)", "FourCC:\"dvc \"", "Format ID:0x0001"},
    {"dv_dvcpro50_ntsc.dv", "Digital Video (DV)", "FourCC:\"dv5n\"", "Format ID:0x0001"},
};

int first_stream(Fields& probe, const std::string& kind) {
    for (int i = 0; probe.count("streams.stream." + std::to_string(i) + ".codec_type"); ++i)
        if (probe["streams.stream." + std::to_string(i) + ".codec_type"] == kind) return i;
    return -1;
}

std::string codec_line(Report& report, const std::string& expected, const std::string& block) {
    if (expected.empty()) return "";
    std::string label = expected.substr(0, expected.find(':'));
    auto line = report.fields.find(block + label);
    return line == report.fields.end() ? "no " + label + " line" : label + ":" + line->second;
}

TEST(MxfDvFiles, ReportsMatchProbe) {
    for (const RealFile& file : kFiles) {
        SCOPED_TRACE(file.name);
        Fields probe = probe_of(file.name);
        ASSERT_FALSE(probe.empty());
        RunResult run = run_driver({test_data(file.name)});
        ASSERT_EQ(run.exit_code, 0);
        Report report = parse_report_audio_apart(run.output);

        EXPECT_EQ(report.fields["File Format"], file.format);
        int video = first_stream(probe, "video");
        int audio = first_stream(probe, "audio");
        EXPECT_EQ(report.fields["Content"], video >= 0 && audio >= 0 ? "Video and Audio"
                                            : video >= 0             ? "Video only"
                                                                     : "Audio only");
        if (probe["format.duration"] == "N/A")
            EXPECT_EQ(report.fields.count("Duration"), 0u);
        else
            EXPECT_EQ(report.fields["Duration"], format("%0.3f sec", std::stod(probe["format.duration"])));

        if (video >= 0) {
            std::string v = "streams.stream." + std::to_string(video) + ".";
            double rate = ratio(probe[v + "r_frame_rate"]);
            std::string fps = format(rate == std::floor(rate) ? "%0.0f fps" : "%0.3f fps", rate);
            EXPECT_EQ(report.fields["Video Info"], probe[v + "width"] + " x " + probe[v + "height"] + ", " + fps);
        }
        EXPECT_EQ(codec_line(report, file.video_id, ""), file.video_id);
        if (audio >= 0) {
            std::string a = "streams.stream." + std::to_string(audio) + ".";
            std::string line = report.fields["Audio Info"];
            EXPECT_EQ(line.substr(0, line.find(' ')), probe[a + "sample_rate"]);
            EXPECT_EQ(line.substr(line.rfind(' ') + 1), probe[a + "channels"] == "1" ? "mono" : "stereo");
        }
        EXPECT_EQ(codec_line(report, file.audio_id, "Audio "), file.audio_id);
    }
}

// What the report has no line for goes to the format's notes: the MXF
// picture descriptor's stored and shown size, aspect ratio, layout and
// depth, the sound's quantisation; DV's system, kind, aspect ratio and
// sound. Each value is one ffprobe gives too (display aspect ratio, field
// order, bits per sample, the stereo pairs as separate audio streams).
TEST(MxfDvFiles, NotesCarryTheDescriptors) {
    const std::pair<const char*, const char*> cases[] = {
        {"mxf_d10.mxf",
         "  Picture: 720 x 304 stored, 720 x 288 shown, aspect 45:38, separate fields, 8-bit\n"
         "  Sound: 16-bit\n"},
        {"mxf_h264_pcm24.mxf",
         "  Picture: 128 x 96 stored, 128 x 96 shown, aspect 4:3, full frame, 8-bit\n"
         "  Sound: 24-bit\n"},
        {"mxf_prores.mxf", "  Picture: 64 x 48 stored, 64 x 48 shown, aspect 4:3, full frame, 10-bit\n"},
        {"dv_pal.dv", "  625/50, DV25, 4:3\n  Sound: 48000 Hz, 16-bit, 1 stereo pair, audio mode 0\n"},
        {"dv_ntsc_wide.dv", "  525/60, DV25, 16:9\n  Sound: 48000 Hz, 16-bit, 1 stereo pair, audio mode 0\n"},
        {"dv_dvcpro50_ntsc.dv",
         "  525/60, DVCPRO50, 4:3\n  Sound: 48000 Hz, 16-bit, 2 stereo pairs, audio mode 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string report = run_driver({test_data(c.first)}).output;
        size_t site = report.find("    Web Site:");
        ASSERT_NE(site, std::string::npos);
        size_t notes = report.find('\n', site) + 1;
        EXPECT_EQ(report.substr(notes, report.find("\n\n", notes) + 1 - notes), c.second);
    }
}

std::string format_of(const Bytes& contents) {
    TempFile file(contents);
    std::string report = run_driver({file.path()}).output;
    size_t at = report.find(" File Format:");
    return report.substr(at, report.find('\n', at) - at);
}

// Every real file cut short at many points ends quietly; once the header
// partition pack (MXF) or the first seven DIF blocks (DV) are whole, the
// file keeps its format.
TEST(MxfDvFiles, CutAnywhere) {
    for (const RealFile& real : kFiles) {
        Bytes whole = read_file(test_data(real.name));
        const size_t cuts[] = {5, 16, 17, 100, 559, 560, 1000, 3000, 4096, 6000, whole.size() / 3,
                               whole.size() / 2, whole.size() - 1};
        bool is_mxf = whole.compare(0, 4, "\x06\x0E\x2B\x34") == 0;
        for (size_t cut : cuts) {
            SCOPED_TRACE(std::string(real.name) + " cut at " + std::to_string(cut));
            std::string format = format_of(whole.substr(0, cut));
            bool whole_header = cut >= (is_mxf ? 300u : 560u);
            EXPECT_EQ(format, whole_header ? std::string(" File Format:  ") + real.format : " File Format:  unknown");
        }
    }
}

// MXF and DV come after the MPEG identifier in the chain: a file that holds
// an MPEG-1 pack header in its first 128 KiB is reported as MPEG, as it
// was before they existed.
TEST(MxfDvFiles, EmbeddedMpegPackKeepsTheMpegReport) {
    Bytes pack = bytes({0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01,
                        0x00, 0x00, 0x01, 0xBB}) + zeros(5000);
    Bytes mxf = read_file(test_data("mxf_mpeg2_pcm.mxf"));
    Bytes dv = read_file(test_data("dv_pal.dv"));
    EXPECT_EQ(format_of(mxf.substr(0, 7000) + pack + mxf.substr(7000)), " File Format:  MPEG-2 Embedded System Stream");
    EXPECT_EQ(format_of(dv.substr(0, 7000) + pack + dv.substr(7000)), " File Format:  MPEG-1 Embedded System Stream");
}

}  // namespace
