// The "tracks" and "chapters" lists of the scanner's JSON objects: every key
// present, null where the file does not say.
#include <gtest/gtest.h>

#include "front/track_json.h"
#include "model/tracks.h"
#include "tests/support.h"

namespace {

// Three bare tracks, one of each kind, with nothing set. The expected text shows that each kind
// adds its own keys after the ten shared ones: video adds the picture and colour keys, audio the
// sound keys, data none. It also shows that index follows the order of add_track, and that hdr is
// an empty list rather than null.
TEST(TrackJson, EveryKeyNullWhereTheFileDoesNotSay) {
    IdentResult r{};
    add_track(&r, kTrackVideo);
    add_track(&r, kTrackAudio);
    add_track(&r, kTrackData);
    EXPECT_EQ(tracks_json(r).dump(),
              R"([{"index":0,"id":null,"kind":"video","codec":null,"language":null,"title":null,)"
              R"("default":null,"forced":null,"duration":null,"bit_rate_kbps":null,"width":null,"height":null,)"
              R"("frame_rate":null,"display_aspect_ratio":null,"bit_depth":null,"scan":null,"color":null,"hdr":[],)"
              R"("mastering_display":null,"content_light":null,"dolby_vision":null},)"
              R"({"index":1,"id":null,"kind":"audio","codec":null,"language":null,"title":null,"default":null,)"
              R"("forced":null,"duration":null,"bit_rate_kbps":null,"sample_rate":null,"channels":null,)"
              R"("channel_layout":null,"bits_per_sample":null},)"
              R"({"index":2,"id":null,"kind":"data","codec":null,"language":null,"title":null,"default":null,)"
              R"("forced":null,"duration":null,"bit_rate_kbps":null}])");
    // With no chapter added, the chapters list is an empty array, not null.
    EXPECT_EQ(chapters_json(r).dump(), "[]");
    // Releases what add_track gave the record.
    clear_ident_result(&r);
}

TEST(TrackJson, ValuesOfAnHdrVideoTrackAndAChapter) {
    IdentResult r{};
    TrackInfo* v = add_track(&r, kTrackVideo);
    v->has_id = 1;
    v->id = 256;
    set_track_codec(v, CodecKey{"qtvid", fourcc("hvc1")});
    copy_text(v->language, "en-GB", 35);
    v->default_flag = 1;
    v->forced_flag = 0;
    v->width = 3840;
    v->height = 2160;
    v->frame_rate = 25;
    // 3840 by 2160 with square pixels: both divided by their common factor 240 give the 16:9
    // expected below.
    set_display_aspect(v, 3840, 2160, 1, 1);
    v->bit_depth = 10;
    v->scan = kScanInterlaced;
    v->colour_primaries = 9;
    v->colour_transfer = 16;
    v->colour_range = 1;
    v->has_mastering = 1;
    // Ten values in the order the checks below read two of them: white_y 0.329 is the eighth, and
    // max_luminance 1000 is the last.
    v->mastering = MasteringDisplay{0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329, 0.005, 1000};
    // Only kDolbyVision is assigned, yet the expected hdr list below also names HDR10, so the list
    // is not a copy of this one value.
    v->hdr = kDolbyVision;
    v->has_dolby_vision = 1;
    // Read back as profile 8, level 6, rpu true, el false, bl true and compatibility_id 1: the
    // three flags turn from 0 and 1 into JSON booleans.
    v->dolby_vision = DolbyVisionConfig{8, 6, 1, 0, 1, 1};
    ChapterInfo* c = add_chapter(&r);
    c->start = 1.5;
    copy_text(c->title, "Intro", 255);

    // Only one track was added, so only the first element is checked.
    Json j = tracks_json(r)[0];
    EXPECT_EQ(j["id"], 256);
    // Only the fourcc appears, as the codec's id; the key's first part is not in the object.
    EXPECT_EQ(j["codec"], Json({{"id", "hvc1"}}));
    EXPECT_EQ(j["language"], "en-GB");
    EXPECT_EQ(j["default"], true);
    EXPECT_EQ(j["forced"], false);
    EXPECT_EQ(j["display_aspect_ratio"], "16:9");
    EXPECT_EQ(j["scan"], "interlaced");
    // Primaries 9 and transfer 16 come out by name, range 1 as "pc", and the matrix, never set, as
    // null.
    EXPECT_EQ(j["color"].dump(), R"({"primaries":"bt2020","transfer":"smpte2084","matrix":null,"range":"pc"})");
    EXPECT_EQ(j["hdr"].dump(), R"(["HDR10","Dolby Vision"])");
    EXPECT_EQ(j["mastering_display"]["white_y"], 0.329);
    EXPECT_EQ(j["mastering_display"]["max_luminance"], 1000.0);
    EXPECT_EQ(j["dolby_vision"].dump(),
              R"({"profile":8,"level":6,"rpu":true,"el":false,"bl":true,"compatibility_id":1})");
    // A chapter given only a start gets a null end.
    EXPECT_EQ(chapters_json(r).dump(), R"([{"start":1.5,"end":null,"title":"Intro"}])");
    clear_ident_result(&r);
}

// The scanner's outputs carry the lists: the one-line summary names what the
// line itself does not show, and every JSON object has both lists.
TEST(TrackJson, ScannerOutputsCarryTheLists) {
    std::string mkv = test_data("tracks_mkvmerge_multi.mkv");
    std::string ts = test_data("tracks_ts_h264_aac_ac3.ts");
    std::string avi = std::string(REELKIT_SOURCE_DIR) + "/samples/sample.avi";
    // One run over three files prints one summary line each, in argument order; the loop below
    // checks only how each line ends.
    RunResult lines = run_program(REELKIT_SCAN, {mkv, ts, avi});
    EXPECT_EQ(lines.exit_code, 0);
    std::vector<std::string> suffixes = {"; audio: en, de 5.1; subtitles: en, ja (forced); HDR10; 2 chapters\n",
                                         "; audio: eng, ger 5.1(side)\n", "mono, PCM (uncompressed)\n"};
    size_t at = 0;
    for (const std::string& suffix : suffixes) {
        size_t end = lines.output.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string line = lines.output.substr(at, end + 1 - at);
        EXPECT_GE(line.size(), suffix.size());
        // The min keeps substr inside a line shorter than the suffix, so the mismatch is reported
        // by the checks instead of substr throwing.
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), suffix.size())), suffix);
        // The next line starts after this one's line feed.
        at = end + 1;
    }

    // With --json each file's object is on its own line, so the text before the first line feed is
    // the mkv file's object and the rest is the avi file's.
    RunResult json = run_program(REELKIT_SCAN, {"--json", mkv, avi});
    size_t split = json.output.find('\n');
    Json first = Json::parse(json.output.substr(0, split));
    Json second = Json::parse(json.output.substr(split + 1));
    // ASSERT rather than EXPECT, since the checks below index the fifth track.
    ASSERT_EQ(first["tracks"].size(), 5u);
    EXPECT_EQ(first["tracks"][4]["kind"], "subtitle");
    EXPECT_EQ(first["tracks"][4]["forced"], true);
    EXPECT_EQ(first["tracks"][2]["channel_layout"], "5.1");
    EXPECT_EQ(first["chapters"][1]["title"], "Zweiter Teil \u2013 Schluss");
    // Mastering chromaticities are stored as 32-bit floats; they are given
    // in the 0.00002 steps the mastering metadata is defined in.
    EXPECT_EQ(first["tracks"][0]["mastering_display"]["red_x"], 0.708);
    EXPECT_EQ(first["tracks"][0]["mastering_display"]["min_luminance"], 0.005);
    EXPECT_EQ(second["tracks"].size(), 2u);
    // The avi file has no chapters, yet its chapters key is still there, as an empty array.
    EXPECT_EQ(second["chapters"], Json::array());
}

}  // namespace
