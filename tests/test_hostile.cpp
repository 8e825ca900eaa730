// Hostile input across the whole chain: files cut anywhere, and size fields
// that point far past the end. The memory a run may take is measured in
// posix/test_memory.cpp.
#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

struct RealFile {
    const char* name;
    bool signature_at_start;  // recognised by its first bytes alone
};

const RealFile kRealFiles[] = {
    {"avi_mjpeg_pcm.avi", true}, {"avi_msmpeg4_adpcm.avi", true}, {"asf_wmv2_wma2_meta.wmv", true},
    {"asf_wma1_audio_only.wma", true}, {"rm_rv10_ac3.rm", true}, {"rm_rv20_ra144.rm", true},
    {"mpeg1_system.mpg", true}, {"mpeg2_program.vob", true}, {"mpeg2_video.m2v", true},
    // QuickTime needs its atoms, and the embedded MPEG stream lies behind
    // 3000 bytes of other data.
    {"qt_svq1_pcm.mov", false}, {"qt_mpeg4_aac.mov", false}, {"mp4_h264_aac.mp4", false},
    {"m4a_aac.m4a", false}, {"junk_front.mpg", false},
    // A transport stream needs two whole packets; fragmented and version 1
    // MP4 files their atoms.
    {"ts_h264_aac.ts", false}, {"gst_h264_mp3.m2ts", false}, {"mp4_frag_gst.mp4", false},
    {"mp4_v1_h264.mp4", false},
};

std::string format_line(const std::string& report) {
    size_t at = report.find(" File Format:");
    return at == std::string::npos ? "" : report.substr(at, report.find('\n', at) - at);
}

// Every real file cut short at many points: whatever the walk was reading
// when the bytes ran out, it ends quietly, and a file whose signature
// survives the cut keeps its format.
TEST(HostileInput, RealFilesCutAnywhere) {
    for (const RealFile& real : kRealFiles) {
        const char* name = real.name;
        Bytes whole = read_file(test_data(name));
        ASSERT_GT(whole.size(), 4096u) << name;
        std::string expected = format_line(run_driver({test_data(name)}).output);
        ASSERT_FALSE(expected.empty()) << name;
        const size_t cuts[] = {5, 12, 29, 64, 100, 333, 1000, 2047, 4096, whole.size() / 3,
                               whole.size() / 2, whole.size() - 1};
        for (size_t cut : cuts) {
            TempFile part(whole.substr(0, cut));
            RunResult run = run_driver({part.path()});
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            EXPECT_EQ(run.exit_code, 0);
            std::string format = format_line(run.output);
            EXPECT_FALSE(format.empty());
            if (cut >= 64 && real.signature_at_start) {
                EXPECT_EQ(format, expected);
            }
        }
    }
}

// Every 32-bit field of the first kilobyte set to a huge size in turn, in
// both byte orders: positions computed from it lie far past the end of the
// file, and every walk must treat that as a short read.
TEST(HostileInput, SizeFieldsPointingFarPastTheEnd) {
    for (const char* name : {"avi_mjpeg_pcm.avi", "asf_wmv2_wma2_meta.wmv", "rm_rv10_ac3.rm",
                             "qt_svq1_pcm.mov", "mpeg2_program.vob", "m2ts_h264_eac3.m2ts",
                             "mp4_frag_gst.mp4"}) {
        Bytes whole = read_file(test_data(name));
        Bytes head = whole.substr(0, 1024);
        for (size_t at = 4; at + 4 <= head.size(); at += 4) {
            for (const Bytes& huge : {le32(0x7FFFFFF0u), be32(0x7FFFFFF0u), le32(0xFFFFFFF0u)}) {
                Bytes hostile = head;
                hostile.replace(at, 4, huge);
                TempFile file(hostile);
                RunResult run = run_driver({file.path()});
                ASSERT_EQ(run.exit_code, 0) << name << " at " << at;
                ASSERT_FALSE(format_line(run.output).empty()) << name << " at " << at;
            }
        }
    }
}

}  // namespace
