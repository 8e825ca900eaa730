// Track lists and chapters of AVI, ASF, RealMedia and the audio files
// (WAVE, AIFF, FLAC, MPEG audio, AAC, AC-3), against ffprobe's answer for
// each fixture (tests/data/make_tracks_riff.sh and the older scripts), and
// crafted files for what the real ones do not show: streams known only from
// the ASF header extension, and hostile counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/aiff.h"
#include "containers/asf.h"
#include "containers/avi.h"
#include "containers/flac.h"
#include "containers/realmedia.h"
#include "containers/wave.h"
#include "model/tracks.h"
#include "mpeg/audio_file.h"
#include "tests/support.h"
#include "tests/track_probe.h"

namespace {

using Identify = bool (*)(FILE*, IdentResult*);

// The record an identifier fills from a file's bytes, released with the
// object.
struct Identified {
    IdentResult record{};
    bool recognised;
    Identified(Identify identify, const Bytes& bytes) {
        OpenBytes open(bytes);
        recognised = identify(open.file(), &record);
    }
    ~Identified() { clear_ident_result(&record); }
    Identified(const Identified&) = delete;
    Identified& operator=(const Identified&) = delete;
};

struct TrackFixture {
    const char* name;
    Identify identify;
    SkippedFields skipped;  // fields the headers cannot give as ffprobe does: see the notes
};

// None of these formats has a default flag: ffprobe prints 0 for every
// stream, and the tracks leave it "not known".
const char* const kNoDefault = "disposition.default";

TEST(RiffTracks, AgreeWithProbe) {
    const TrackFixture fixtures[] = {
        // Two sound streams, one 5.1 PCM in the extensible format; the
        // stream names.
        {"tracks_avi_two_audio.avi", identify_avi, {kNoDefault}},
        // Motion JPEG's colour and sample size stand in its frames, not in
        // the stream format.
        {"avi_mjpeg_pcm.avi", identify_avi, {kNoDefault, "color_space", "color_range", "bits_per_raw_sample"}},
        {"avi_msmpeg4_adpcm.avi", identify_avi, {kNoDefault}},
        {"avi_xvid_video_only.avi", identify_avi, {kNoDefault}},
        // The language list stores RFC 1766 tags ("en", "de"), which the
        // tracks keep as stored; ffprobe turns them into ISO 639-2/B.
        {"tracks_asf_two_audio.wmv", identify_asf, {kNoDefault, "tags.language"}},
        {"asf_wmv2_wma2_meta.wmv", identify_asf, {kNoDefault}},
        {"asf_wmv1_video_only.wmv", identify_asf, {kNoDefault}},
        {"asf_wma1_audio_only.wma", identify_asf, {kNoDefault}},
        // RealMedia names AC-3 "dnet" and has no database key for it; the
        // RealAudio header states no layout (ffprobe's comes from the
        // decoders).
        {"rm_rv10_ac3.rm", identify_realmedia, {kNoDefault, "codec", "channel_layout"}},
        {"rm_rv20_ra144.rm", identify_realmedia, {kNoDefault, "channel_layout"}},
        {"tracks_wave_51.wav", identify_wave, {kNoDefault}},
        {"tracks_wave_71.wav", identify_wave, {kNoDefault}},
        {"wave_ffmpeg_extensible.wav", identify_wave, {kNoDefault}},
        {"wave_ffmpeg_info.wav", identify_wave, {kNoDefault}},
        {"wave_ffmpeg_rf64.wav", identify_wave, {kNoDefault}},
        {"wave_ffmpeg_adpcm.wav", identify_wave, {kNoDefault}},
        {"wave_gst.wav", identify_wave, {kNoDefault}},
        {"wave_sox.wav", identify_wave, {kNoDefault}},
        {"aiff_ffmpeg_texts.aiff", identify_aiff, {kNoDefault}},
        {"aiff_ffmpeg_ulaw.aifc", identify_aiff, {kNoDefault}},
        {"aiff_gst.aiff", identify_aiff, {kNoDefault}},
        {"aiff_sox.aiff", identify_aiff, {kNoDefault}},
        {"aiff_sox_c.aifc", identify_aiff, {kNoDefault}},
        // FLAC's own order for six channels, and a channel mask comment.
        {"tracks_flac_51side.flac", identify_flac, {kNoDefault}},
        {"tracks_flac_51_mask.flac", identify_flac, {kNoDefault}},
        {"flac_ffmpeg.flac", identify_flac, {kNoDefault}},
        {"flac_flac_comments.flac", identify_flac, {kNoDefault}},
        {"flac_gst.flac", identify_flac, {kNoDefault}},
        {"flac_id3_front.flac", identify_flac, {kNoDefault}},
        {"flac_sox.flac", identify_flac, {kNoDefault}},
        {"tracks_mp3_chapters.mp3", identify_audio_file, {kNoDefault}},
        {"mp3_ffmpeg_id3v24.mp3", identify_audio_file, {kNoDefault}},
        {"mp3_gst.mp3", identify_audio_file, {kNoDefault}},
        {"mp3_lame_id3v23.mp3", identify_audio_file, {kNoDefault}},
        {"mp3_lame_noheader.mp3", identify_audio_file, {kNoDefault}},
        {"mp3_lame_vbr_id3v1.mp3", identify_audio_file, {kNoDefault}},
        {"mp3_sox.mp3", identify_audio_file, {kNoDefault}},
        {"mp2_ffmpeg.mp2", identify_audio_file, {kNoDefault}},
        {"mp2_gst.mp2", identify_audio_file, {kNoDefault}},
        {"aac_ffmpeg.aac", identify_audio_file, {kNoDefault}},
        {"tracks_ac3_51.ac3", identify_audio_file, {kNoDefault}},
        {"ac3_ffmpeg.ac3", identify_audio_file, {kNoDefault}},
        {"eac3_ffmpeg.eac3", identify_audio_file, {kNoDefault}},
    };
    for (const TrackFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        Fields probe = probe_of(fixture.name);
        ASSERT_FALSE(probe.empty());
        Identified file(fixture.identify, read_file(test_data(fixture.name)));
        ASSERT_TRUE(file.recognised);
        expect_tracks_agree(file.record, probe, fixture.skipped);
    }
}

// What the comparison with ffprobe passes over or cannot see: stream
// numbers, the names ffprobe does not show, the languages as stored, and
// the chapters' texts.
TEST(RiffTracks, NumbersNamesAndLanguagesAsStored) {
    Identified asf(identify_asf, read_file(test_data("tracks_asf_two_audio.wmv")));
    ASSERT_EQ(asf.record.track_count, 3);
    const char* const languages[] = {"", "en", "de"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(asf.record.tracks[i].id, i + 1);
        EXPECT_STREQ(asf.record.tracks[i].language, languages[i]);
    }

    Identified avi(identify_avi, read_file(test_data("tracks_avi_two_audio.avi")));
    ASSERT_EQ(avi.record.track_count, 3);
    EXPECT_EQ(avi.record.tracks[2].id, 2);
    EXPECT_EQ(avi.record.tracks[2].channel_mask, 0x3Fu);
    EXPECT_EQ(avi.record.tracks[2].bits_per_sample, 16);
    EXPECT_DOUBLE_EQ(avi.record.tracks[0].frame_rate, 10.0);
    // The report's sound is still the last stream's format tag as written.
    EXPECT_EQ(avi.record.audio_codec_id, 0xFFFEu);

    Identified rm(identify_realmedia, read_file(test_data("rm_rv20_ra144.rm")));
    ASSERT_EQ(rm.record.track_count, 2);
    EXPECT_STREQ(rm.record.tracks[0].title, "The Video Stream");
    EXPECT_STREQ(rm.record.tracks[0].codec_text, "RV20");
    EXPECT_STREQ(rm.record.tracks[1].codec_text, "lpcJ");

    Identified mp3(identify_audio_file, read_file(test_data("tracks_mp3_chapters.mp3")));
    ASSERT_EQ(mp3.record.chapter_count, 3);
    EXPECT_STREQ(mp3.record.chapters[2].title, "Schluss \xC3\xBC");
    EXPECT_DOUBLE_EQ(mp3.record.chapters[2].end, 0.5);
}

// ---------------------------------------------------------------------------
// Crafted ASF headers.

Bytes guid(const char* text) {
    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as the file stores it.
    auto hex = [&](int at, int count) {
        Bytes out;
        for (int i = 0; i < count; ++i) out += char(std::stoi(std::string(text + at + 2 * i, 2), nullptr, 16));
        return out;
    };
    auto reversed = [](Bytes b) { return Bytes(b.rbegin(), b.rend()); };
    return reversed(hex(0, 4)) + reversed(hex(9, 2)) + reversed(hex(14, 2)) + hex(19, 2) + hex(24, 6);
}

Bytes asf_object(const char* id, const Bytes& body) { return guid(id) + le64(24 + body.size()) + body; }

const char* const kStreamProperties = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
const char* const kAudioMedia = "F8699E40-5B4D-11CF-A8FD-00805F5C442B";

// A stream properties object of an audio stream: mono 16-bit PCM at 8 kHz.
Bytes audio_stream(int number) {
    Bytes wave = le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16) + le16(0);
    return asf_object(kStreamProperties, guid(kAudioMedia) + zeros(16) + le64(0) + le32(uint32_t(wave.size())) +
                                             le32(0) + le16(uint32_t(number)) + le32(0) + wave);
}

// An extended stream properties object naming the stream, with a language
// index, and carrying the stream's own properties when given.
Bytes extended_stream(int number, int language, const std::string& name, const Bytes& properties) {
    Bytes name_utf16;
    for (char c : name) name_utf16 += Bytes(1, c) + Bytes(1, '\0');
    Bytes body = zeros(44) + le32(0) + le16(uint32_t(number)) + le16(uint32_t(language)) + le64(0) + le16(1) +
                 le16(0) + le16(0) + le16(uint32_t(name_utf16.size())) + name_utf16 + properties;
    return asf_object("14E6A5CB-C672-4332-8399-A96952065B5A", body);
}

Bytes language_list(const std::vector<std::string>& tags, int claimed) {
    Bytes body = le16(uint32_t(claimed));
    for (const std::string& tag : tags) {
        Bytes utf16;
        for (char c : tag) utf16 += Bytes(1, c) + Bytes(1, '\0');
        body += char(utf16.size()) + utf16;
    }
    return asf_object("7C4346A9-EFE0-4BFC-B229-393EDE415C85", body);
}

Bytes header_extension(const Bytes& objects) {
    return asf_object("5FBF03B5-A92E-11CF-8EE3-00C00C205365", zeros(18) + le32(uint32_t(objects.size())) + objects);
}

Bytes asf_header(const std::vector<Bytes>& objects) {
    Bytes all;
    for (const Bytes& o : objects) all += o;
    return guid("75B22630-668E-11CF-A6D9-00AA0062CE6C") + le64(30 + all.size()) + le32(uint32_t(objects.size())) +
           Bytes("\x01\x02", 2) + all;
}

TEST(RiffTracks, AsfHeaderExtensionNamesStreamsAndHoldsHiddenOnes) {
    Bytes extension = header_extension(language_list({"en-us", "fr"}, 2) +
                                       extended_stream(1, 1, "Commentaire", Bytes()) +
                                       extended_stream(2, 0, "Hidden", audio_stream(2)));
    Identified asf(identify_asf, asf_header({audio_stream(1), extension}));
    ASSERT_TRUE(asf.recognised);
    ASSERT_EQ(asf.record.track_count, 2);
    const TrackInfo& first = asf.record.tracks[0];
    EXPECT_EQ(first.id, 1);
    EXPECT_STREQ(first.language, "fr");
    EXPECT_STREQ(first.title, "Commentaire");
    EXPECT_EQ(first.sample_rate, 8000);
    const TrackInfo& hidden = asf.record.tracks[1];
    EXPECT_EQ(hidden.id, 2);
    EXPECT_EQ(hidden.kind, kTrackAudio);
    EXPECT_STREQ(hidden.language, "en-us");
    EXPECT_STREQ(hidden.title, "Hidden");
    EXPECT_EQ(hidden.bits_per_sample, 16);
    EXPECT_EQ(hidden.channels, 1);
}

// Lists that claim far more than they hold, and far more entries than are
// kept, end quietly at their bounds.
TEST(RiffTracks, HostileCountsEndAtTheBounds) {
    // 20,000 extended stream properties objects, each with a stream of its
    // own, and a language list claiming 65,535 languages.
    Bytes objects = language_list({"en"}, 65535);
    for (int i = 0; i < 20000; ++i) objects += extended_stream(i % 128, 0, "x", audio_stream(i % 128));
    Identified asf(identify_asf, asf_header({header_extension(objects)}));
    EXPECT_TRUE(asf.recognised);
    EXPECT_LE(asf.record.track_count, 127);

    // An ID3v2.4 tag of 20,000 chapters.
    Bytes frames;
    for (int i = 0; i < 20000; ++i) {
        Bytes body = Bytes("c\0", 2) + be32(uint32_t(i) * 10) + be32(uint32_t(i) * 10 + 10) + be32(~0u) + be32(~0u);
        frames += Bytes("CHAP") + bytes({0, 0, 0, int(body.size())}) + Bytes(2, '\0') + body;
    }
    Bytes size = bytes({int(frames.size() >> 21) & 0x7F, int(frames.size() >> 14) & 0x7F,
                        int(frames.size() >> 7) & 0x7F, int(frames.size()) & 0x7F});
    Bytes mp3_frame = bytes({0xFF, 0xFB, 0x90, 0x64}) + zeros(413);
    Bytes tagged = Bytes("ID3\x04\x00\x00", 6) + size + frames + mp3_frame + mp3_frame + mp3_frame;
    Identified mp3(identify_audio_file, tagged);
    EXPECT_TRUE(mp3.recognised);
    EXPECT_GT(mp3.record.chapter_count, 0);
    EXPECT_LE(mp3.record.chapter_count, kMaxChapters);
    EXPECT_DOUBLE_EQ(mp3.record.chapters[1].start, 0.01);
}


// The lists reach the -T section of reelkit-cli.
TEST(RiffTracks, CliTrackSection) {
    RunResult asf = run_program(REELKIT_CLI, {"-T", test_data("tracks_asf_two_audio.wmv")});
    ASSERT_EQ(asf.exit_code, 0);
    EXPECT_NE(asf.output.find("      Tracks:  3"), std::string::npos) << asf.output;
    EXPECT_NE(asf.output.find("     Track 3:  audio #3, de, Windows Media Audio 2"), std::string::npos) << asf.output;

    RunResult mp3 = run_program(REELKIT_CLI, {"-T", test_data("tracks_mp3_chapters.mp3")});
    ASSERT_EQ(mp3.exit_code, 0);
    EXPECT_NE(mp3.output.find("    Chapters:  3 (0:00:00.000-0:00:00.200 \"Opening\"; "), std::string::npos)
        << mp3.output;
}

}  // namespace
