// Tracks and chapters of real Matroska, WebM, Ogg and FLV files from several
// writers (tests/data/make_matroska.sh, make_ogg.sh, make_flv.sh,
// make_tracks_mkv.sh), compared with what ffprobe said about each file.
#include <gtest/gtest.h>

#include "containers/flv.h"
#include "containers/matroska.h"
#include "containers/ogg.h"
#include "model/tracks.h"
#include "tests/support.h"
#include "tests/track_probe.h"

namespace {

template <bool (*identify)(FILE*, IdentResult*)>
void expect_agree(const char* name, const SkippedFields& skipped) {
    IdentifiedBy<identify> id(read_file(test_data(name)));
    ASSERT_TRUE(id.recognised);
    expect_tracks_agree(id.record, probe_of(name), skipped);
}

// Ogg and FLV have no default flag: ffprobe shows 0 for every stream.
const char* const kNoDefaultFlag = "disposition.default";

const struct {
    const char* name;
    void (*check)(const char* name, const SkippedFields& skipped);
    SkippedFields skipped;  // fields the headers cannot give as ffprobe does (why: beside each)
} kFixtures[] = {
    // mkvmerge stores BCP 47 tags (en, de, ja), which are kept; ffprobe
    // shows the ISO 639-2 element (TracksKeepBcp47Languages checks them).
    {"tracks_mkvmerge_multi.mkv", expect_agree<identify_matroska>, {"tags.language"}},
    {"tracks_ffmpeg_hdr10.mkv", expect_agree<identify_matroska>, {}},
    {"mkv_h264_aac_tags.mkv", expect_agree<identify_matroska>, {}},
    {"mkv_vfw_acm.mkv", expect_agree<identify_matroska>, {}},
    // AC-3's channel arrangement lies in its frames, not in the headers.
    {"mkv_mkvmerge_mpeg4_mp3.mkv", expect_agree<identify_matroska>, {"channel_layout"}},
    {"mkv_gst_live_vorbis.mka", expect_agree<identify_matroska>, {}},
    {"webm_vp8_vorbis.webm", expect_agree<identify_matroska>, {}},
    {"webm_vp9_opus.webm", expect_agree<identify_matroska>, {}},
    {"webm_gst_vp8_vorbis.webm", expect_agree<identify_matroska>, {}},
    {"tracks_ffmpeg_chapters.ogg", expect_agree<identify_ogg>, {kNoDefaultFlag}},
    {"ogg_oggenc_vorbis.ogg", expect_agree<identify_ogg>, {kNoDefaultFlag}},
    {"ogg_opusenc_opus.opus", expect_agree<identify_ogg>, {kNoDefaultFlag}},
    {"ogg_ffmpeg_flac.oga", expect_agree<identify_ogg>, {kNoDefaultFlag}},
    {"ogg_ffmpeg_theora_vorbis.ogv", expect_agree<identify_ogg>, {kNoDefaultFlag}},
    {"ogg_gst_speex.spx", expect_agree<identify_ogg>, {kNoDefaultFlag}},
    {"ogg_gst_theora.ogv", expect_agree<identify_ogg>, {kNoDefaultFlag}},
    {"flv_flv1_mp3.flv", expect_agree<identify_flv>, {kNoDefaultFlag}},
    {"flv_h264_aac.flv", expect_agree<identify_flv>, {kNoDefaultFlag}},
    {"flv_no_metadata.flv", expect_agree<identify_flv>, {kNoDefaultFlag}},
    {"flv_gst_mp3.flv", expect_agree<identify_flv>, {kNoDefaultFlag}},
};

TEST(MkvOggFlvTracks, AgreeWithProbe) {
    for (const auto& fixture : kFixtures) {
        SCOPED_TRACE(fixture.name);
        fixture.check(fixture.name, fixture.skipped);
    }
}

// The languages as mkvmerge stored them, BCP 47 tags before ISO 639-2, and
// the signals of HDR10 that the Colour element gives.
TEST(MkvOggFlvTracks, TracksKeepBcp47Languages) {
    IdentifiedBy<identify_matroska> id(read_file(test_data("tracks_mkvmerge_multi.mkv")));
    ASSERT_TRUE(id.recognised);
    const IdentResult& r = id.record;
    ASSERT_EQ(r.track_count, 5);
    const char* const languages[] = {"und", "en", "de", "en", "ja"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(r.tracks[i].language, languages[i]) << i;
    EXPECT_EQ(track_hdr_flags(r.tracks[0]), kHdr10);
    EXPECT_EQ(r.tracks[4].forced_flag, 1);
    EXPECT_EQ(r.chapter_count, 2);
}

// The many-track fixtures cut anywhere: the lists hold what the bytes
// give, and the walk ends quietly.
TEST(MkvOggFlvTracks, CutFixturesEndQuietly) {
    for (const char* name : {"tracks_mkvmerge_multi.mkv", "tracks_ffmpeg_hdr10.mkv"}) {
        Bytes whole = read_file(test_data(name));
        for (size_t cut = 1; cut < whole.size(); cut += 397) {
            IdentifiedBy<identify_matroska> id(whole.substr(0, cut));
            EXPECT_LE(id.record.track_count, 5);
        }
    }
    Bytes ogg = read_file(test_data("tracks_ffmpeg_chapters.ogg"));
    for (size_t cut = 1; cut < ogg.size(); cut += 29) {
        IdentifiedBy<identify_ogg> id(ogg.substr(0, cut));
        EXPECT_LE(id.record.chapter_count, 3);
    }
}

}  // namespace
