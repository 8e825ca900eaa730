// Tracks and chapters of QuickTime/MP4 movies: every fixture against
// ffprobe's answer (tests/data/make_tracks_mp4.sh and the older ones),
// crafted sample descriptions for each configuration atom, and hostile
// counts of tracks, chapters and chapter samples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "containers/quicktime.h"
#include "model/tracks.h"
#include "tests/support.h"
#include "tests/track_probe.h"

namespace {

// Tests how the QuickTime/MP4 identifier fills per-track records and chapters. Stored fixtures are
// compared field by field with ffprobe's saved answer, and movies built in memory from the atom
// helpers below exercise track kinds, languages, picture and sound configuration atoms, both
// chapter sources, and oversized counts. Each test passes bytes to the IdentifiedBy wrapper, which
// calls identify_quicktime, then reads record.tracks and record.chapters. The builders nest: trak
// wraps a sample table in tkhd, mdia, mdhd, hdlr, minf and stbl, and movie wraps tracks in moov
// with an mvhd whose time scale 1000 and duration 2000 make a two-second movie. The last test runs
// the command-line program.
bool identify_movie(FILE* file, IdentResult* record) { return identify_quicktime(file, record, 4); }
using Identified = IdentifiedBy<identify_movie>;

// Each fixture's probe answer must be non-empty before comparing, so a missing probe file fails
// the test instead of agreeing with nothing. Fields named in a fixture's skipped set are left out
// of the comparison for that fixture only.
TEST(QuickTimeTracks, FixturesAgreeWithFfprobe) {
    // Colour range, matrix and bit depth of Motion JPEG stand in its
    // pictures; ffprobe's field order of Sorenson Video comes from its
    // decoder, where no "fiel" atom says it.
    const SkippedFields kJpegPictures = {"color_range", "color_space", "bits_per_raw_sample"};
    const struct {
        const char* name;
        SkippedFields skipped;
    } fixtures[] = {
        {"tracks_mp4_many.mp4", {}},
        {"tracks_mp4_hdr.mp4", {}},
        {"tracks_mov_tmcd.mov", kJpegPictures},
        {"qt_mjpeg.mov", kJpegPictures},
        {"qt_mpeg4_aac.mov", {}},
        {"qt_svq1_pcm.mov", {"field_order"}},
        {"mp4_h264_aac.mp4", {}},
        {"mp4_mpeg4_ac3.mp4", {}},
        {"m4a_aac.m4a", {}},
        {"mp4_aac_mono.mp4", {}},
        {"mp4_v1_h264.mp4", {}},
        {"3gp_amr_gst.3gp", {}},
        {"3gp_amr_ffmpeg.3gp", {}},
        // GStreamer's stream states its colour and its 10-bit depth only in
        // the sequence parameter set inside "avcC".
        {"mp4_frag_gst.mp4", {}},
        {"mp4_frag_ffmpeg.mp4", {}},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        Fields probe = probe_of(f.name);
        ASSERT_FALSE(probe.empty());
        Identified id(read_file(test_data(f.name)));
        ASSERT_TRUE(id.recognised);
        expect_tracks_agree(id.record, probe, f.skipped);
    }
}

// Track ids are expected to run 1 to 5 in file order, and every duration must lie within 0.03 s of
// one second.
TEST(QuickTimeTracks, ManyTrackFixtureDetails) {
    // What ffprobe's answer leaves out: ids, titles from the tracks' "name"
    // atoms, durations, the chapter track, the layouts and bit rates.
    Identified id(read_file(test_data("tracks_mp4_many.mp4")));
    ASSERT_TRUE(id.recognised);
    ASSERT_EQ(id.record.track_count, 5);
    const TrackInfo* t = id.record.tracks;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(t[i].has_id);
        EXPECT_EQ(t[i].id, i + 1);
        // The sound tracks' media include the encoder's priming samples.
        EXPECT_NEAR(t[i].duration, 1.0, 0.03) << i;
    }
    EXPECT_STREQ(t[0].codec_text, "avc1");
    EXPECT_EQ(t[0].width, 64);
    EXPECT_DOUBLE_EQ(t[0].frame_rate, 10.0);
    EXPECT_STREQ(t[1].title, "Main stereo");
    EXPECT_STREQ(t[2].title, "Deutsch 5.1");
    EXPECT_STREQ(t[3].title, "");
    EXPECT_STREQ(channel_layout_name(t[2].channel_mask), "5.1");
    EXPECT_EQ(t[2].sample_rate, 48000);
    // The 5.1 sound track is expected not to be a default track, unlike the stereo one.
    EXPECT_EQ(t[2].default_flag, 0);
    EXPECT_GT(t[1].bit_rate_kbps, 0);
    EXPECT_EQ(t[3].kind, kTrackSubtitle);
    EXPECT_STREQ(t[3].codec_text, "tx3g");
    // The chapter track is data, as ffprobe lists it.
    EXPECT_EQ(t[4].kind, kTrackData);
    ASSERT_EQ(id.record.chapter_count, 2);
    EXPECT_STREQ(id.record.chapters[1].title, "Zweiter Teil");
    // The second chapter ends at 1.0 s, the movie's length, since no later chapter starts.
    EXPECT_DOUBLE_EQ(id.record.chapters[1].end, 1.0);

    // The MOV fixture is checked for what the ffprobe comparison skips: codec codes of the text
    // and timecode tracks and the sound tracks' depth and rate.
    Identified mov(read_file(test_data("tracks_mov_tmcd.mov")));
    ASSERT_TRUE(mov.recognised);
    ASSERT_EQ(mov.record.track_count, 5);
    // E-AC-3's configuration inside the sound description's "wave" atom.
    EXPECT_DOUBLE_EQ(mov.record.tracks[1].bit_rate_kbps, 96);
    EXPECT_EQ(mov.record.tracks[2].bits_per_sample, 24);
    EXPECT_STREQ(mov.record.tracks[3].codec_text, "text");
    EXPECT_STREQ(mov.record.tracks[4].codec_text, "tmcd");
    EXPECT_EQ(mov.record.tracks[4].kind, kTrackData);
    // The chapters of the chapter track's samples.
    ASSERT_EQ(mov.record.chapter_count, 2);
    EXPECT_STREQ(mov.record.chapters[0].title, "Intro");
}

// ---------------------------------------------------------------------------
// Crafted movies.

Bytes atom(const std::string& type, const Bytes& body) { return be32(uint32_t(8 + body.size())) + type + body; }
// The size field counts the 8 header bytes plus the body, so an empty body gives a size of 8. full
// puts four zero bytes of version and flags before the body.
Bytes full(const std::string& type, const Bytes& body) { return atom(type, zeros(4) + body); }

// Version-0 layout: the flags value fills the last of the four version/flags bytes, then come 8
// bytes of times, the id, 24 bytes of reserved, duration, layer and volume, the 36-byte identity
// matrix, and width and height in 16.16 fixed point. In the tests flags 2 (bit 0 clear) gives
// default_flag 0, while 1 and 3 give 1.
Bytes tkhd(uint32_t id, int flags, uint32_t width = 0, uint32_t height = 0) {
    Bytes matrix = be32(0x10000) + zeros(12) + be32(0x10000) + zeros(12) + be32(0x40000000);
    return atom("tkhd", bytes({0, 0, 0, flags}) + zeros(8) + be32(id) + zeros(24) + matrix +
                            be32(width << 16) + be32(height << 16));
}
// Version 0: 12 zero bytes cover version/flags and both times; the packed language precedes 2
// bytes of quality. trak uses 1000 and 2000, so each crafted track lasts 2000 / 1000 = 2.0 s.
Bytes mdhd(uint32_t time_scale, uint32_t duration, uint16_t language) {
    return atom("mdhd", zeros(12) + be32(time_scale) + be32(duration) + be16(language) + zeros(2));
}
// The 8 zero bytes precede the handler subtype; the 13 that follow hold the reserved fields and an
// empty name.
Bytes hdlr(const std::string& type) { return atom("hdlr", zeros(8) + type + zeros(13)); }
// count defaults to 1 and is written as given, not checked against the entries.
Bytes stsd(const Bytes& entries, int count = 1) { return atom("stsd", zeros(4) + be32(uint32_t(count)) + entries); }
// The first 24 bytes cover the 8-byte entry header and 16 bytes of versions and reserved fields;
// the 50 after width and height cover resolution, frame count, compressor name and depth, so
// children start where a parser expects them.
Bytes video_entry(const std::string& type, int width, int height, const Bytes& children) {
    return atom(type, zeros(24) + be16(uint32_t(width)) + be16(uint32_t(height)) + zeros(50) + children);
}
// Version-0 sound entry: 16 bytes of header and version fields, channels, sample size, 4 bytes of
// compression id and packet size, then the rate in 16.16 fixed point.
Bytes sound_entry(const std::string& type, int channels, int bits, uint32_t rate, const Bytes& children = "") {
    return atom(type, zeros(16) + be16(uint32_t(channels)) + be16(uint32_t(bits)) + zeros(4) + be32(rate << 16) +
                          children);
}
// The default language 0x55C4 is packed("und"): u, n, d give 21, 14, 4, and (21<<10)|(14<<5)|4 =
// 0x55C4.
Bytes trak(uint32_t id, const std::string& handler, const Bytes& table, const Bytes& extra = "",
           uint16_t language = 0x55C4, int flags = 3) {
    return atom("trak", tkhd(id, flags) + extra +
                            atom("mdia", mdhd(1000, 2000, language) + hdlr(handler) +
                                             atom("minf", atom("stbl", table))));
}
// rest goes after the moov atom, which is where the chapter test places its mdat.
Bytes movie(const Bytes& traks, const Bytes& rest = "") {
    return atom("moov", atom("mvhd", zeros(12) + be32(1000) + be32(2000) + zeros(80)) + traks) + rest;
}

// ISO 639-2 packed into 15 bits.
uint16_t packed(const char* code) {
    // Each letter minus 0x60 takes five bits; "ger" gives 7, 5, 18, so (7<<10)|(5<<5)|18 = 0x1CB2.
    return uint16_t(((code[0] - 0x60) << 10) | ((code[1] - 0x60) << 5) | (code[2] - 0x60));
}

// Handlers map to kinds: vide to video, soun to audio, sbtl and clcp to subtitle, tmcd to data.
// The language values 0 and 1 are expected as eng and fre and 0x7FFF as empty, while track 13's
// elng atom outranks its mdhd code of und.
TEST(QuickTimeTracks, KindsLanguagesAndFlags) {
    Bytes file = movie(trak(7, "vide", stsd(video_entry("avc1", 320, 240, ""))) +
                       trak(9, "soun", stsd(sound_entry("sowt", 1, 16, 22050)), "", packed("ger"), 2) +
                       trak(10, "sbtl", stsd(atom("tx3g", zeros(8))), "", 0) +
                       trak(11, "clcp", "", "", 1) + trak(12, "tmcd", "", "", 0x7FFF) +
                       atom("trak", tkhd(13, 1) + atom("mdia", mdhd(1000, 0, packed("und")) + hdlr("soun") +
                                                                full("elng", Bytes("pt-BR") + '\0'))) +
                       // Anamorphic: 720x576 pictures shown 1024 wide.
                       atom("trak", tkhd(14, 1, 1024, 576) +
                                        atom("mdia", mdhd(1000, 0, 0x7FFF) + hdlr("vide") +
                                                         atom("minf", atom("stbl", stsd(video_entry("mp4v", 720, 576,
                                                                                                    "")))))));
    Identified id(file);
    ASSERT_TRUE(id.recognised);
    ASSERT_EQ(id.record.track_count, 7);
    const TrackInfo* t = id.record.tracks;
    const struct {
        TrackKind kind;
        int id;
        const char* language;
        int default_flag;
    } expected[] = {
        {kTrackVideo, 7, "und", 1},    {kTrackAudio, 9, "ger", 0}, {kTrackSubtitle, 10, "eng", 1},
        {kTrackSubtitle, 11, "fre", 1}, {kTrackData, 12, "", 1},   {kTrackAudio, 13, "pt-BR", 1},
    };
    // Only six rows are tabled; the seventh, anamorphic track is checked by its aspect ratio
    // below.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].kind, expected[i].kind);
        EXPECT_EQ(t[i].id, expected[i].id);
        EXPECT_STREQ(t[i].language, expected[i].language);
        EXPECT_EQ(t[i].default_flag, expected[i].default_flag);
    }
    EXPECT_EQ(t[0].codec_section, std::string("qtvid"));
    EXPECT_EQ(t[0].width, 320);
    // 320x240 reduces to 4:3 when no header or pasp gives another shape.
    EXPECT_EQ(t[0].dar_num, 4);
    EXPECT_EQ(t[0].dar_den, 3);
    EXPECT_DOUBLE_EQ(t[0].duration, 2.0);
    EXPECT_EQ(t[1].codec_section, std::string("qtaud"));
    EXPECT_EQ(t[1].sample_rate, 22050);
    EXPECT_EQ(t[1].bits_per_sample, 16);
    EXPECT_STREQ(channel_layout_name(t[1].channel_mask), "mono");
    // The header's 1024x576 display size, not the 720x576 pictures, reduces to 16:9.
    EXPECT_EQ(t[6].dar_num, 16);
    EXPECT_EQ(t[6].dar_den, 9);
    // A subtitle track gets no codec section; only its four-character code is kept as text.
    EXPECT_EQ(t[2].codec_section, nullptr);
    EXPECT_STREQ(t[2].codec_text, "tx3g");
    // The report's own fields stay those of the last video and sound
    // descriptions.
    EXPECT_EQ(id.record.width, 720);
    EXPECT_EQ(id.record.channels, 1);
}

TEST(QuickTimeTracks, PictureConfigurationAtoms) {
    Bytes children = atom("colr", Bytes("nclx") + be16(9) + be16(16) + be16(9) + bytes({0x80})) +
                     atom("pasp", be32(32) + be32(27)) + atom("fiel", bytes({2, 14})) +
                     atom("mdcv", be16(8500) + be16(39850) + be16(6550) + be16(2300) + be16(35400) + be16(14600) +
                                      be16(15635) + be16(16450) + be32(10000000) + be32(50)) +
                     atom("clli", be16(1000) + be16(400)) + atom("btrt", be32(0) + be32(9000) + be32(5000));
    // The second track's QuickTime "nclc" atom is the same type as the first track's "colr" but
    // carries only three 16-bit values.
    Identified id(movie(trak(1, "vide", stsd(video_entry("hvc1", 720, 480, children))) +
                        trak(2, "vide", stsd(video_entry("mjpa", 640, 480, atom("colr", Bytes("nclc") + be16(1) +
                                                                                         be16(1) + be16(6)))))));
    ASSERT_TRUE(id.recognised);
    ASSERT_EQ(id.record.track_count, 2);
    const TrackInfo& t = id.record.tracks[0];
    EXPECT_EQ(t.colour_primaries, 9);
    EXPECT_EQ(t.colour_transfer, 16);
    EXPECT_EQ(t.colour_matrix, 9);
    EXPECT_EQ(t.colour_range, 1);
    // The test expects the values from "colr" together with "mdcv" and "clli" to be reported as
    // HDR10.
    EXPECT_EQ(track_hdr_flags(t), kHdr10);
    // 720x480 of pixels 32:27 wide.
    EXPECT_EQ(t.dar_num, 16);
    EXPECT_EQ(t.dar_den, 9);
    EXPECT_EQ(t.scan, kScanInterlaced);
    ASSERT_TRUE(t.has_mastering);
    // Chromaticities are in units of 0.00002 and luminances in 0.0001 cd/m²: 35400 gives 0.708,
    // 39850 gives 0.797, 10000000 gives 1000 and 50 gives 0.005.
    EXPECT_NEAR(t.mastering.red_x, 0.708, 1e-9);
    EXPECT_NEAR(t.mastering.green_y, 0.797, 1e-9);
    EXPECT_NEAR(t.mastering.white_x, 0.3127, 1e-9);
    EXPECT_NEAR(t.mastering.max_luminance, 1000, 1e-9);
    EXPECT_NEAR(t.mastering.min_luminance, 0.005, 1e-9);
    ASSERT_TRUE(t.has_content_light);
    EXPECT_EQ(t.max_cll, 1000);
    EXPECT_EQ(t.max_fall, 400);
    // The average rate in "btrt", 5000 bit/s after buffer size and maximum rate, is reported as
    // 5.0 kbit/s.
    EXPECT_DOUBLE_EQ(t.bit_rate_kbps, 5.0);
    // QuickTime's "nclc" has no range.
    const TrackInfo& q = id.record.tracks[1];
    EXPECT_EQ(q.colour_primaries, 1);
    EXPECT_EQ(q.colour_matrix, 6);
    EXPECT_EQ(q.colour_range, -1);
}

// Every sound entry claims 2 channels and 16 bits, so each expected channel count, layout and rate
// must come from the configuration atom, or, for samr, from the codec itself.
TEST(QuickTimeTracks, SoundConfigurationAtoms) {
    // AC-3: 48 kHz, coding mode 3/2 with LFE, 384 kbit/s.
    Bytes dac3 = atom("dac3", bytes({0x10, 0x3D, 0xC0}));
    // E-AC-3: 192 kbit/s, one substream in mode 2/0 without LFE.
    Bytes dec3 = atom("dec3", bytes({0x06, 0x00, 0x20, 0x04, 0x00}));
    Bytes dops = atom("dOps", bytes({0, 6, 0, 0, 0, 0, 0xBB, 0x80, 0, 0, 1, 4, 2, 0, 4, 1, 2, 3, 5}));
    // FLAC stream information: 96 kHz, 8 channels, 24 bits.
    Bytes streaminfo = zeros(10) + bytes({0x17, 0x70, 0x0F, 0x70}) + zeros(20);
    // The sound entry for this case gives rate 0, so the expected 96000 can come only from the
    // stream information.
    Bytes dfla = full("dfLa", bytes({0x80, 0, 0, 34}) + streaminfo);
    // The layout tag, bitmap and description count are expected to yield six channels named 5.1.
    Bytes chan = full("chan", be32(0x10000) + be32(0x3F) + be32(0));
    const struct {
        const char* what;
        Bytes entry;
        int channels;
        const char* layout;
        int sample_rate;
        double kbps;
    } cases[] = {
        {"AC-3 5.1", sound_entry("ac-3", 2, 16, 48000, dac3), 6, "5.1(side)", 48000, 384},
        {"E-AC-3 stereo", sound_entry("ec-3", 2, 16, 48000, dec3), 2, "stereo", 48000, 192},
        {"Opus family 1", sound_entry("Opus", 2, 16, 48000, dops), 6, "5.1", 48000, 0},
        {"FLAC 7.1", sound_entry("fLaC", 2, 16, 0, dfla), 8, "7.1", 96000, 0},
        {"channel bitmap", sound_entry("lpcm", 2, 16, 48000, chan), 6, "5.1", 48000, 0},
        {"AMR is mono", sound_entry("samr", 2, 16, 8000), 1, "mono", 8000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Identified id(movie(trak(1, "soun", stsd(c.entry))));
        ASSERT_TRUE(id.recognised);
        ASSERT_EQ(id.record.track_count, 1);
        const TrackInfo& t = id.record.tracks[0];
        EXPECT_EQ(t.channels, c.channels);
        const char* layout = channel_layout_name(t.channel_mask);
        // channel_layout_name can return null, which is mapped to "(none)" so that EXPECT_STREQ
        // compares two strings.
        EXPECT_STREQ(layout ? layout : "(none)", c.layout);
        EXPECT_EQ(t.sample_rate, c.sample_rate);
        // Cases whose atoms state no rate expect 0 kbit/s.
        EXPECT_DOUBLE_EQ(t.bit_rate_kbps, c.kbps);
    }
}

// A chapter track: text samples of "length, text" at the given offsets,
// one chunk each.
Bytes chapter_tables(uint32_t count, uint32_t delta, uint32_t first_offset, uint32_t sample_size) {
    // One run of count samples of duration delta, a uniform sample size, one sample per chunk, and
    // count chunk offsets spaced sample_size apart; count 2, offset o and size 10 give o and o +
    // 10.
    Bytes offsets;
    for (uint32_t i = 0; i < count; ++i) offsets += be32(first_offset + i * sample_size);
    return full("stts", be32(1) + be32(count) + be32(delta)) + full("stsz", be32(sample_size) + be32(count)) +
           full("stsc", be32(1) + be32(1) + be32(1) + be32(1)) + full("stco", be32(count) + offsets);
}

// chpl holds version 1, 4 reserved bytes, an entry count, then per entry a 64-bit start in 100 ns
// units and a length-prefixed title; 5000000 units is 0.5 s, the first chapter's end. The chap
// reference names track 2, which is then reported as data.
TEST(QuickTimeTracks, ChaptersFromListAndChapterTrack) {
    // The Nero list wins; its last chapter ends with the movie.
    Bytes chpl = atom("chpl", bytes({1, 0, 0, 0}) + be32(0) + bytes({2}) + be64(0) + bytes({3}) + "One" + be64(5000000) + bytes({3}) +
                                  "Two");
    Bytes ref = atom("tref", atom("chap", be32(2)));
    {
        Identified id(movie(trak(1, "vide", "", ref) + trak(2, "text", "") + atom("udta", chpl)));
        ASSERT_EQ(id.record.chapter_count, 2);
        EXPECT_STREQ(id.record.chapters[1].title, "Two");
        EXPECT_DOUBLE_EQ(id.record.chapters[0].end, 0.5);
        EXPECT_DOUBLE_EQ(id.record.chapters[1].end, 2.0);
        EXPECT_EQ(id.record.tracks[1].kind, kTrackData);
    }
    // Without a list the chapter track's samples give times and titles
    // (UTF-8, or UTF-16 with a byte-order mark). The samples follow the
    // movie atom: its size is fixed by the tables, so their offset is
    // found by building the movie twice.
    Bytes samples = be16(5) + "Intro" + zeros(3) + be16(6) + "\xFE\xFF" + Bytes("\0O\0k", 4) + zeros(2);
    auto build = [&](uint32_t offset) {
        return movie(trak(1, "vide", "", ref) + trak(2, "text", chapter_tables(2, 600, offset, 10)),
                     atom("mdat", samples));
    };
    // The offsets are fixed-width, so build(0) has the same size as the final file; samples end
    // the mdat at the file's end, and their start is the file size minus their length.
    uint32_t offset = uint32_t(build(0).size() - samples.size());
    Identified id(build(offset));
    ASSERT_EQ(id.record.chapter_count, 2);
    EXPECT_STREQ(id.record.chapters[0].title, "Intro");
    EXPECT_STREQ(id.record.chapters[1].title, "Ok");
    // Deltas of 600 in time scale 1000 put the second chapter at 0.6 s to 1.2 s.
    EXPECT_DOUBLE_EQ(id.record.chapters[1].start, 0.6);
    EXPECT_DOUBLE_EQ(id.record.chapters[1].end, 1.2);
}

TEST(QuickTimeTracks, HostileCountsEndAtTheBounds) {
    // 20,000 tracks keep the first 256.
    Bytes traks;
    for (int i = 0; i < 20000; ++i) traks += atom("trak", tkhd(uint32_t(i + 1), 1));
    {
        Identified id(movie(traks));
        ASSERT_TRUE(id.recognised);
        EXPECT_EQ(id.record.track_count, kMaxTracks);
        // The 256th kept track has id 256, showing the first tracks are kept in order and later
        // ones dropped.
        EXPECT_EQ(id.record.tracks[255].id, 256);
    }
    // A chapter track claiming four billion samples of one chunk with no
    // samples, and chunk offsets that point past the file.
    Bytes ref = atom("tref", atom("chap", be32(2)));
    // stts claims 0xFFFFFFFF samples, stsz gives size 0 and that count, stsc gives zero samples
    // per chunk, and stco claims 0xFFFFFFFF offsets but holds one, 1<<31, past the file. The
    // result is expected to stop at kMaxChapters with untitled entries.
    Bytes tables = full("stts", be32(1) + be32(0xFFFFFFFF) + be32(1)) + full("stsz", be32(0) + be32(0xFFFFFFFF)) +
                   full("stsc", be32(1) + be32(1) + be32(0) + be32(1)) + full("stco", be32(0xFFFFFFFF) + be32(1u << 31));
    {
        Identified id(movie(trak(1, "vide", "", ref) + trak(2, "text", tables)));
        ASSERT_TRUE(id.recognised);
        EXPECT_EQ(id.record.chapter_count, kMaxChapters);
        EXPECT_STREQ(id.record.chapters[0].title, "");
    }
    // Chapter lists and references repeated many times keep one list.
    Bytes entries;
    // 255 entries one second apart (10000000 units of 100 ns), each titled "x".
    for (int i = 0; i < 255; ++i) entries += be64(uint64_t(i) * 10000000) + bytes({1}) + "x";
    Bytes chpl = atom("chpl", bytes({1, 0, 0, 0}) + be32(0) + bytes({255}) + entries);
    Bytes lists;
    for (int i = 0; i < 2000; ++i) lists += atom("udta", chpl);
    {
        // The 4000-byte chap payload repeats the id 0x01010101 a thousand times; with 2000 copies
        // of the list, 255 chapters are still expected.
        Identified id(movie(trak(1, "vide", "", atom("tref", atom("chap", Bytes(4000, '\x01')))) + lists));
        ASSERT_TRUE(id.recognised);
        EXPECT_EQ(id.record.chapter_count, 255);
    }
}

}  // namespace

namespace {

TEST(QuickTimeTracks, CliTracksSection) {
    // The lists reach the -T section of the command-line report.
    RunResult run = run_program(REELKIT_CLI, {"-T", test_data("tracks_mp4_many.mp4")});
    EXPECT_EQ(run.exit_code, 0);
    // Expected lines are searched for as substrings after console_text; the Track 3 line ends at a
    // comma, so what follows the layout is not pinned.
    const char* lines[] = {
        "      Tracks:  5\n",
        "     Track 3:  audio #3, ger, \"Deutsch 5.1\", MPEG-4 Audio (usually AAC) (\"mp4a\"), 48000 Hz, 5.1,",
        "     Track 4:  subtitle #4, eng, default, tx3g, 1.000 sec\n",
        "    Chapters:  2 (0:00:00.000-0:00:00.400 \"Opening\"; 0:00:00.400-0:00:01.000 \"Zweiter Teil\")\n",
    };
    for (const char* line : lines) EXPECT_NE(run.output.find(console_text(line)), std::string::npos) << line;
}

}  // namespace
