/*
 * Checks an identification record's tracks and chapters against ffprobe's flat key/value output
 * for the same file. expect_tracks_agree walks the "streams.stream.N." keys until a codec_type is
 * missing, pairs each stream that is not an attachment or attached picture with the next track in
 * order, and compares a field only when ffprobe gives a usable value and the fixture does not skip
 * it. Codec names reach the record's identifiers through kCodecIds, which expected_codec_id also
 * reads. Chapters are walked the same way afterwards, and both counts must come out equal.
 */
#include "tests/track_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "front/report.h"
#include "model/tracks.h"

namespace {

// ffprobe's codec names and the identifiers the reports use for them; a
// codec some containers name otherwise (MPEG-4 Part 2 as "FMP4", "XVID" or
// "mp4v") is compared only where the name is one of the listed ones.
const std::map<std::string, std::set<std::string>> kCodecIds = {
    {"h264", {"avc1", "H264", "h264", "avc3"}}, {"hevc", {"hvc1", "hev1", "HEVC"}},
    {"av1", {"av01", "AV01"}},                  {"vp8", {"vp08", "VP80"}},
    {"vp9", {"vp09", "VP90"}},                  {"theora", {"THEO", "theo"}},
    {"mpeg4", {"FMP4", "XVID", "mp4v", "DIVX", "DX50", "MP4V"}},
    {"mpeg1video", {"mpg1", "MPG1", "m1v "}},   {"mpeg2video", {"mpg2", "MPG2", "m2v1", "mp2v", "mx3p", "mx3n", "mx4p", "mx4n", "mx5p", "mx5n"}},
    {"mjpeg", {"MJPG", "jpeg", "mjpa", "AVDJ"}}, {"wmv2", {"WMV2"}},
    {"wmv1", {"WMV1"}},                         {"msmpeg4v3", {"MP43", "DIV3"}},
    {"flv1", {"FLV1"}},                         {"aac", {"mp4a", "0x00FF", "0x1600", "0x1610"}},
    {"mp3", {"0x0055", ".mp3"}},               {"mp2", {"0x0050", ".mp2"}},
    {"ac3", {"ac-3", "0x2000"}},                {"eac3", {"ec-3"}},
    {"dts", {"0x2001", "dtsc"}},                {"opus", {"Opus", "opus"}},
    {"vorbis", {"0x674F", "vorb"}},             {"flac", {"fLaC"}},
    {"pcm_s16le", {"0x0001", "sowt", "NONE"}},  {"pcm_u8", {"0x0001", "raw "}},
    {"wmav2", {"0x0161"}},                      {"wmav1", {"0x0160"}},
    {"alac", {"alac"}},                         {"truehd", {"mlpa"}},
};

// An absent key reads as the empty string, which the walks over streams, side data and chapters
// use as their end marker.
std::string field(const Fields& probe, const std::string& key) {
    auto it = probe.find(key);
    return it == probe.end() ? "" : it->second;
}

// Empty, "unknown" and "N/A" all count as no value, so such fields are left uncompared.
bool known(const std::string& value) { return !value.empty() && value != "unknown" && value != "N/A"; }

// ffprobe's ratios "num/den" of mastering display values, as numbers.
double ratio_value(const std::string& text) {
    // "num/den" is divided out, e.g. "34000/50000" gives 0.68; text without a slash is read as one
    // number.
    size_t slash = text.find('/');
    if (slash == std::string::npos) return std::stod(text);
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// A track without a codec section reports its codec text unchanged; otherwise a printable FourCC
// becomes its four characters and anything else becomes hex with at least four upper-case digits,
// e.g. 85 gives "0x0055", the form the table lists.
std::string track_codec_id(const TrackInfo& t) {
    if (!t.codec_section) return t.codec_text;
    char text[16];
    if (is_printable_fourcc(t.codec_id)) return fourcc_text(t.codec_id, text);
    snprintf(text, sizeof text, "0x%04lX", (unsigned long)t.codec_id);
    return text;
}

// Every ffprobe type other than video, audio and subtitle maps to "data", as track_kind's default
// does, so both sides use the same four words.
const char* kind_of(const std::string& codec_type) {
    if (codec_type == "video") return "video";
    if (codec_type == "audio") return "audio";
    if (codec_type == "subtitle") return "subtitle";
    return "data";
}

const char* track_kind(const TrackInfo& t) {
    switch (t.kind) {
        case kTrackVideo: return "video";
        case kTrackAudio: return "audio";
        case kTrackSubtitle: return "subtitle";
        default: return "data";
    }
}

}  // namespace

// std::set keeps its strings sorted, so this returns the smallest rather than the first one
// written, e.g. "h264" gives "H264", since upper case sorts before lower case.
std::string expected_codec_id(const std::string& codec_name) {
    auto it = kCodecIds.find(codec_name);
    return it == kCodecIds.end() ? "" : *it->second.begin();
}

void expect_tracks_agree(const IdentResult& r, const Fields& probe, const SkippedFields& skipped) {
    // A field is compared unless the fixture named it in skipped.
    auto check = [&](const std::string& name) { return skipped.count(name) == 0; };
    // track counts only the streams that were paired with a track, so it falls behind s whenever a
    // stream is passed over.
    int track = 0;
    for (int s = 0;; ++s) {
        std::string p = "streams.stream." + std::to_string(s) + ".";
        std::string type = field(probe, p + "codec_type");
        if (type.empty()) break;
        // Attachments and attached pictures have no track here, so they consume none.
        if (type == "attachment" || field(probe, p + "disposition.attached_pic") == "1") continue;
        SCOPED_TRACE("stream " + std::to_string(s));
        // ASSERT ends the call at the first stream left without a track, so r.tracks is never
        // indexed at or past track_count.
        ASSERT_LT(track, r.track_count) << "ffprobe lists more streams than the record has tracks";
        const TrackInfo& t = r.tracks[track++];
        EXPECT_STREQ(track_kind(t), kind_of(type));
        std::string codec_name = field(probe, p + "codec_name");
        auto ids = kCodecIds.find(codec_name);
        // A codec name missing from the table accepts any identifier; a listed one must match one
        // of its set's entries.
        if (check("codec") && ids != kCodecIds.end()) {
            EXPECT_TRUE(ids->second.count(track_codec_id(t))) << codec_name << " as " << track_codec_id(t);
        }
        std::string language = field(probe, p + "tags.language");
        if (check("tags.language") && known(language)) {
            EXPECT_EQ(t.language, language);
        }
        std::string title = field(probe, p + "tags.title");
        if (check("tags.title") && !title.empty()) {
            EXPECT_EQ(t.title, title);
        }
        std::string def = field(probe, p + "disposition.default");
        if (check("disposition.default") && !def.empty()) {
            // The default flag is compared both ways, while the forced flag below is checked only
            // when ffprobe reports "1".
            EXPECT_EQ(t.default_flag, def == "1" ? 1 : 0);
        }
        std::string forced = field(probe, p + "disposition.forced");
        if (check("disposition.forced") && forced == "1") {
            EXPECT_EQ(t.forced_flag, 1);
        }
        if (type == "video") {
            std::string width = field(probe, p + "width"), height = field(probe, p + "height");
            if (check("width") && known(width)) {
                EXPECT_EQ(t.width, std::stoi(width));
            }
            if (check("height") && known(height)) {
                EXPECT_EQ(t.height, std::stoi(height));
            }
            std::string dar = field(probe, p + "display_aspect_ratio");
            // "0:1" is ffprobe's value for no aspect ratio and is skipped; otherwise the text must
            // match exactly, so 16:9 has to be held as 16 and 9, not as 32 and 18.
            if (check("display_aspect_ratio") && known(dar) && dar != "0:1") {
                EXPECT_EQ(std::to_string(t.dar_num) + ":" + std::to_string(t.dar_den), dar);
            }
            std::string order = field(probe, p + "field_order");
            if (check("field_order") && known(order)) {
                // Any known field order other than "progressive" expects the track to be
                // interlaced.
                EXPECT_EQ(t.scan, order == "progressive" ? kScanProgressive : kScanInterlaced) << order;
            }
            // Each row pairs ffprobe's key with the naming function and the track's code; a null
            // name is compared as "(none)", so it fails whenever ffprobe gives a real value.
            const struct {
                const char* key;
                const char* (*name)(int);
                int code;
            } colours[] = {
                {"color_primaries", colour_primaries_name, t.colour_primaries},
                {"color_transfer", colour_transfer_name, t.colour_transfer},
                {"color_space", colour_matrix_name, t.colour_matrix},
                {"color_range", colour_range_name, t.colour_range},
            };
            for (const auto& c : colours) {
                std::string value = field(probe, p + c.key);
                if (!check(c.key) || !known(value)) continue;
                const char* ours = c.name(c.code);
                EXPECT_EQ(ours ? ours : "(none)", value) << c.key;
            }
            std::string depth = field(probe, p + "bits_per_raw_sample");
            if (check("bits_per_raw_sample") && known(depth)) {
                EXPECT_EQ(t.bit_depth, std::stoi(depth));
            }
            // Side data entries are walked by index until a type is missing; types other than the
            // three below are ignored.
            for (int d = 0;; ++d) {
                std::string q = p + "side_data_list.side_data." + std::to_string(d) + ".";
                std::string kind = field(probe, q + "side_data_type");
                if (kind.empty()) break;
                if (kind == "Mastering display metadata" && check("mastering_display")) {
                    ASSERT_TRUE(t.has_mastering);
                    const double ours[] = {t.mastering.red_x,   t.mastering.red_y,   t.mastering.green_x,
                                           t.mastering.green_y, t.mastering.blue_x,  t.mastering.blue_y,
                                           t.mastering.white_x, t.mastering.white_y, t.mastering.min_luminance,
                                           t.mastering.max_luminance};
                    const char* keys[] = {"red_x",   "red_y",         "green_x",       "green_y",
                                          "blue_x",  "blue_y",        "white_point_x", "white_point_y",
                                          "min_luminance", "max_luminance"};
                    // The tolerance is 1e-4 absolute for chromaticities below 1 and relative
                    // above, so a maximum luminance of 1000 may differ by 0.1.
                    for (int k = 0; k < 10; ++k) {
                        std::string v = field(probe, q + keys[k]);
                        if (known(v)) {
                            EXPECT_NEAR(ours[k], ratio_value(v), 1e-4 * std::max(1.0, ours[k])) << keys[k];
                        }
                    }
                } else if (kind == "Content light level metadata" && check("content_light")) {
                    ASSERT_TRUE(t.has_content_light);
                    // Both light levels are compared as decimal text, so a missing ffprobe field
                    // reads as "" and fails.
                    EXPECT_EQ(std::to_string(t.max_cll), field(probe, q + "max_content"));
                    EXPECT_EQ(std::to_string(t.max_fall), field(probe, q + "max_average"));
                } else if (kind == "DOVI configuration record" && check("dolby_vision")) {
                    ASSERT_TRUE(t.has_dolby_vision);
                    EXPECT_EQ(std::to_string(t.dolby_vision.profile), field(probe, q + "dv_profile"));
                    EXPECT_EQ(std::to_string(t.dolby_vision.level), field(probe, q + "dv_level"));
                }
            }
        } else if (type == "audio") {
            std::string rate = field(probe, p + "sample_rate");
            if (check("sample_rate") && known(rate)) {
                EXPECT_EQ(t.sample_rate, std::stoi(rate));
            }
            std::string channels = field(probe, p + "channels");
            if (check("channels") && known(channels)) {
                EXPECT_EQ(t.channels, std::stoi(channels));
            }
            std::string layout = field(probe, p + "channel_layout");
            if (check("channel_layout") && known(layout)) {
                const char* ours = channel_layout_name(t.channel_mask);
                EXPECT_EQ(ours ? ours : "(none)", layout);
            }
        }
    }
    // Checked after the stream walk, so tracks beyond ffprobe's streams fail here.
    EXPECT_EQ(track, r.track_count) << "the record has tracks ffprobe does not list";
    // Skipping "chapters" drops the whole chapter walk, but only after the track count has been
    // checked.
    if (!check("chapters")) return;
    int c = 0;
    for (;; ++c) {
        std::string p = "chapters.chapter." + std::to_string(c) + ".";
        std::string start = field(probe, p + "start_time");
        if (start.empty()) break;
        SCOPED_TRACE("chapter " + std::to_string(c));
        ASSERT_LT(c, r.chapter_count);
        const ChapterInfo& ch = r.chapters[c];
        EXPECT_NEAR(ch.start, std::stod(start), 0.001);
        std::string end = field(probe, p + "end_time");
        // A negative end in the record means it holds none, and ffprobe's end is then not
        // compared.
        if (known(end) && ch.end >= 0) {
            EXPECT_NEAR(ch.end, std::stod(end), 0.001);
        }
        std::string title = field(probe, p + "tags.title");
        if (!title.empty()) {
            EXPECT_EQ(ch.title, title);
        }
    }
    // Chapters the record holds beyond ffprobe's list fail this count check.
    EXPECT_EQ(c, r.chapter_count);
}
