// Reports of real CAF, Wave64, WavPack, TTA, AU, AMR and Musepack files made
// by independent writers (tests/data/make_lossless_audio.sh), checked field
// by field against what ffprobe said about each file (the .probe beside it).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support.h"

namespace {

struct Fixture {
    const char* name;
    const char* format;    // the report's format name
    const char* codec_id;  // the Format ID or FourCC line; null: none
    // Where the report knowingly differs from ffprobe on the play time (see
    // the notes at the cases); null: ffprobe's format duration.
    const char* duration;
};

TEST(LosslessAudioFiles, ReportsMatchProbe) {
    const char* caf = "Core Audio Format (CAF)";
    const char* w64 = "Sony Wave64 (W64)";
    const char* wv = "WavPack (WV)";
    const char* au = "Sun/NeXT Audio (AU)";
    const Fixture fixtures[] = {
        {"caf_ffmpeg_pcm.caf", caf, "      FourCC:  \"lpcm\"", nullptr},
        {"caf_sox.caf", caf, "      FourCC:  \"lpcm\"", nullptr},
        // ALAC packets vary in size: the play time is the packet table's.
        {"caf_ffmpeg_alac.caf", caf, "      FourCC:  \"alac\"", nullptr},
        {"w64_ffmpeg.w64", w64, "   Format ID:  0x0001", nullptr},
        {"w64_sox.w64", w64, "   Format ID:  0x0001", nullptr},
        // ADPCM: the play time is the "fact" chunk's sample count.
        {"w64_ffmpeg_adpcm.w64", w64, "   Format ID:  0x0011", nullptr},
        {"wv_ffmpeg.wv", wv, "   Format ID:  0x5756", nullptr},
        {"wv_wavpack.wv", wv, "   Format ID:  0x5756", nullptr},
        {"tta_ffmpeg.tta", "True Audio (TTA)", "   Format ID:  0x77A1", nullptr},
        {"au_ffmpeg.au", au, "      FourCC:  \"twos\"", nullptr},
        {"au_sox_ulaw.au", au, "      FourCC:  \"ulaw\"", nullptr},
        {"amr_sox.amr", "Adaptive Multi-Rate (AMR)", "      FourCC:  \"samr\"", nullptr},
        // ffprobe gives no play time for SV8; the stream header counts
        // 11025 samples.
        {"mpc_mpcenc.mpc", "Musepack SV8 (MPC)", nullptr, "0.250 sec"},
    };
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        Fields probe = probe_of(fixture.name);
        ASSERT_FALSE(probe.empty());
        RunResult run = run_driver({test_data(fixture.name)});
        ASSERT_EQ(run.exit_code, 0);
        Report report = parse_report(run.output);

        EXPECT_EQ(report.fields["File Format"], fixture.format);
        EXPECT_EQ(report.fields["Content"], "Audio only");
        const std::string duration =
            fixture.duration ? fixture.duration : format("%0.3f sec", std::stod(probe["format.duration"]));
        EXPECT_EQ(report.fields["Duration"], duration);
        const double seconds = std::stod(duration);
        const double bytes_per_second = std::floor(std::stod(probe["format.size"]) / seconds);
        EXPECT_EQ(report.fields["Data Rate"],
                  format("%0.0f kbps (ave)", std::floor((bytes_per_second * 8 + 500) / 1000)));

        // Sample rate and channels as ffprobe gives them; the bit rate where
        // the format has a fixed one (ffprobe gives none for the others).
        const std::string s = "streams.stream.0.";
        std::string info = probe[s + "sample_rate"] + " Hz";
        if (probe[s + "bit_rate"] != "N/A") info += format(", %0.1f kbps", std::stod(probe[s + "bit_rate"]) / 1000);
        info += probe[s + "channels"] == "1" ? ", mono" : ", stereo";
        EXPECT_EQ(report.fields["Audio Info"], info);
        if (fixture.codec_id) {
            EXPECT_NE(run.output.find("\n" + std::string(fixture.codec_id) + "\n"), std::string::npos);
            EXPECT_NE(report.fields["Audio Format"], "");
        } else {
            EXPECT_EQ(run.output.find("Audio Format:"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// Every fixture cut short at many points: whatever a walk was reading when
// the bytes ran out, it ends quietly, and a file cut after its signature
// keeps its format.
TEST(LosslessAudioFiles, CutAnywhere) {
    const struct {
        const char* name;
        const char* format;
        size_t signature;  // bytes that make the signature
    } cases[] = {
        {"caf_ffmpeg_alac.caf", "Core Audio Format (CAF)", 12},
        {"w64_ffmpeg_adpcm.w64", "Sony Wave64 (W64)", 40},
        {"wv_wavpack.wv", "WavPack (WV)", 32},
        {"tta_ffmpeg.tta", "True Audio (TTA)", 6},
        {"au_sox_ulaw.au", "Sun/NeXT Audio (AU)", 24},
        {"amr_sox.amr", "Adaptive Multi-Rate (AMR)", 6},
        // Cut within the first packet header, the file is all text bytes:
        // plain text comes first in the chain.
        {"mpc_mpcenc.mpc", "Musepack SV8 (MPC)", 13},
    };
    for (const auto& c : cases) {
        Bytes whole = read_file(test_data(c.name));
        ASSERT_GT(whole.size(), 300u) << c.name;
        for (size_t cut : {size_t(3), size_t(7), size_t(13), size_t(25), size_t(41), size_t(100), whole.size() / 2,
                           whole.size() - 1}) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            TempFile part(whole.substr(0, cut));
            RunResult run = run_driver({part.path()});
            EXPECT_EQ(run.exit_code, 0);
            if (cut >= c.signature) {
                EXPECT_NE(run.output.find(std::string(" File Format:  ") + c.format + "\n"), std::string::npos);
            }
        }
    }
}

}  // namespace
