// Reports of real Matroska, WebM, Ogg and FLV files from several writers
// (tests/data/make_matroska.sh, make_ogg.sh, make_flv.sh), checked field by
// field against what ffprobe said about each file (the .probe beside it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "tests/support.h"

namespace {

// The identifier a person knows each codec of these files by: an ISO
// sample-entry type or FourCC (the report's FourCC line), or a WAVE format
// tag (its Format ID line). Named here from ffprobe's codec names, apart
// from the identifiers' own tables.
const std::map<std::string, std::string> kKnownIds = {
    {"h264", "FourCC:\"avc1\""},      {"vp8", "FourCC:\"vp08\""},
    {"vp9", "FourCC:\"vp09\""},       {"theora", "FourCC:\"THEO\""},
    {"flv1", "FourCC:\"FLV1\""},      {"wmv2", "FourCC:\"WMV2\""},
    {"mpeg4", "FourCC:\"FMP4\""},     {"aac", "FourCC:\"mp4a\""},
    {"opus", "FourCC:\"Opus\""},      {"flac", "FourCC:\"fLaC\""},
    {"ac3", "FourCC:\"ac-3\""},       {"vorbis", "Format ID:0x674F"},
    {"mp3", "Format ID:0x0055"},      {"speex", "Format ID:0xA109"},
    {"adpcm_ms", "Format ID:0x0002"}, {"adpcm_swf", "Format ID:0x5346"},
};

struct RealFile {
    const char* name;
    const char* format;
    // Where the report cannot agree with ffprobe, and why.
    bool opus_pre_skip;     // the play time leaves out the pre-skip ffprobe counts
    bool no_frame_rate;     // no metadata: the rate lies only in the time stamps
};

const RealFile kFiles[] = {
    {"mkv_h264_aac_tags.mkv", "Matroska", false, false},
    {"mkv_vfw_acm.mkv", "Matroska", false, false},
    {"mkv_mkvmerge_mpeg4_mp3.mkv", "Matroska", false, false},
    {"mkv_gst_live_vorbis.mka", "Matroska", false, false},
    {"webm_vp8_vorbis.webm", "WebM", false, false},
    {"webm_vp9_opus.webm", "WebM", false, false},
    {"webm_gst_vp8_vorbis.webm", "WebM", false, false},
    {"ogg_oggenc_vorbis.ogg", "Ogg", false, false},
    {"ogg_opusenc_opus.opus", "Ogg", true, false},
    {"ogg_ffmpeg_flac.oga", "Ogg", false, false},
    {"ogg_ffmpeg_theora_vorbis.ogv", "Ogg", false, false},
    {"ogg_gst_speex.spx", "Ogg", false, false},
    {"ogg_gst_theora.ogv", "Ogg", false, false},
    {"flv_flv1_mp3.flv", "Flash Video (FLV)", false, false},
    {"flv_h264_aac.flv", "Flash Video (FLV)", false, false},
    {"flv_no_metadata.flv", "Flash Video (FLV)", false, true},
    {"flv_gst_mp3.flv", "Flash Video (FLV)", false, false},
};

// The stream of a kind a player picks: the first marked default, else the
// first.
int picked_stream(Fields& probe, const std::string& kind) {
    int first = -1;
    for (int i = 0; probe.count("streams.stream." + std::to_string(i) + ".codec_type"); ++i) {
        std::string s = "streams.stream." + std::to_string(i) + ".";
        if (probe[s + "codec_type"] != kind) continue;
        if (probe[s + "disposition.default"] == "1") return i;
        if (first < 0) first = i;
    }
    return first;
}

std::string codec_line(const Report& report, const std::string& codec, const std::string& block) {
    auto known = kKnownIds.find(codec);
    if (known == kKnownIds.end()) return "unknown codec " + codec;
    std::string label = known->second.substr(0, known->second.find(':'));
    auto line = report.fields.find(block + label);
    return line == report.fields.end() ? "" : label + ":" + line->second;
}

// The metadata lines ffprobe's tags call for: the file's tags, and for Ogg
// the comments of the first stream.
Fields expected_meta(Fields& probe, bool is_ogg) {
    const std::pair<const char*, const char*> slots[] = {{"title", "Title"},
                                                         {"artist", "Author"},
                                                         {"copyright", "Copyright"},
                                                         {"description", "Description"},
                                                         {"comment", "Description"}};
    std::string prefix = is_ogg ? "streams.stream.0.tags." : "format.tags.";
    Fields meta;
    for (const auto& entry : probe) {
        if (entry.first.compare(0, prefix.size(), prefix) != 0) continue;
        std::string name = lower(entry.first.substr(prefix.size()));
        for (const auto& slot : slots)
            if (name == slot.first) meta.emplace(slot.second, local_text(entry.second));
    }
    return meta;
}

TEST(MkvOggFlvFiles, ReportsMatchProbe) {
    for (const RealFile& file : kFiles) {
        SCOPED_TRACE(file.name);
        Fields probe = probe_of(file.name);
        ASSERT_FALSE(probe.empty());
        RunResult run = run_driver({test_data(file.name)});
        ASSERT_EQ(run.exit_code, 0);
        Report report = parse_report_audio_apart(run.output);

        EXPECT_EQ(report.fields["File Format"], file.format);
        int video = picked_stream(probe, "video");
        int audio = picked_stream(probe, "audio");
        EXPECT_EQ(report.fields["Content"], video >= 0 && audio >= 0 ? "Video and Audio"
                                            : video >= 0             ? "Video only"
                                                                     : "Audio only");

        if (probe["format.duration"] == "N/A") {
            EXPECT_EQ(report.fields.count("Duration"), 0u);
        } else {
            double duration = std::stod(probe["format.duration"]);
            if (file.opus_pre_skip) {
                // The pre-skip: 16 bits little-endian, 10 bytes into OpusHead.
                Bytes whole = read_file(test_data(file.name));
                size_t head = whole.find("OpusHead");
                ASSERT_NE(head, std::string::npos);
                int pre_skip = uint8_t(whole[head + 10]) | uint8_t(whole[head + 11]) << 8;
                duration -= pre_skip / 48000.0;
            }
            EXPECT_EQ(report.fields["Duration"], format("%0.3f sec", duration));
        }

        if (video >= 0) {
            std::string v = "streams.stream." + std::to_string(video) + ".";
            size_t slash = probe[v + "r_frame_rate"].find('/');
            double rate = std::stod(probe[v + "r_frame_rate"].substr(0, slash)) /
                          std::stod(probe[v + "r_frame_rate"].substr(slash + 1));
            std::string fps = format(rate == std::floor(rate) ? "%0.0f fps" : "%0.3f fps", rate);
            std::string info = probe[v + "width"] + " x " + probe[v + "height"] + ", " + fps;
            if (file.no_frame_rate)
                EXPECT_EQ(report.fields["Video Info"], probe[v + "width"] + " x " + probe[v + "height"]);
            else
                EXPECT_EQ(report.fields["Video Info"], info);
            EXPECT_EQ(codec_line(report, probe[v + "codec_name"], ""), kKnownIds.at(probe[v + "codec_name"]));
        }
        if (audio >= 0) {
            std::string a = "streams.stream." + std::to_string(audio) + ".";
            std::string line = report.fields["Audio Info"];
            EXPECT_EQ(line.substr(0, line.find(' ')), probe[a + "sample_rate"]);
            std::string mode = probe[a + "channels"] == "1" ? "mono" : "stereo";
            EXPECT_EQ(line.substr(line.rfind(' ') + 1), mode);
            EXPECT_EQ(codec_line(report, probe[a + "codec_name"], "Audio "), kKnownIds.at(probe[a + "codec_name"]));
        }
        EXPECT_EQ(report.meta, expected_meta(probe, std::string(file.format) == "Ogg"));
    }
}

// Audio data rates where the file states one: Vorbis's nominal bit rate,
// FLV metadata's audiodatarate (written in units of 1024 bits per second).
TEST(MkvOggFlvFiles, StatedAudioRates) {
    const std::pair<const char*, const char*> cases[] = {
        {"ogg_oggenc_vorbis.ogg", "22050 Hz, 32.0 kbps, stereo"},
        {"flv_flv1_mp3.flv", "22050 Hz, 32.0 kbps, mono"},
        {"flv_h264_aac.flv", "16000 Hz, 16.0 kbps, mono"},
        {"flv_no_metadata.flv", "11025 Hz, mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(parse_report_audio_apart(run_driver({test_data(c.first)}).output).fields["Audio Info"], c.second);
    }
}

// Texts beyond ASCII from three writers come through whole.
TEST(MkvOggFlvFiles, MetadataTexts) {
    EXPECT_EQ(parse_report_audio_apart(run_driver({test_data("mkv_h264_aac_tags.mkv")}).output).meta,
              (Fields{{"Title", local_text("Caf\xC3\xA9 \xE2\x98\x95")},
                      {"Author", "Reel Author"},
                      {"Copyright", "(c) 2026 Reelkit"},
                      {"Description", "Made for tests"}}));
    EXPECT_EQ(parse_report_audio_apart(run_driver({test_data("mkv_mkvmerge_mpeg4_mp3.mkv")}).output).meta,
              (Fields{{"Title", "Merged title"},
                      {"Author", local_text("Zo\xC3\xAB M\xC3\xBCller")},
                      {"Description", "Three tracks"}}));
    EXPECT_EQ(parse_report_audio_apart(run_driver({test_data("ogg_oggenc_vorbis.ogg")}).output).meta["Author"],
              local_text("Zo\xC3\xAB M\xC3\xBCller"));
}

}  // namespace

namespace {

std::string format_of(const Bytes& contents) {
    TempFile file(contents);
    std::string report = run_driver({file.path()}).output;
    size_t at = report.find(" File Format:");
    return report.substr(at, report.find('\n', at) - at);
}

// A signature counts only at the start: a file that merely holds one
// further in is not claimed, and a real file that holds an MPEG-1 pack
// behind its start is reported as what it is, not scanned for the stream.
TEST(MkvOggFlvFiles, SignaturesCountOnlyAtTheStart) {
    Bytes pack = bytes({0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01});
    Bytes ogg = read_file(test_data("ogg_oggenc_vorbis.ogg"));
    Bytes mkv = read_file(test_data("webm_vp9_opus.webm"));
    Bytes flv = read_file(test_data("flv_gst_mp3.flv"));
    const std::pair<Bytes, const char*> cases[] = {
        {zeros(7) + ogg, " File Format:  unknown"},
        {bytes({0xFF, 0x00}) + mkv, " File Format:  unknown"},
        {bytes({0x80}) + flv.substr(0, 200), " File Format:  unknown"},
        {ogg.substr(0, 3000) + pack + zeros(5000), " File Format:  Ogg"},
        {mkv.substr(0, 600) + pack + zeros(5000), " File Format:  WebM"},
        {flv.substr(0, 600) + pack + zeros(5000), " File Format:  Flash Video (FLV)"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_of(c.first), c.second);
}

}  // namespace

namespace {

// Every real file cut short at many points: whatever the walk was reading
// when the bytes ran out, it ends quietly, and once the signature's header
// is whole the file keeps its format.
TEST(MkvOggFlvFiles, CutAnywhere) {
    for (const RealFile& real : kFiles) {
        Bytes whole = read_file(test_data(real.name));
        const size_t cuts[] = {5, 12, 29, 64, 100, 333, 1000, 2047, 4096, whole.size() / 3,
                               whole.size() / 2, whole.size() - 1};
        for (size_t cut : cuts) {
            SCOPED_TRACE(std::string(real.name) + " cut at " + std::to_string(cut));
            std::string format = format_of(whole.substr(0, cut));
            if (cut >= 333) {  // every signature header here is shorter
                EXPECT_EQ(format, std::string(" File Format:  ") + real.format);
            }
        }
    }
}

}  // namespace
