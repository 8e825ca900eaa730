// Reports of real audio files (WAVE, AIFF, FLAC, MP3/MP2, AAC, AC-3) made by
// several independent writers (tests/data/make_audio.sh), checked field by
// field against what ffprobe said about each file (the .probe beside it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "tests/support.h"

namespace {

struct AudioFixture {
    const char* name;
    const char* format;    // the report's format name
    const char* codec_id;  // the Format ID or FourCC line
    // Where the report knowingly differs from ffprobe on the texts: see the
    // notes at the cases.
    Fields meta_fix;
};

// The ffprobe tag keys that the metadata lines stand for, in every case
// used by the writers.
const std::pair<const char*, const char*> kTagKeys[] = {
    {"title", "Title"},         {"artist", "Author"},       {"author", "Author"},
    {"copyright", "Copyright"}, {"comment", "Description"}, {"description", "Description"},
};

TEST(AudioFiles, ReportsMatchProbe) {
    const char* wave = "Waveform Audio (WAVE)";
    const char* aiff = "Audio Interchange File Format (AIFF)";
    const char* flac = "Free Lossless Audio Codec (FLAC)";
    const char* mp3 = "MPEG Audio Layer III (MP3)";
    const AudioFixture fixtures[] = {
        {"wave_ffmpeg_info.wav", wave, "   Format ID:  0x0001", {}},
        {"wave_ffmpeg_rf64.wav", "RF64 Waveform Audio (RF64)", "   Format ID:  0x0001", {}},
        {"wave_ffmpeg_adpcm.wav", wave, "   Format ID:  0x0011", {}},
        {"wave_ffmpeg_extensible.wav", wave, "   Format ID:  0x0001", {}},
        {"wave_sox.wav", wave, "   Format ID:  0x0001", {}},
        {"wave_gst.wav", wave, "   Format ID:  0x0001", {}},
        {"aiff_ffmpeg_texts.aiff", aiff, "      FourCC:  \"NONE\"", {}},
        {"aiff_ffmpeg_ulaw.aifc",
         "Audio Interchange File Format, Compressed (AIFF-C)",
         "      FourCC:  \"ulaw\"",
         {}},
        {"aiff_sox.aiff", aiff, "      FourCC:  \"NONE\"", {}},
        {"aiff_sox_c.aifc", "Audio Interchange File Format, Compressed (AIFF-C)", "      FourCC:  \"NONE\"", {}},
        {"aiff_gst.aiff", aiff, "      FourCC:  \"NONE\"", {}},
        {"flac_flac_comments.flac", flac, "      FourCC:  \"fLaC\"", {}},
        {"flac_ffmpeg.flac", flac, "      FourCC:  \"fLaC\"", {}},
        {"flac_sox.flac", flac, "      FourCC:  \"fLaC\"", {}},
        {"flac_gst.flac", flac, "      FourCC:  \"fLaC\"", {}},
        // ffprobe passes over an ID3v2 tag in front of FLAC without reading it.
        {"flac_id3_front.flac", flac, "      FourCC:  \"fLaC\"", {{"Title", "ID3 in front"}}},
        // lame writes the comment's empty description without the byte-order
        // mark that ffprobe wants, and ffprobe drops the comment.
        {"mp3_lame_id3v23.mp3", mp3, "   Format ID:  0x0055", {{"Description", "评论"}}},
        // ffprobe gives an ID3v1 tag's ISO-8859-1 bytes as they stand, which
        // are no UTF-8; its output shows U+FFFD for each of them.
        {"mp3_lame_vbr_id3v1.mp3",
         mp3,
         "   Format ID:  0x0055",
         {{"Title", "Café crème"}, {"Author", "Angélique"}, {"Description", "déjà vu"}}},
        {"mp3_lame_noheader.mp3", mp3, "   Format ID:  0x0055", {}},
        {"mp3_ffmpeg_id3v24.mp3", mp3, "   Format ID:  0x0055", {}},
        {"mp3_sox.mp3", mp3, "   Format ID:  0x0055", {}},
        {"mp3_gst.mp3", mp3, "   Format ID:  0x0055", {}},
        {"mp2_ffmpeg.mp2", "MPEG Audio Layer II (MP2)", "   Format ID:  0x0050", {}},
        {"mp2_gst.mp2", "MPEG Audio Layer II (MP2)", "   Format ID:  0x0050", {}},
        {"aac_ffmpeg.aac", "Advanced Audio Coding, ADTS (AAC)", "   Format ID:  0x00FF", {}},
        {"ac3_ffmpeg.ac3", "Dolby Digital (AC-3)", "   Format ID:  0x2000", {}},
        {"eac3_ffmpeg.eac3", "Dolby Digital Plus (E-AC-3)", "      FourCC:  \"ec-3\"", {}},
    };
    for (const AudioFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        Fields probe = probe_of(fixture.name);
        ASSERT_FALSE(probe.empty());
        RunResult run = run_driver({test_data(fixture.name)});
        ASSERT_EQ(run.exit_code, 0);
        Report report = parse_report(run.output);

        EXPECT_EQ(report.fields["File Format"], fixture.format);
        EXPECT_EQ(report.fields["Content"], "Audio only");
        const double duration = std::stod(probe["format.duration"]);
        EXPECT_EQ(report.fields["Duration"], format("%0.3f sec", duration));
        const double bytes_per_second = std::floor(std::stod(probe["format.size"]) / duration);
        EXPECT_EQ(report.fields["Data Rate"],
                  format("%0.0f kbps (ave)", std::floor((bytes_per_second * 8 + 500) / 1000)));

        const std::string s = "streams.stream.0.";
        std::string info = probe[s + "sample_rate"] + " Hz";
        // FLAC gives no bit rate of its own.
        if (probe[s + "bit_rate"] != "N/A")
            info += format(", %0.1f kbps", std::stod(probe[s + "bit_rate"]) / 1000);
        info += probe[s + "channels"] == "1" ? ", mono" : ", stereo";
        EXPECT_EQ(report.fields["Audio Info"], info);
        EXPECT_NE(run.output.find("\n" + std::string(fixture.codec_id) + "\n"), std::string::npos);
        EXPECT_NE(report.fields["Audio Format"], "");

        Fields expected;
        for (const auto& key : kTagKeys) {
            for (const auto& field : probe) {
                if (lower(field.first) == std::string("format.tags.") + key.first)
                    expected[key.second] = local_text(field.second);
            }
        }
        for (const auto& fix : fixture.meta_fix) expected[fix.first] = local_text(fix.second);
        EXPECT_EQ(report.meta, expected);
    }
}

// The tagged fixtures carry their texts in languages beyond ASCII, one per
// kind of tag: each shows in the report as written.
TEST(AudioFiles, TagsInEveryKind) {
    const struct {
        const char* name;
        const char* title;
        size_t texts;
    } cases[] = {
        {"wave_ffmpeg_info.wav", "Ελληνική μελωδία", 4},   // LIST/INFO
        {"aiff_ffmpeg_texts.aiff", "Русская мелодия", 4},  // NAME, AUTH, (c), ANNO
        {"flac_flac_comments.flac", "日本の旋律", 4},      // Vorbis comment
        {"mp3_lame_id3v23.mp3", "中文歌曲", 3},            // ID3v2.3, UTF-16
        {"mp3_ffmpeg_id3v24.mp3", "Українська пісня", 4},  // ID3v2.4, UTF-8
        {"mp3_lame_vbr_id3v1.mp3", "Café crème", 3},       // ID3v1, ISO-8859-1
    };
    for (const auto& c : cases) {
        Report report = parse_report(run_driver({test_data(c.name)}).output);
        EXPECT_EQ(report.meta["Title"], local_text(c.title)) << c.name;
        EXPECT_EQ(report.meta.size(), c.texts) << c.name;
    }
}

}  // namespace

namespace {

// Every audio fixture cut short at many points: whatever a walk was reading
// when the bytes ran out, it ends quietly; a file cut after its signature
// keeps its format.
TEST(AudioFiles, CutAnywhere) {
    const struct {
        const char* name;
        const char* format;  // empty: the cut may change what the file is
    } cases[] = {
        {"wave_ffmpeg_info.wav", "Waveform Audio (WAVE)"},
        {"wave_ffmpeg_rf64.wav", "RF64 Waveform Audio (RF64)"},
        {"aiff_ffmpeg_texts.aiff", "Audio Interchange File Format (AIFF)"},
        {"flac_flac_comments.flac", "Free Lossless Audio Codec (FLAC)"},
        {"flac_id3_front.flac", ""},
        {"mp3_ffmpeg_id3v24.mp3", ""},
        {"mp3_lame_vbr_id3v1.mp3", ""},
        {"aac_ffmpeg.aac", ""},
        {"eac3_ffmpeg.eac3", ""},
    };
    for (const auto& c : cases) {
        Bytes whole = read_file(test_data(c.name));
        ASSERT_GT(whole.size(), 1000u) << c.name;
        for (size_t cut : {size_t(5), size_t(13), size_t(40), size_t(100), size_t(333), whole.size() / 2,
                           whole.size() - 1}) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            TempFile part(whole.substr(0, cut));
            RunResult run = run_driver({part.path()});
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_NE(run.output.find(" File Format:"), std::string::npos);
            if (cut >= 13 && c.format[0]) {
                EXPECT_NE(run.output.find(std::string(" File Format:  ") + c.format + "\n"),
                          std::string::npos);
            }
        }
    }
}

}  // namespace
