// MP4 as written today: version 1 movie and media headers, channel counts
// of ISO sound entries (AAC from its decoder configuration, AMR mono), and
// fragmented files. Crafted atoms for each rule, real files from ffmpeg and
// GStreamer (tests/data/make_mp4_recent.sh) against ffprobe's answers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "containers/quicktime.h"
#include "tests/support.h"

namespace {

// The 32-bit big-endian size counts the 8-byte header as well as the body.
Bytes atom(const std::string& type, const Bytes& body) { return be32(uint32_t(8 + body.size())) + type + body; }

// Movie and media headers, version 0 or 1 (64-bit times and duration).
Bytes mvhd(int version, uint32_t time_scale, uint64_t duration) {
    // Version 1 skips 16 bytes of 64-bit times and writes a 64-bit duration; version 0 has 12
    // bytes before the time scale and a 32-bit duration, truncating larger values.
    if (version == 1) return atom("mvhd", bytes({1, 0, 0, 0}) + zeros(16) + be32(time_scale) + be64(duration) + zeros(80));
    return atom("mvhd", zeros(12) + be32(time_scale) + be32(uint32_t(duration)) + zeros(80));
}
Bytes mdhd(int version, uint32_t time_scale) {
    // Same layout up to the duration, always 0 here, then 4 bytes of language and quality.
    if (version == 1) return atom("mdhd", bytes({1, 0, 0, 0}) + zeros(16) + be32(time_scale) + be64(0) + zeros(4));
    return atom("mdhd", zeros(12) + be32(time_scale) + be32(0) + zeros(4));
}
Bytes hdlr(const std::string& subtype) { return atom("hdlr", zeros(8) + subtype + zeros(13)); }
Bytes tkhd(uint32_t id) { return atom("tkhd", zeros(12) + be32(id) + zeros(68)); }
Bytes stts(uint32_t count, uint32_t duration) {
    // Either one entry of count samples of the given duration, or an empty table, which the
    // fragmented cases use so that only fragments supply sample durations.
    return atom("stts", zeros(4) + (count ? be32(1) + be32(count) + be32(duration) : be32(0)));
}
Bytes stsd(const Bytes& entry) { return atom("stsd", zeros(4) + be32(1) + entry); }

// An ISO sound entry: reserved bytes and data-reference index, version,
// revision, vendor, channel count, sample size, two reserved fields, sample
// rate, then child atoms.
Bytes sound_entry(const std::string& type, unsigned channels, const Bytes& children = "", unsigned version = 0) {
    return atom(type, zeros(8) + be16(version) + zeros(6) + be16(channels) + be16(16) + zeros(4) +
                          be32(44100u << 16) + children);
}
// Width 320 and height 240 sit at bytes 24 and 26 of the body.
Bytes video_entry() { return atom("avc1", zeros(24) + be16(320) + be16(240) + zeros(50)); }

// An "esds" whose AudioSpecificConfig gives the channel configuration:
// AAC LC (object type 2), 44.1 kHz (index 4).
Bytes esds(int configuration, int object_type = 0x40) {
    // 0x12 holds object type 2 and the first three bits of index 4; the second byte holds the
    // index's last bit, then the configuration shifted past three zero bits, so configuration 2
    // gives 0x10.
    Bytes config = bytes({0x12, (configuration & 0x0F) << 3});
    // Tag 4, length 17: object type, stream-type byte, 11 zero bytes of buffer size and bit rates,
    // then the two-byte tag-5 DecoderSpecificInfo.
    Bytes decoder = bytes({0x04, 17, object_type, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                    bytes({0x05, 2}) + config;
    // Tag 3 with a four-byte length form: 3 bytes of id and flags, the 19-byte decoder descriptor
    // and the 3-byte SLConfig, 25 in all.
    Bytes es = bytes({0x03, 0x80, 0x80, 0x80, int(3 + decoder.size() + 3), 0, 1, 0}) + decoder + bytes({0x06, 1, 2});
    return atom("esds", zeros(4) + es);
}

Bytes trak(uint32_t id, const std::string& kind, int mdhd_version, uint32_t time_scale, const Bytes& table) {
    // tkhd, then mdia holding mdhd, hdlr and minf, whose stbl gets the given tables.
    return atom("trak", tkhd(id) + atom("mdia", mdhd(mdhd_version, time_scale) + hdlr(kind) +
                                                    atom("minf", atom("stbl", table))));
}

bool identify(const Bytes& contents) {
    // Each call overwrites the shared ident_result, which the tests read right after.
    OpenBytes file(contents);
    return identify_quicktime(file.file(), &ident_result, 4);
}

// 5000000000 / 1000000000 = 5.0 s and 30000 / 1001 ≈ 29.97 fps; version 0 gives 1800 / 600 = 3.0 s
// and 600 / 24 = 25 fps, with no stsd needed.
TEST(Mp4Recent, VersionOneHeadersAtTheirOwnOffsets) {
    // A 64-bit duration of 5e9 at a time scale of 1e9; media time scale
    // 30000 with samples of 1001.
    ASSERT_TRUE(identify(atom("moov", mvhd(1, 1000000000u, 5000000000ull) +
                                          trak(1, "vide", 1, 30000, stts(10, 1001) + stsd(video_entry())))));
    EXPECT_DOUBLE_EQ(ident_result.duration, 5.0);
    EXPECT_NEAR(ident_result.frame_rate, 30000.0 / 1001, 1e-9);
    // Version 0 keeps its offsets.
    ASSERT_TRUE(identify(atom("moov", mvhd(0, 600, 1800) + trak(1, "vide", 0, 600, stts(10, 24)))));
    EXPECT_DOUBLE_EQ(ident_result.duration, 3.0);
    EXPECT_DOUBLE_EQ(ident_result.frame_rate, 25.0);
    // A version 1 header cut before its time scale leaves what was known.
    ASSERT_TRUE(identify(atom("moov", mvhd(0, 600, 1800)) + atom("mvhd", bytes({1, 0, 0, 0}) + zeros(20))));
    // The 3.0 from the complete header still stands after the short version-1 mvhd that follows
    // it.
    EXPECT_DOUBLE_EQ(ident_result.duration, 3.0);
}

// An AAC configuration overrides the entry's count of 2 (7 meaning eight), while configuration 0,
// object type 0x6B, a version 1 entry and other types keep 2; samr and sawb give 1; the cut esds
// has its size rewritten to its 20 kept bytes.
TEST(Mp4Recent, SoundEntryChannelCounts) {
    const struct {
        const char* what;
        Bytes entry;
        int32_t channels;
    } cases[] = {
        {"AAC mono", sound_entry("mp4a", 2, esds(1)), 1},
        {"AAC stereo", sound_entry("mp4a", 2, esds(2)), 2},
        {"AAC 5.1", sound_entry("mp4a", 2, esds(6)), 6},
        {"AAC configuration 7 is 7.1", sound_entry("mp4a", 2, esds(7)), 8},
        {"AAC configuration 0 keeps the entry's count", sound_entry("mp4a", 2, esds(0)), 2},
        {"MPEG-2 AAC LC", sound_entry("mp4a", 2, esds(1, 0x67)), 1},
        {"MP3 in mp4a has no AudioSpecificConfig", sound_entry("mp4a", 2, esds(1, 0x6B)), 2},
        {"esds behind another child", sound_entry("mp4a", 2, atom("btrt", zeros(12)) + esds(1)), 1},
        {"esds cut short", sound_entry("mp4a", 2, esds(1).substr(0, 20).replace(0, 4, be32(20))), 2},
        {"QuickTime sound description of version 1 keeps its count", sound_entry("mp4a", 2, esds(1), 1), 2},
        {"AMR narrowband", sound_entry("samr", 2), 1},
        {"AMR wideband", sound_entry("sawb", 2), 1},
        {"other types keep the entry's count", sound_entry("ac-3", 2, esds(1)), 2},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(identify(atom("moov", trak(1, "soun", 0, 44100, stsd(c.entry))))) << c.what;
        EXPECT_EQ(ident_result.channels, c.channels) << c.what;
    }
}

// A fragmented movie: tracks, then "mvex" with the given children, then
// fragments.
Bytes trex(uint32_t id, uint32_t duration) { return atom("trex", zeros(4) + be32(id) + be32(1) + be32(duration) + zeros(8)); }
// Flag 0x000008 marks a default sample duration after the track id.
Bytes tfhd(uint32_t id, uint32_t default_duration) {
    return default_duration ? atom("tfhd", be32(0x000008) + be32(id) + be32(default_duration))
                            : atom("tfhd", be32(0) + be32(id));
}
// A run with a data offset and per-sample durations and sizes.
Bytes trun(const std::vector<uint32_t>& durations) {
    // Flags 0x000301 announce data offset, per-sample durations and sizes, so each sample adds a
    // duration and a size of 100 after the count and zero offset.
    Bytes body = be32(0x000301) + be32(uint32_t(durations.size())) + be32(0);
    for (uint32_t d : durations) body += be32(d) + be32(100);
    return atom("trun", body);
}
Bytes moof(uint32_t id, const Bytes& runs, uint32_t default_duration = 0) {
    return atom("moof", atom("mfhd", zeros(8)) + atom("traf", tfhd(id, default_duration) + runs)) +
           atom("mdat", zeros(16));
}

TEST(Mp4Recent, FragmentedMoviesFillWhatTheWalkLeftEmpty) {
    // Empty time-to-sample tables leave duration and frame rate to mvex and fragments; video ticks
    // 12288 per second, audio 24000.
    Bytes tracks = trak(1, "vide", 0, 12288, stts(0, 0) + stsd(video_entry())) +
                   trak(2, "soun", 0, 24000, stts(0, 0) + stsd(sound_entry("mp4a", 2)));
    // At the movie time scale of 1000, 3000 gives 3.0 s and 4500 gives 4.5 s.
    Bytes mehd0 = atom("mehd", zeros(4) + be32(3000));
    Bytes mehd1 = atom("mehd", bytes({1, 0, 0, 0}) + be64(4500));
    const struct {
        const char* what;
        Bytes file;
        double duration, frame_rate;
        int32_t sample_rate;
    } cases[] = {
        {"fragment duration of version 0, default sample duration",
         atom("moov", mvhd(0, 1000, 0) + tracks + atom("mvex", mehd0 + trex(1, 1024) + trex(2, 1024))), 3.0, 12.0,
         24000},
        {"fragment duration of version 1", atom("moov", mvhd(0, 1000, 0) + tracks + atom("mvex", mehd1)), 4.5, 0,
         24000},
        {"the middle sample duration of the first run, a stretched first sample aside",
         atom("moov", mvhd(0, 1000, 0) + tracks + atom("mvex", trex(1, 0))) +
             moof(1, trun({1549, 1024, 1024, 1024, 1024, 1024})),
         0, 12.0, 24000},
        {"the video's first fragment behind the audio's",
         atom("moov", mvhd(0, 1000, 0) + tracks + atom("mvex", trex(1, 0))) + moof(2, trun({1024})) +
             moof(1, trun({512, 512})) + moof(1, trun({1024})),
         0, 24.0, 24000},
        {"the fragment header's default without per-sample durations",
         atom("moov", mvhd(0, 1000, 0) + tracks + atom("mvex", "")) +
             moof(1, atom("trun", be32(0x000001) + be32(3) + be32(0)), 2048),
         0, 6.0, 24000},
        {"mvex ahead of the tracks", atom("moov", mvhd(0, 1000, 0) + atom("mvex", mehd0 + trex(1, 512)) + tracks),
         3.0, 24.0, 24000},
        {"values the walk wrote stay",
         atom("moov", mvhd(0, 1000, 2000) + trak(1, "vide", 0, 600, stts(10, 24)) +
                          trak(2, "soun", 0, 22050, stts(10, 1024)) + atom("mvex", mehd0 + trex(1, 1))),
         2.0, 25.0, 22050},
        {"no mvex: fragments alone change nothing",
         atom("moov", mvhd(0, 1000, 0) + tracks) + moof(1, trun({1024})), 0, 0, 0},
    };
    // Traced: trex 1024 gives 12288 / 1024 = 12 fps; the run's middle 1024 gives 12 despite 1549
    // first; track 1's first run of 512 gives 24; the tfhd default 2048 gives 6; expected sample
    // rates follow the audio mdhd time scale, and without mvex all three stay 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(identify(c.file));
        EXPECT_DOUBLE_EQ(ident_result.duration, c.duration);
        EXPECT_DOUBLE_EQ(ident_result.frame_rate, c.frame_rate);
        EXPECT_EQ(ident_result.sample_rate, c.sample_rate);
    }
}

TEST(Mp4Recent, HostileFragmentsEndQuietly) {
    Bytes tracks = trak(1, "vide", 0, 12288, stsd(video_entry()));
    Bytes head = atom("moov", mvhd(0, 1000, 0) + tracks + atom("mvex", trex(1, 0)));
    // Each case must still be identified: a run claiming 0xFFFFFFFF samples, a traf size past its
    // moof, a two-byte tfhd, and a thousand empty moofs.
    const Bytes cases[] = {
        // A run that claims four billion samples holds two.
        head + atom("moof", atom("traf", tfhd(1, 0) + atom("trun", be32(0x000100) + be32(0xFFFFFFFFu) +
                                                                      be32(512) + be32(512)))),
        // A child that reaches past its fragment.
        head + atom("moof", be32(0x7FFFFFF0u) + "traf"),
        // A fragment header cut before its track id.
        head + atom("moof", atom("traf", atom("tfhd", zeros(2)))),
        // A thousand empty fragments: only the first ones are looked at.
        [&] {
            Bytes many = head;
            for (int i = 0; i < 1000; ++i) many += atom("moof", "");
            return many + moof(1, trun({1024}));
        }(),
    };
    for (const Bytes& c : cases) EXPECT_TRUE(identify(c));
    ASSERT_TRUE(identify(cases[0]));
    // The two samples of 512 that exist give 12288 / 512 = 24 fps.
    EXPECT_DOUBLE_EQ(ident_result.frame_rate, 24.0);
    ASSERT_TRUE(identify(cases[3]));
    // Frame rate 0 shows the valid fragment behind the thousand empty ones is not reached.
    EXPECT_EQ(ident_result.frame_rate, 0);
}

// Files on disk checked against ffprobe; has_duration false expects duration 0.
TEST(Mp4Recent, RealFilesMatchProbe) {
    const struct {
        const char* name;
        bool has_duration;  // false: the file gives no play time in its headers
    } files[] = {
        {"mp4_v1_h264.mp4", true},    {"mp4_aac_mono.mp4", true},     {"3gp_amr_gst.3gp", true},
        {"3gp_amr_ffmpeg.3gp", true}, {"mp4_frag_ffmpeg.mp4", false}, {"mp4_frag_gst.mp4", true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Fields probe = probe_of(f.name);
        ASSERT_FALSE(probe.empty());
        FILE* file = fopen(test_data(f.name).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        bool recognised = identify_quicktime(file, &ident_result, 4);
        fclose(file);
        ASSERT_TRUE(recognised);
        EXPECT_DOUBLE_EQ(ident_result.duration, f.has_duration ? std::stod(probe["format.duration"]) : 0.0);
        bool video = false, audio = false;
        // Walks stream indices until codec_type is missing; any stream not typed video is checked
        // as audio.
        for (int i = 0; probe.count("streams.stream." + std::to_string(i) + ".codec_type"); ++i) {
            std::string s = "streams.stream." + std::to_string(i) + ".";
            if (probe[s + "codec_type"] == "video") {
                video = true;
                EXPECT_EQ(ident_result.width, std::stoi(probe[s + "width"]));
                EXPECT_EQ(ident_result.height, std::stoi(probe[s + "height"]));
                // A tolerance, since a rate such as 30000/1001 is not exact as a double.
                EXPECT_NEAR(ident_result.frame_rate, ratio(probe[s + "r_frame_rate"]), 1e-9);
                EXPECT_STREQ(fourcc_text(ident_result.video_codec_id), probe[s + "codec_tag_string"].c_str());
            } else {
                audio = true;
                EXPECT_EQ(ident_result.sample_rate, std::stoi(probe[s + "sample_rate"]));
                EXPECT_EQ(ident_result.channels, std::stoi(probe[s + "channels"]));
                EXPECT_STREQ(fourcc_text(ident_result.audio_codec_id), probe[s + "codec_tag_string"].c_str());
            }
        }
        EXPECT_EQ(bool(ident_result.has_video), video);
        EXPECT_EQ(bool(ident_result.has_audio), audio);
    }
}

}  // namespace
