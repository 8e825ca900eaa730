// Reports of real AVI and ASF files, made by an independent writer
// (tests/data/make_avi_asf.sh), checked field by field against what ffprobe
// said about each file (the .probe file beside it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "front/driver.h"
#include "model/codec_db.h"
#include "tests/support.h"

// The name the shipped database gives a codec; empty when it has none.
static std::string shipped_name(const char* section, uint32_t id) {
    std::string program = program_in_data_dir();
    const char* saved = program_path;
    program_path = program.c_str();
    FormatInfo info{};
    lookup_codec(section, id, &info);
    program_path = saved;
    return info.name;
}

TEST(AviAsfFiles, ReportsMatchProbe) {
    const char* names[] = {"avi_mjpeg_pcm.avi",       "avi_msmpeg4_adpcm.avi",
                           "avi_xvid_video_only.avi", "asf_wmv2_wma2_meta.wmv",
                           "asf_wmv1_video_only.wmv", "asf_wma1_audio_only.wma"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Fields probe = probe_of(name);
        ASSERT_FALSE(probe.empty());
        RunResult run = run_driver({test_data(name)});
        ASSERT_EQ(run.exit_code, 0);
        Report report = parse_report(run.output);
        bool is_avi = probe["format.format_name"] == "avi";

        EXPECT_EQ(report.fields["File Format"],
                  is_avi ? "Audio-Video Interleaved (AVI)" : "Advanced Systems Format (ASF)");

        // Streams by kind; the play time is the AVI file's, and for ASF that
        // of its longest stream (ffprobe adds the last packet's span to the
        // file's).
        int video = -1, audio = -1;
        double duration = is_avi ? std::stod(probe["format.duration"]) : 0;
        for (int i = 0; probe.count("streams.stream." + std::to_string(i) + ".codec_type"); ++i) {
            std::string s = "streams.stream." + std::to_string(i) + ".";
            (probe[s + "codec_type"] == "video" ? video : audio) = i;
            if (!is_avi) duration = std::max(duration, std::stod(probe[s + "duration"]));
        }
        EXPECT_EQ(report.fields["Content"], video >= 0 && audio >= 0 ? "Video and Audio"
                                            : video >= 0             ? "Video only"
                                                                     : "Audio only");
        EXPECT_EQ(report.fields["Duration"], format("%0.3f sec", duration));
        double bytes_per_second = std::stod(probe["format.size"]) / duration;
        EXPECT_EQ(report.fields["Data Rate"],
                  format("%0.0f kbps (ave)",
                         std::floor((std::floor(bytes_per_second) * 8 + 500) / 1000)));

        if (video >= 0) {
            std::string v = "streams.stream." + std::to_string(video) + ".";
            std::string info = probe[v + "width"] + " x " + probe[v + "height"];
            if (is_avi) {
                double rate = ratio(probe[v + "r_frame_rate"]);
                info += format(rate == std::floor(rate) ? ", %0.0f fps" : ", %0.3f fps", rate);
            }
            EXPECT_EQ(report.fields["Video Info"], info);
            EXPECT_EQ(report.fields["FourCC"], "\"" + probe[v + "codec_tag_string"] + "\"");
            // Every codec of these files is described in the shipped database.
            std::string codec =
                shipped_name("msvid", uint32_t(std::stoul(probe[v + "codec_tag"], nullptr, 16)));
            EXPECT_NE(codec, "");
            EXPECT_EQ(report.fields["Video Format"], codec);
        } else {
            EXPECT_EQ(report.fields.count("Video Info"), 0u);
            EXPECT_EQ(report.fields.count("FourCC"), 0u);
        }
        if (audio >= 0) {
            std::string a = "streams.stream." + std::to_string(audio) + ".";
            EXPECT_EQ(report.fields["Audio Info"],
                      probe[a + "sample_rate"] + " Hz, " +
                          format("%0.1f kbps", std::stod(probe[a + "bit_rate"]) / 1000) + ", " +
                          (probe[a + "channels"] == "1" ? "mono" : "stereo"));
            EXPECT_EQ(report.fields["Format ID"], "0x" + upper(probe[a + "codec_tag"].substr(2)));
            std::string codec =
                shipped_name("msaud", uint32_t(std::stoul(probe[a + "codec_tag"], nullptr, 16)));
            EXPECT_NE(codec, "");
            EXPECT_EQ(report.fields["Audio Format"], codec);
        } else {
            EXPECT_EQ(report.fields.count("Audio Info"), 0u);
            EXPECT_EQ(report.fields.count("Format ID"), 0u);
        }

        // The content description: ffprobe names the author "artist". The
        // writer keeps the comment outside the content description.
        Fields expected_meta;
        const std::pair<const char*, const char*> texts[] = {{"Title", "title"},
                                                             {"Author", "artist"},
                                                             {"Copyright", "copyright"},
                                                             {"Rating", "rating"}};
        for (const auto& text : texts)
            if (!is_avi && probe.count(std::string("format.tags.") + text.second))
                expected_meta[text.first] = probe[std::string("format.tags.") + text.second];
        // Texts beyond ASCII are UTF-8 on Linux only; elsewhere they are
        // compared in the system's code pages by tests of their own.
        for (auto& item : expected_meta) {
            bool ascii = true;
            for (char c : item.second) ascii = ascii && (c & 0x80) == 0;
            if (!ascii && !texts_are_utf8()) report.meta[item.first] = item.second;
        }
        EXPECT_EQ(report.meta, expected_meta);
    }
}

// The metadata file carries every text the writer puts into the content
// description, the title with characters beyond ASCII and beyond 16 bits.
TEST(AviAsfFiles, MetadataFileHasItsTexts) {
    if (!texts_are_utf8()) GTEST_SKIP() << "texts are converted to UTF-8 on Linux only";
    Report report = parse_report(run_driver({test_data("asf_wmv2_wma2_meta.wmv")}).output);
    EXPECT_EQ(report.meta, (Fields{{"Title", "Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E"},
                                   {"Author", "Reel Author"},
                                   {"Copyright", "(c) 2026 Reelkit"},
                                   {"Rating", "Family"}}));
}

// The samples shipped for the README are recognised with both streams.
TEST(AviAsfFiles, Samples) {
    for (const char* name : {"sample.avi", "sample.wmv"}) {
        SCOPED_TRACE(name);
        Report report =
            parse_report(run_driver({std::string(REELKIT_SOURCE_DIR) + "/samples/" + name}).output);
        EXPECT_EQ(report.fields["Content"], "Video and Audio");
        EXPECT_EQ(report.fields["Video Info"].substr(0, 9), "160 x 120");
    }
}
