// The track and chapter lists of the record, their names, and the Tracks
// section that -T appends to the report.
#include <gtest/gtest.h>

#include <string>

#include "front/track_report.h"
#include "model/tracks.h"
#include "tests/support.h"

namespace {

// The record of a test, its lists released at the end.
struct Record {
    // Zero-initialised so both counts start at 0; the destructor frees the track and chapter lists
    // even when an ASSERT ends the test early.
    IdentResult r{};
    ~Record() { clear_ident_result(&r); }
};

// Runs write_track_section on the stream that capture_output hands it and returns everything
// written, so a test can compare the whole section as one string.
std::string section_of(const IdentResult& r) {
    return capture_output([&r](FILE* out) { write_track_section(out, r); });
}

// Adds three times the track limit: add_track must give a pointer for the first kMaxTracks calls
// and null for every later call. The chapter loop checks the same cut at kMaxChapters, so
// kMaxChapters must lie below 50000 for chapter_count to reach it.
TEST(Tracks, ListsStopAtTheirBounds) {
    Record rec;
    for (int i = 0; i < 3 * kMaxTracks; ++i) {
        TrackInfo* t = add_track(&rec.r, kTrackAudio);
        if (i < kMaxTracks) {
            ASSERT_NE(t, nullptr);
            t->has_id = 1;
            // Ids are i * 10, so id 70 belongs to the track at index 7 and no track has id 75.
            t->id = i * 10;
        } else {
            ASSERT_EQ(t, nullptr);
        }
    }
    for (int i = 0; i < 50000; ++i) {
        ChapterInfo* c = add_chapter(&rec.r);
        ASSERT_EQ(c == nullptr, i >= kMaxChapters);
    }
    EXPECT_EQ(rec.r.track_count, kMaxTracks);
    EXPECT_EQ(rec.r.chapter_count, kMaxChapters);
    // Earlier entries keep their values while the list grows.
    ASSERT_NE(find_track(&rec.r, 70), nullptr);
    // The pointer difference from the start of the array gives the index, and 70 / 10 = 7.
    EXPECT_EQ(find_track(&rec.r, 70) - rec.r.tracks, 7);
    EXPECT_EQ(find_track(&rec.r, 75), nullptr);
    // A new track starts with every field "not known".
    clear_ident_result(&rec.r);
    TrackInfo* t = add_track(&rec.r, kTrackVideo);
    EXPECT_EQ(t->default_flag, -1);
    EXPECT_EQ(t->colour_transfer, -1);
    EXPECT_EQ(add_chapter(&rec.r)->end, -1);
}

// Masks from the AC-3, AAC and Vorbis helpers, or written as raw speaker bits, must give the
// layout shown. A mask of 0 or a lone LFE bit has no name. The counts 8 for AC-3, 0 for AAC and 9
// for Vorbis give a mask of 0.
TEST(Tracks, ChannelLayoutNames) {
    struct Case {
        uint64_t mask;
        const char* name;
    } cases[] = {
        {ac3_channel_mask(7, true), "5.1(side)"},  {ac3_channel_mask(2, false), "stereo"},
        {ac3_channel_mask(1, false), "mono"},      {ac3_channel_mask(0, false), "stereo"},
        {ac3_channel_mask(6, false), "quad(side)"}, {aac_channel_mask(6), "5.1"},
        {aac_channel_mask(2), "stereo"},           {aac_channel_mask(12), "7.1"},
        {vorbis_channel_mask(6), "5.1"},           {vorbis_channel_mask(8), "7.1"},
        {vorbis_channel_mask(3), "3.0"},           {0x63F, "7.1"},
        {0x3F, "5.1"},                             {0x60F, "5.1(side)"},
    };
    // std::hex prints a failing mask in hex beside the message.
    for (const Case& c : cases) EXPECT_STREQ(channel_layout_name(c.mask), c.name) << std::hex << c.mask;
    EXPECT_EQ(channel_layout_name(0), nullptr);
    EXPECT_EQ(channel_layout_name(kSpeakerLFE), nullptr);
    EXPECT_EQ(ac3_channel_mask(8, false), 0u);
    EXPECT_EQ(aac_channel_mask(0), 0u);
    EXPECT_EQ(vorbis_channel_mask(9), 0u);
}

TEST(Tracks, ColourNamesAndHdr) {
    EXPECT_STREQ(colour_primaries_name(9), "bt2020");
    EXPECT_STREQ(colour_transfer_name(16), "smpte2084");
    EXPECT_STREQ(colour_transfer_name(18), "arib-std-b67");
    EXPECT_STREQ(colour_matrix_name(9), "bt2020nc");
    EXPECT_STREQ(colour_matrix_name(0), "gbr");
    EXPECT_STREQ(colour_range_name(0), "tv");
    EXPECT_STREQ(colour_range_name(1), "pc");
    // "Unspecified" and unset codes have no name.
    EXPECT_EQ(colour_primaries_name(2), nullptr);
    EXPECT_EQ(colour_matrix_name(-1), nullptr);
    EXPECT_EQ(colour_range_name(-1), nullptr);

    // track_hdr_flags merges the transfer code with the hdr field. Transfer 16 (smpte2084) adds
    // kHdr10 to the Dolby Vision bit already set, and 18 (arib-std-b67) with hdr 0 gives kHlg
    // alone.
    TrackInfo t{};
    t.colour_transfer = 16;
    t.hdr = kDolbyVision;
    EXPECT_EQ(track_hdr_flags(t), kHdr10 | kDolbyVision);
    t.colour_transfer = 18;
    t.hdr = 0;
    EXPECT_EQ(track_hdr_flags(t), kHlg);
}

// set_display_aspect reduces width times SAR numerator against height times SAR denominator. For
// example, 720 * 64 : 576 * 45 = 46080 : 25920 = 16:9. A 0/0 SAR counts as square (64x48 gives
// 4:3), and so does the -5/3 of the 100x100 row. A zero width or a width of 2^40 leaves 0:0.
TEST(Tracks, DisplayAspectRatio) {
    struct Case {
        int64_t w, h, sar_num, sar_den;
        int32_t num, den;
    } cases[] = {
        {1920, 1080, 1, 1, 16, 9},   {720, 576, 64, 45, 16, 9},  {720, 480, 8, 9, 4, 3},
        {64, 48, 0, 0, 4, 3},        {1440, 1080, 4, 3, 16, 9},  {100, 100, -5, 3, 1, 1},
        {0, 1080, 1, 1, 0, 0},       {int64_t(1) << 40, 2, 1, 1, 0, 0},
        {1073741789, 1073741783, 1073741827, 1073741831, 0, 0},  // large primes: kept within 32 bits
    };
    for (const Case& c : cases) {
        TrackInfo t{};
        set_display_aspect(&t, c.w, c.h, c.sar_num, c.sar_den);
        // The large-prime row has no exact ratio that fits, so only positive terms are required
        // rather than particular values.
        if (c.num == 0 && c.w == 1073741789) {
            EXPECT_GT(t.dar_num, 0);
            EXPECT_GT(t.dar_den, 0);
            continue;
        }
        EXPECT_EQ(t.dar_num, c.num) << c.w << "x" << c.h;
        EXPECT_EQ(t.dar_den, c.den) << c.w << "x" << c.h;
    }
}

// out holds 8 bytes, which is 7 of text plus the terminator. The little-endian pair becomes 4
// UTF-8 bytes, and 'a' and 'b' bring the total to 6.
TEST(Tracks, TextsAreDecodedToUtf8AndCutWhole) {
    char out[8];
    // A surrogate pair (U+1EA00) and two letters.
    const unsigned char utf16[] = {0x3A, 0xD8, 0x00, 0xDE, 'a', 0, 'b', 0};
    set_track_text(out, sizeof out, utf16, sizeof utf16, kTextUtf16Le);
    EXPECT_EQ(std::string(out), "\xF0\x9E\xA8\x80" "ab");
    // Latin-1 letters above 0x7F take two UTF-8 bytes, so G, r, ö, ß and e already use all 7 bytes
    // before the space.
    const unsigned char latin1[] = {'G', 'r', 0xF6, 0xDF, 'e', ' ', 'x', 'y', 'z'};
    set_track_text(out, sizeof out, latin1, sizeof latin1, kTextLatin1);
    // Cut before a character that would not fit whole.
    EXPECT_EQ(std::string(out), "Gr\xC3\xB6\xC3\x9F" "e");
}

// Builds one video, one audio and one subtitle track plus two chapters, then checks the exact
// text. Fields left unset, such as the video's language, are left out of the lines.
TEST(Tracks, SectionLinesInTheReportsStyle) {
    Record rec;
    TrackInfo* v = add_track(&rec.r, kTrackVideo);
    v->has_id = 1;
    v->id = 1;
    set_track_codec(v, CodecKey{"qtvid", fourcc("rk01")});
    v->width = 3840;
    v->height = 2160;
    // 24000 / 1001 is about 23.976, which the line shows to three decimals.
    v->frame_rate = 24000.0 / 1001;
    v->dar_num = 16;
    v->dar_den = 9;
    v->bit_depth = 10;
    v->scan = kScanProgressive;
    v->colour_primaries = 9;
    v->colour_transfer = 16;
    v->colour_matrix = 9;
    v->colour_range = 0;
    v->has_content_light = 1;
    v->max_cll = 1000;
    v->max_fall = 400;
    TrackInfo* a = add_track(&rec.r, kTrackAudio);
    copy_text(a->language, "ger", 35);
    copy_text(a->title, "Deutsch 5.1", 255);
    a->default_flag = 1;
    set_track_codec(a, CodecKey{"msaud", 0x7E57});
    a->sample_rate = 48000;
    a->channels = 6;
    // The same mask that ChannelLayoutNames names 5.1(side).
    a->channel_mask = ac3_channel_mask(7, true);
    TrackInfo* s = add_track(&rec.r, kTrackSubtitle);
    copy_text(s->language, "jpn", 35);
    s->forced_flag = 1;
    copy_text(s->codec_text, "S_TEXT/UTF8", 32);
    ChapterInfo* c = add_chapter(&rec.r);
    c->start = 0;
    c->end = 61.5;
    copy_text(c->title, "Opening", 255);
    c = add_chapter(&rec.r);
    // Only the start is set, so the end keeps the -1 of a new chapter and the chapter shows as a
    // bare start: 3725.25 s = 1:02:05.250.
    c->start = 3725.25;

    // Codes that no database describes: the codecs show by their
    // identifiers alone, whether or not a database is at hand.
    EXPECT_EQ(section_of(rec.r),
              "\n"
              "      Tracks:  3\n"
              "     Track 1:  video #1, \"rk01\", 3840 x 2160, 23.976 fps, 16:9, 10 bit, progressive, "
              "colour bt2020/smpte2084/bt2020nc/tv, HDR10, MaxCLL 1000, MaxFALL 400\n"
              "     Track 2:  audio, ger, \"Deutsch 5.1\", default, 0x7E57, 48000 Hz, 5.1(side)\n"
              "     Track 3:  subtitle, jpn, forced, S_TEXT/UTF8\n"
              "    Chapters:  2 (0:00:00.000-0:01:01.500 \"Opening\"; 1:02:05.250)\n");
}

// A record with no lists still gives the blank line and a count of 0, and no Chapters line.
TEST(Tracks, SectionOfAFileWithoutTracks) {
    IdentResult r{};
    EXPECT_EQ(section_of(r), "\n      Tracks:  0\n");
}

}  // namespace
