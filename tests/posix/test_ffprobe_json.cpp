// The ffprobe-shaped output against ffprobe's own answers (the .probe beside
// each real fixture), field by field and type by type; and reelkit-ffprobe
// run with the command lines of the programs that call ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "front/driver.h"
#include "front/ffprobe_json.h"
#include "model/ident_record.h"
#include "tests/support.h"

namespace {

// Fixtures and their .probe files are read from the source tree, so the tests run on the
// checked-in data wherever the build directory is.
const std::string kData = std::string(REELKIT_SOURCE_DIR) + "/tests/data/";

// A probe line's value and whether ffprobe quoted it (a JSON string).
struct ProbeValue {
    // The value with its surrounding quotes removed: a raw "h264" in quotes becomes h264, and 1920
    // stays 1920.
    std::string text;
    // True only when the raw value has at least two characters and starts and ends with a double
    // quote. The forward pass uses it to check that our field is a JSON string exactly where
    // ffprobe's is.
    bool quoted;
};

// Each line is split at its first '=', so a value that contains '=' survives whole. Lines without
// '=' are skipped, and a repeated key keeps its last value. Example:
// streams.stream.0.codec_name="h264" gives the key streams.stream.0.codec_name with text h264 and
// quoted true.
std::map<std::string, ProbeValue> read_flat_probe(const std::string& path) {
    std::map<std::string, ProbeValue> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        if (quoted) value = value.substr(1, value.size() - 2);
        out[line.substr(0, eq)] = {value, quoted};
    }
    return out;
}

// Our object flattened to ffprobe's flat keys ("streams.stream.0.width",
// "streams.stream.0.side_data_list.side_data.0.red_x", "format.tags.title").
void flatten(const Json& v, const std::string& key, std::map<std::string, Json>* out) {
    // The top level is called with an empty key, so its members start the dotted key with no
    // leading dot.
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) flatten(*it, key.empty() ? it.key() : key + "." + it.key(), out);
    } else if (v.is_array()) {
        // An array's items are named after the array's key. "streams" gives stream and "chapters"
        // gives chapter; every other array gives side_data. Example:
        // streams[0].side_data_list[1].red_x becomes
        // streams.stream.0.side_data_list.side_data.1.red_x. Leaves keep their Json type so that
        // strings and numbers can be told apart later.
        std::string item = key == "streams" ? "stream" : key == "chapters" ? "chapter" : "side_data";
        for (size_t i = 0; i < v.size(); ++i) flatten(v[i], key + "." + item + "." + std::to_string(i), out);
    } else {
        (*out)[key] = v;
    }
}

// When there is no dot, rfind returns npos, npos + 1 wraps to 0, and the whole key comes back.
std::string last_key(const std::string& key) { return key.substr(key.rfind('.') + 1); }

// "30000/1001" gives about 29.97, and text without a slash is read as a plain number. A zero
// denominator gives 0 instead of dividing.
double ratio_value(const std::string& text) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) return atof(text.c_str());
    double den = atof(text.c_str() + slash + 1);
    // Example: "0/0" gives 0, so comparing two such values cannot produce NaN.
    return den == 0 ? 0 : atof(text.substr(0, slash).c_str()) / den;
}

// Fields that may differ on a named fixture, each with the reason. A field
// is named by its last key ("avg_frame_rate", "language"); "*" names every
// fixture.
struct Exception {
    // A fixture's file name with its extension, or "*" for every fixture.
    const char* fixture;
    // Matched against the last part of a flat key, so "duration" covers the format's duration and
    // every stream's duration alike.
    const char* field;
    const char* why;
};
// Used by excepted(): the forward pass skips these fields outright, and the reverse pass reaches
// them through left_out().
const Exception kExceptions[] = {
    {"*", "codec_long_name", "our database's own names, not ffprobe's descriptions"},
    {"*", "format_long_name", "our own format names"},
    {"asf_wmv1_video_only.wmv", "r_frame_rate", "ASF stores no frame rate; ffprobe guesses from timestamps"},
    {"asf_wmv1_video_only.wmv", "avg_frame_rate", "as r_frame_rate"},
    {"asf_wmv2_wma2_meta.wmv", "r_frame_rate", "as above"},
    {"asf_wmv2_wma2_meta.wmv", "avg_frame_rate", "as above"},
    {"tracks_asf_two_audio.wmv", "r_frame_rate", "as above"},
    {"tracks_asf_two_audio.wmv", "avg_frame_rate", "as above"},
    {"flv_no_metadata.flv", "r_frame_rate", "no onMetaData: ffprobe guesses from timestamps"},
    {"flv_no_metadata.flv", "avg_frame_rate", "as r_frame_rate"},
    {"ivf_av1.ivf", "avg_frame_rate", "ffprobe gives no average rate for IVF"},
    {"ivf_vp8.ivf", "avg_frame_rate", "as above"},
    {"ivf_vp9.ivf", "avg_frame_rate", "as above"},
    // avg_frame_rate is ffprobe's average over the packets' time stamps;
    // ours repeats the header's rate, and these files' packets say otherwise.
    {"mxf_d10.mxf", "avg_frame_rate", "packet time stamps"},
    {"mxf_dnxhr.mxf", "avg_frame_rate", "packet time stamps"},
    {"mxf_dv_pcm.mxf", "avg_frame_rate", "packet time stamps"},
    {"mxf_jpeg2000.mxf", "avg_frame_rate", "packet time stamps"},
    {"mxf_prores.mxf", "avg_frame_rate", "packet time stamps"},
    {"ogg_ffmpeg_theora_vorbis.ogv", "avg_frame_rate", "packet time stamps"},
    {"ogg_gst_theora.ogv", "avg_frame_rate", "packet time stamps"},
    {"raw_mpeg4.m4v", "avg_frame_rate", "packet time stamps"},
    {"tracks_mov_tmcd.mov", "avg_frame_rate", "packet time stamps"},
    {"mp4_frag_ffmpeg.mp4", "avg_frame_rate", "ffprobe averages the fragments' sample times"},
    {"gst_hevc_aac.ts", "field_order", "ffprobe leaves it unknown without decoding"},
    {"ts_hevc_ac3.ts", "field_order", "as above"},
    {"raw_x265.hevc", "field_order", "as above"},
    {"raw_x265_main10.265", "field_order", "as above"},
    {"ogg_gst_speex.spx", "channel_layout", "ffprobe names no layout for Speex"},
    {"tracks_mov_tmcd.mov", "codec_name", "the little-endian flag of in24 is in the sound description's extension, not kept"},
    {"tracks_ffmpeg_chapters.ogg", "id", "ffprobe numbers Ogg chapters from the CHAPTERxx comment"},
    {"tracks_mkvmerge_multi.mkv", "id", "Matroska chapter ids are the ChapterUIDs, not kept"},
    {"rm_rv10_ac3.rm", "title", "RealMedia stream names: ffprobe does not show them"},
    {"rm_rv20_ra144.rm", "title", "as above"},
    {"tracks_mp4_many.mp4", "title", "ffprobe shows a track's udta name as handler_name"},
    // Durations and rates of MPEG streams: ours come from the time stamps
    // the walk meets in the windows it reads; ffprobe decodes the whole file.
    {"audio_only.mpg", "duration", "time stamps of the read windows"},
    {"junk_front.mpg", "duration", "as above"}, {"junk_front.mpg", "bit_rate", "from that duration"},
    {"mpeg2_program.vob", "duration", "as above"}, {"mpeg2_program.vob", "bit_rate", "as above"},
    {"tracks_ps_mpeg2_mp2_ac3.vob", "duration", "as above"}, {"tracks_ps_mpeg2_mp2_ac3.vob", "bit_rate", "as above"},
    {"gst_h264_mp3.m2ts", "duration", "as above"}, {"gst_h264_mp3.m2ts", "bit_rate", "as above"},
    {"tracks_ts_h264_aac_ac3.ts", "duration", "as above"}, {"tracks_ts_h264_aac_ac3.ts", "bit_rate", "as above"},
    {"gst_hevc_aac.ts", "bit_rate", "ffprobe's duration adds the last frame's length"},
    {"ts_h264_aac.ts", "bit_rate", "as above"}, {"ts_hevc_ac3.ts", "bit_rate", "as above"},
    {"ts_mpeg2_mp2.ts", "bit_rate", "as above"}, {"tracks_ts_two_programs.ts", "bit_rate", "as above"},
    {"mpeg1_video.m1v", "duration", "ffprobe times an elementary stream by its first packet only"},
    {"mpeg1_video.m1v", "bit_rate", "as duration"},
    {"mpeg2_video.m2v", "duration", "ffprobe gives none for an elementary stream"},
    {"mpeg2_video.m2v", "bit_rate", "as duration"},
    {"mpc_mpcenc.mpc", "duration", "ffprobe gives none for Musepack SV8"}, {"mpc_mpcenc.mpc", "bit_rate", "as duration"},
    {"avi_mjpeg_pcm.avi", "duration", "ffprobe leaves AVI stream durations out where the index is short"},
    {"avi_msmpeg4_adpcm.avi", "duration", "as above"}, {"tracks_avi_two_audio.avi", "duration", "as above"},
    {"flv_gst_mp3.flv", "bit_rate", "onMetaData's audiodatarate against ffprobe's frame header rate"},
    {"mp4_frag_ffmpeg.mp4", "bit_rate", "ffprobe sums the fragments' samples"},
    {"tracks_asf_two_audio.wmv", "bit_rate", "ASF's stream bit rate is the peak; ffprobe's from the data"},
};

// Listed fields that ffprobe prints and we leave out on a named fixture,
// with the reason (the reverse pass only: where we print them, they are
// still compared).
const Exception kLeftOut[] = {
    {"mpc_mpcenc.mpc", "time_base", "Musepack's frame period, not kept"},
    {"gst_h264_mp3.m2ts", "nb_programs", "the PAT's program count is not kept"},
    {"tracks_ts_h264_aac_ac3.ts", "nb_programs", "as above"},
    {"tracks_ts_two_programs.ts", "nb_programs", "as above"},
    {"ts_aac_latm.ts", "nb_programs", "as above"},
    {"ts_dts.ts", "nb_programs", "as above"},
    {"ts_h264_aac.ts", "nb_programs", "as above"},
    {"ts_hevc_ac3.ts", "nb_programs", "as above"},
    {"gst_hevc_aac.ts", "nb_programs", "as above"},
    {"m2ts_h264_eac3.m2ts", "nb_programs", "as above"},
    {"ts_mpeg2_mp2.ts", "nb_programs", "as above"},
    // Stream durations ffprobe takes from the packets' time stamps.
    {"gst_hevc_aac.ts", "duration", "packet time stamps"}, {"m2ts_h264_eac3.m2ts", "duration", "as above"},
    {"tracks_ts_two_programs.ts", "duration", "as above"}, {"ts_aac_latm.ts", "duration", "as above"},
    {"ts_dts.ts", "duration", "as above"}, {"ts_h264_aac.ts", "duration", "as above"},
    {"ts_hevc_ac3.ts", "duration", "as above"}, {"ts_mpeg2_mp2.ts", "duration", "as above"},
    {"mpeg1_system.mpg", "duration", "as above"}, {"mp4_frag_ffmpeg.mp4", "duration", "the fragments' samples"},
    {"mp4_frag_gst.mp4", "duration", "as above"},
    {"asf_wma1_audio_only.wma", "duration", "ASF stores no stream duration; ffprobe gives the file's to each"},
    {"asf_wmv1_video_only.wmv", "duration", "as above"}, {"asf_wmv2_wma2_meta.wmv", "duration", "as above"},
    {"tracks_asf_two_audio.wmv", "duration", "as above"},
    {"tracks_mkvmerge_multi.mkv", "duration", "ffprobe's duration of a subtitle track from its blocks"},
    {"rm_rv20_ra144.rm", "duration", "the stream header's duration 0, which we leave out"},
    // Stream bit rates ffprobe computes from the sample sizes or packets.
    {"3gp_amr_ffmpeg.3gp", "bit_rate", "sum of the sample sizes over the duration"},
    {"3gp_amr_gst.3gp", "bit_rate", "as above"}, {"qt_mjpeg.mov", "bit_rate", "as above"},
    {"qt_mpeg4_aac.mov", "bit_rate", "as above"}, {"qt_svq1_pcm.mov", "bit_rate", "as above"},
    {"tracks_mov_tmcd.mov", "bit_rate", "as above"}, {"tracks_mp4_many.mp4", "bit_rate", "as above"},
    {"flv_flv1_mp3.flv", "bit_rate", "from the MP3 frame header, not read in FLV"},
    {"flv_no_metadata.flv", "bit_rate", "as above, no onMetaData"},
    {"mkv_mkvmerge_mpeg4_mp3.mkv", "bit_rate", "from the frame headers, not read in Matroska"},
    {"mkv_vfw_acm.mkv", "bit_rate", "the ACM header's average byte rate, not kept for Matroska"},
    {"mpeg1_system.mpg", "bit_rate", "the pack header's mux rate"},
    // Codecs our tables do not name in these files.
    {"tracks_mp4_many.mp4", "codec_name", "a data track's sample entry, not named"},
    {"flv_no_metadata.flv", "bits_per_sample", "FLV's ADPCM sample size is the codec's, not in the header"},
    {"tracks_mp4_many.mp4", "codec_tag", "a data track's sample entry, not kept"},
    {"tracks_mp4_many.mp4", "codec_tag_string", "as codec_tag"},
    {"tracks_mov_tmcd.mov", "codec_tag", "timecode and text sample entries, not kept"},
    {"tracks_mov_tmcd.mov", "codec_tag_string", "as codec_tag"},
    // Sample formats of decoders whose output format depends on the stream
    // (MP2's two decoders, ADPCM MS by channel count, DTS by its extensions).
    {"audio_only.mpg", "sample_fmt", "decoder-dependent"}, {"mpeg1_system.mpg", "sample_fmt", "as above"},
    {"mpeg2_program.vob", "sample_fmt", "as above"}, {"tracks_ps_mpeg2_mp2_ac3.vob", "sample_fmt", "as above"},
    {"mp2_ffmpeg.mp2", "sample_fmt", "as above"}, {"mp2_gst.mp2", "sample_fmt", "as above"},
    {"ts_mpeg2_mp2.ts", "sample_fmt", "as above"}, {"tracks_ts_two_programs.ts", "sample_fmt", "as above"},
    {"mkv_vfw_acm.mkv", "sample_fmt", "as above"}, {"ts_dts.ts", "sample_fmt", "as above"},
    // Profiles and levels not read: MPEG-4 Part 2's sequence header where
    // no configuration carries it (AVI, this Matroska file), LATM and DTS
    // in transport streams, the VP8/VP9 frame header in WebM.
    {"avi_xvid_video_only.avi", "profile", "VOL header"}, {"avi_xvid_video_only.avi", "level", "VOL header"},
    {"tracks_avi_two_audio.avi", "profile", "VOL header"}, {"tracks_avi_two_audio.avi", "level", "VOL header"},
    {"mkv_mkvmerge_mpeg4_mp3.mkv", "profile", "VOL header"}, {"mkv_mkvmerge_mpeg4_mp3.mkv", "level", "VOL header"},
    {"ts_aac_latm.ts", "profile", "LATM configuration"}, {"ts_dts.ts", "profile", "DTS frame header"},
    {"webm_gst_vp8_vorbis.webm", "profile", "VP8 frame header"},
    {"webm_vp8_vorbis.webm", "profile", "VP8 frame header"},
    {"webm_vp9_opus.webm", "profile", "VP9 frame header"}, {"webm_vp9_opus.webm", "pix_fmt", "VP9 frame header"},
    // Pixel formats of decoders that take it from the frames: MPEG-4 Part
    // 2's VOL where no configuration carries it, and JPEG's frame header (MJPEG's full range, matrix
    // and sample size come from there too).
    {"avi_xvid_video_only.avi", "pix_fmt", "VOL header"}, {"tracks_avi_two_audio.avi", "pix_fmt", "VOL header"},
    {"mkv_mkvmerge_mpeg4_mp3.mkv", "pix_fmt", "VOL header"},
    {"avi_mjpeg_pcm.avi", "pix_fmt", "JPEG frame header"}, {"qt_mjpeg.mov", "pix_fmt", "JPEG frame header"},
    {"tracks_mov_tmcd.mov", "pix_fmt", "JPEG frame header"},
    {"avi_mjpeg_pcm.avi", "profile", "JPEG frame header"}, {"qt_mjpeg.mov", "profile", "JPEG frame header"},
    {"tracks_mov_tmcd.mov", "profile", "JPEG frame header"},
    {"avi_mjpeg_pcm.avi", "color_range", "JPEG frame header"}, {"qt_mjpeg.mov", "color_range", "as above"},
    {"tracks_mov_tmcd.mov", "color_range", "as above"},
    {"avi_mjpeg_pcm.avi", "color_space", "JPEG frame header"}, {"qt_mjpeg.mov", "color_space", "as above"},
    {"tracks_mov_tmcd.mov", "color_space", "as above"},
    {"avi_mjpeg_pcm.avi", "bits_per_raw_sample", "JPEG frame header"},
    {"qt_mjpeg.mov", "bits_per_raw_sample", "as above"},
    {"tracks_mov_tmcd.mov", "bits_per_raw_sample", "as above, and in24's sample size with it"},
    // Matroska's MPEG-2 CodecPrivate (the sequence header) is not read.
    {"mkv_interlaced_tt.mkv", "profile", "sequence header in CodecPrivate"},
    {"mkv_interlaced_tt.mkv", "level", "as profile"}, {"mkv_interlaced_tt.mkv", "pix_fmt", "as profile"},
    {"mkv_interlaced_tt.mkv", "side_data_type", "CPB properties"},
    // Side data ffprobe's decoders or parsers add from the frames.
    {"mp3_lame_vbr_id3v1.mp3", "side_data_type", "Replay Gain from the LAME header, not read"},
    {"mp4_mpeg4_ac3.mp4", "side_data_type", "Audio Service Type from the AC-3 frame"},
    {"tracks_mov_tmcd.mov", "side_data_type", "as above"},
    {"mpeg2_program.vob", "side_data_type", "CPB properties"}, {"mpeg2_video.m2v", "side_data_type", "as above"},
    {"tracks_ps_mpeg2_mp2_ac3.vob", "side_data_type", "as above"},
    {"ts_mpeg2_mp2.ts", "side_data_type", "as above"},
};

// Forms whose tracks are the record's picture and sound with what their
// own headers add (a descriptor, a DIF header, a parameter set): the codec
// configuration ffprobe decodes is not read, so these fields of theirs may
// be unknown.
const char* const kTracklessForms[] = {".amr", ".au",  ".caf", ".dv",  ".ivf", ".mpc", ".mxf", ".m4v",
                                       ".h264", ".264", ".hevc", ".265", ".tta", ".w64", ".wv", ".y4m"};
// Consulted only through left_out(), so these fields are excused only in the reverse pass, and
// only for the forms listed above.
const char* const kTracklessFields[] = {
    "profile", "level", "pix_fmt", "color_range", "color_space", "field_order", "sample_aspect_ratio",
    "display_aspect_ratio", "coded_width", "coded_height", "codec_name", "codec_tag", "codec_tag_string",
    "bits_per_sample", "bits_per_raw_sample", "sample_fmt", "bit_rate", "duration", "channel_layout",
    "nb_frames", "time_base", "is_avc", "nal_length_size", "side_data_type"};

// Each extension must be a suffix with at least one character before it. Example: "raw_x265.hevc"
// with field "profile" gives true, while "mp4_h264_aac.mp4" gives false for every field.
bool trackless(const std::string& fixture, const std::string& field) {
    bool form = false;
    for (const char* ext : kTracklessForms) {
        size_t n = strlen(ext);
        form = form || (fixture.size() > n && fixture.compare(fixture.size() - n, n, ext) == 0);
    }
    if (!form) return false;
    for (const char* f : kTracklessFields)
        if (field == f) return true;
    return false;
}

// e.fixture == fixture compares the text, because fixture is a std::string. The field is matched
// by last key only, so one entry excuses that field in every section of the fixture.
bool excepted(const std::string& fixture, const std::string& field) {
    for (const Exception& e : kExceptions)
        if ((e.fixture == fixture || std::string(e.fixture) == "*") && field == e.field) return true;
    return false;
}

// Which kLeftOut entries excused a field, so that stale ones show.
std::set<const Exception*> left_out_used;

// A matching kLeftOut entry is recorded before returning, so that the check at the end of the
// reverse test can find entries that excused nothing. Fields excused only through excepted() or
// trackless() record nothing.
bool left_out(const std::string& fixture, const std::string& field) {
    for (const Exception& e : kLeftOut)
        if (e.fixture == fixture && field == e.field) {
            left_out_used.insert(&e);
            return true;
        }
    return excepted(fixture, field) || trackless(fixture, field);
}

// Fields of the list that we never give, with the reason; the
// reverse pass excuses them on every fixture.
struct NeverGiven {
    // The last part of a flat key, or the reduced listed form, as never_given() receives it.
    const char* field;
    const char* why;
};
// Checked against both the listed field and its last key, so "side_data.buffer_size" is excused
// through "buffer_size".
const NeverGiven kNeverGiven[] = {
    {"start_time", "the first packet's time stamp (streams and format): ffprobe reads packets, headers give none"},
    // "CPB properties" side data: ffprobe's MPEG-2 video parser fills it from
    // the sequence header and the first picture's vbv_delay.
    {"vbv_delay", "in the first picture header, not read"},
    {"buffer_size", "part of the CPB properties entry, not made"},
    {"max_bitrate", "as buffer_size"},
    {"min_bitrate", "as buffer_size"},
    {"avg_bitrate", "as buffer_size"},
    {"service_type", "\"Audio Service Type\" side data: the AC-3 frame header's bitstream mode, not read"},
};

// Returns the reason, or null for a field that is not in the table; callers only test it for null.
const char* never_given(const std::string& field) {
    for (const NeverGiven& n : kNeverGiven)
        if (field == n.field) return n.why;
    return nullptr;
}

// The stream, format and chapter fields of the list: a probe key
// ("streams.stream.3.tags.language") reduced to its field ("tags.language",
// "disposition.*", "side_data.*").
const char* const kListedStreamFields[] = {
    "index", "codec_name", "profile", "codec_type", "codec_tag_string", "codec_tag", "width", "height",
    "coded_width", "coded_height", "sample_aspect_ratio", "display_aspect_ratio", "pix_fmt", "level",
    "color_range", "color_space", "color_transfer", "color_primaries", "field_order", "refs", "r_frame_rate",
    "avg_frame_rate", "time_base", "start_time", "duration", "bit_rate", "bits_per_raw_sample", "nb_frames",
    "sample_fmt", "sample_rate", "channels", "channel_layout", "bits_per_sample", "tags.language",
    "tags.title", "tags.handler_name", "is_avc", "nal_length_size"};
// Top-level format fields only: format keys carry no index, so the prefix "format." is removed and
// the rest is looked up here.
const char* const kListedFormatFields[] = {"nb_streams", "nb_programs", "format_name", "start_time",
                                           "duration",   "size",        "bit_rate"};
// Used for keys under "chapters.chapter.N."; tags.title is the only tag that is listed.
const char* const kListedChapterFields[] = {"id", "time_base", "start", "start_time", "end", "end_time", "tags.title"};

// The listed field a probe key names, or "" for a key outside the list.
std::string listed_field(const std::string& key) {
    // The key must begin with head, and the index up to the next dot is skipped. Example:
    // "streams.stream.3.tags.language" with head "streams.stream." gives "tags.language". A key
    // with another head, or with nothing after its index, gives "".
    auto rest_after = [&](const std::string& head) -> std::string {
        if (key.compare(0, head.size(), head) != 0) return "";
        size_t dot = key.find('.', head.size());
        return dot == std::string::npos ? "" : key.substr(dot + 1);
    };
    // Returns the field itself when it is in the list, and "" otherwise; n is the list's element
    // count, worked out from sizeof at each call.
    auto pick = [](const std::string& field, const char* const* list, size_t n) -> std::string {
        for (size_t i = 0; i < n; ++i)
            if (field == list[i]) return field;
        return "";
    };
    // The if-with-initializer scopes f to this branch; an empty result falls through to the
    // chapter and format checks.
    if (std::string f = rest_after("streams.stream."); !f.empty()) {
        // Every disposition key counts as listed, in its full form such as "disposition.default",
        // without any table lookup.
        if (f.compare(0, 12, "disposition.") == 0) return f;
        // Side data is reduced to its last key: "side_data_list.side_data.0.red_x" gives
        // "side_data.red_x", which also counts as listed without a lookup.
        if (f.compare(0, 15, "side_data_list.") == 0) return "side_data." + last_key(f);
        return pick(f, kListedStreamFields, sizeof kListedStreamFields / sizeof *kListedStreamFields);
    }
    // Example: "chapters.chapter.1.tags.title" gives "tags.title".
    if (std::string f = rest_after("chapters.chapter."); !f.empty())
        return pick(f, kListedChapterFields, sizeof kListedChapterFields / sizeof *kListedChapterFields);
    // Example: "format.tags.title" gives "tags.title". That is not in the format list, so the key
    // counts as unlisted.
    if (key.compare(0, 7, "format.") == 0)
        return pick(key.substr(7), kListedFormatFields, sizeof kListedFormatFields / sizeof *kListedFormatFields);
    return "";
}

// The texts ffprobe prints for an empty or unknown value. Both passes treat such a probe value as
// if the key were missing.
bool absent(const std::string& text) { return text.empty() || text == "N/A" || text == "unknown"; }

// Two file names, both relative to kData: the media file and its .probe.
struct Fixture {
    std::string media, probe;
};

// The names pass through a std::set, so fixtures run in sorted order. Files with no extension,
// .probe files and .sh files are skipped, and media with no .probe of the same stem is not tested.
// Example: "ivf_vp8.ivf" pairs with "ivf_vp8.probe". A missing directory gives an empty list,
// which the forward test's size check then fails.
std::vector<Fixture> probed_fixtures() {
    std::vector<Fixture> list;
    std::set<std::string> names;
    DIR* dir = opendir(kData.c_str());
    if (!dir) return list;
    while (dirent* e = readdir(dir)) names.insert(e->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        size_t dot = name.rfind('.');
        // The stem ends at the last dot, so "a.b.mkv" looks for "a.b.probe".
        if (dot == std::string::npos || name.substr(dot) == ".probe" || name.substr(dot) == ".sh") continue;
        std::string probe = name.substr(0, dot) + ".probe";
        // The probe is only checked against the names read from the directory, so a subdirectory
        // whose name ends in .probe would also match.
        if (names.count(probe)) list.push_back({name, probe});
    }
    return list;
}

// Returns a null Json when the file cannot be opened or is not recognised, and the callers assert
// is_object. filename is set only when the file opens.
Json probe_object(const std::string& media, std::string* filename) {
    IdentResult record = {};
    FILE* f = fopen((kData + media).c_str(), "rb");
    if (!f) return Json();
    // The file is identified with the default chain settings, as the front end would be given.
    IdentifyOutcome outcome = identify_file(f, &record, default_chain_settings());
    // The size is found by seeking to the end after identification, so where identify_file left
    // the position does not matter.
    fseek(f, 0, SEEK_END);
    int64_t size = ftell(f);
    fclose(f);
    *filename = media;
    // The record is cleared only after ffprobe_json has built the object from it.
    Json doc = outcome == kRecognised ? ffprobe_json(media, size, record) : Json();
    clear_ident_result(&record);
    return doc;
}

// The forward pass: every field we print must also be printed by ffprobe, with the same JSON type
// and, within the tolerances below, the same value.
TEST(FfprobeJson, EveryProbedFixtureAgreesFieldByField) {
    std::vector<Fixture> fixtures = probed_fixtures();
    // This fails when the data directory is missing or the names no longer pair up, instead of
    // passing with nothing compared.
    ASSERT_GT(fixtures.size(), 100u);
    int compared = 0;
    for (const Fixture& fx : fixtures) {
        SCOPED_TRACE(fx.media);
        std::string filename;
        Json doc = probe_object(fx.media, &filename);
        ASSERT_TRUE(doc.is_object()) << "not recognised";
        // The round trip through text: the line parses and keeps ffprobe's key order.
        Json parsed = Json::parse(doc.dump());
        std::vector<std::string> top;
        for (auto it = parsed.begin(); it != parsed.end(); ++it) top.push_back(it.key());
        // Only the order of the three top-level keys is checked here; the fields inside each
        // section are checked below.
        EXPECT_EQ(top, (std::vector<std::string>{"streams", "chapters", "format"}));

        std::map<std::string, ProbeValue> probe = read_flat_probe(kData + fx.probe);
        std::map<std::string, Json> ours;
        flatten(parsed, "", &ours);
        for (const auto& [key, value] : ours) {
            std::string field = last_key(key);
            if (key == "format.filename" || key.compare(0, 12, "format.tags.") == 0) continue;  // our labels
            // Fields are excused by last key; trackless forms and kLeftOut do not apply in this
            // direction.
            if (excepted(fx.media, field)) continue;
            SCOPED_TRACE(key);
            auto it = probe.find(key);
            // A probe value of "", "N/A" or "unknown" counts as not printed, so any value we give
            // there fails.
            bool probed = it != probe.end() && !absent(it->second.text);
            if (!probed) {
                // A stream's index and its disposition are always printed;
                // anything else ffprobe leaves out, we must too.
                ADD_FAILURE() << "we give " << value.dump() << ", ffprobe "
                              << (it == probe.end() ? "nothing" : it->second.text);
                continue;
            }
            const ProbeValue& want = it->second;
            // Example: a sample_rate we give as the string "48000" must be quoted in the probe,
            // and a width given as the number 1920 must not be.
            EXPECT_EQ(value.is_string(), want.quoted) << "type of " << value.dump();
            // Non-string values are compared through their dump() text, so the integer 1920
            // compares as "1920".
            std::string got = value.is_string() ? value.get<std::string>() : value.dump();
            ++compared;
            // Times pass within 0.1 or 2% of ffprobe's value, whichever is larger. Example: for
            // 100.0 the allowance is 2.0; for 3.0 it is 0.1.
            if (field == "duration" || field == "start_time" || field == "end_time") {
                double a = atof(got.c_str()), b = atof(want.text.c_str());
                EXPECT_LE(std::fabs(a - b), std::max(0.1, 0.02 * b)) << got << " vs " << want.text;
                // The count runs from the dot to the end, the dot included, so "12.345678" gives
                // 7. A value with no dot gives a different count and fails.
                EXPECT_EQ(got.size() - got.find('.'), 7u) << "six decimals: " << got;
            } else if (field == "bit_rate") {
                double a = atof(got.c_str()), b = atof(want.text.c_str());
                // Example: for ffprobe's 128000, a bit rate between 121600 and 134400 passes.
                EXPECT_LE(std::fabs(a - b), 0.05 * b) << got << " vs " << want.text;
            } else if (field == "start" || field == "end") {
                continue;  // in the chapter's time base, compared through start_time and end_time
            } else if (field == "displaymatrix") {
                // The flat form writes the matrix's line ends as \n.
                std::string flat;
                // Each newline becomes a backslash and an n, so our multi-line matrix text can be
                // compared with the probe's one-line form.
                for (char c : got) flat += c == '\n' ? std::string("\\n") : std::string(1, c);
                EXPECT_EQ(flat, want.text);
            } else if (key.find(".side_data.") != std::string::npos && want.text.find('/') != std::string::npos) {
                // Matroska stores mastering values as floats: ffprobe's
                // ratios then have other denominators.
                EXPECT_NEAR(ratio_value(got), ratio_value(want.text), 1e-4 + 1e-4 * ratio_value(want.text))
                    << got << " vs " << want.text;
            } else {
                // Every other field must match ffprobe's text exactly.
                EXPECT_EQ(got, want.text);
            }
        }
    }
    // A lower bound on the number of compared fields, so that exceptions that grow too broad, or
    // fixtures that print too little, fail the test.
    EXPECT_GT(compared, 3000);
}

// The reverse pass: every listed field ffprobe prints, we print too, unless
// it is one we never give or a named fixture's exception.
TEST(FfprobeJson, EveryListedFieldFfprobePrintsWePrint) {
    // The reverse pass only looks at listed fields, so an unlisted field ffprobe prints is never
    // required.
    for (const Fixture& fx : probed_fixtures()) {
        SCOPED_TRACE(fx.media);
        std::string filename;
        Json doc = probe_object(fx.media, &filename);
        ASSERT_TRUE(doc.is_object()) << "not recognised";
        std::map<std::string, Json> ours;
        flatten(doc, "", &ours);
        for (const auto& [key, want] : read_flat_probe(kData + fx.probe)) {
            std::string field = listed_field(key);
            // Presence is checked by the exact flat key, so a stream numbered differently from
            // ffprobe's counts as missing.
            if (field.empty() || absent(want.text) || ours.count(key)) continue;
            // never_given() is tried on the listed form and on the last key, while left_out()
            // takes the last key: "tags.language" is looked up as "language".
            if (never_given(field) || never_given(last_key(key)) || left_out(fx.media, last_key(key))) continue;
            // A stream we do not list at all is the nb_streams exception.
            if (key.compare(0, 15, "streams.stream.") == 0 && excepted(fx.media, "nb_streams") &&
                !ours.count(key.substr(0, key.find('.', 15)) + ".index"))
                continue;
            // The remaining cases: ffprobe prints the field, we do not, and nothing excuses it.
            ADD_FAILURE() << "missing " << key << " = " << want.text;
        }
    }
    // left_out_used is global and only this test fills it, so each kLeftOut entry must have
    // excused at least one field during the loop above.
    for (const Exception& e : kLeftOut)
        EXPECT_TRUE(left_out_used.count(&e)) << "no longer left out: " << e.fixture << " " << e.field;
}

// --- reelkit-ffprobe --------------------------------------------------------

std::string program() {
    // reelkit-ffprobe is expected next to the REELKIT_SCAN program. Everything up to and including
    // the last slash is kept, so a path ending in /bin/reelkit-scan gives /bin/reelkit-ffprobe in
    // the same directory.
    std::string scan = REELKIT_SCAN;
    return scan.substr(0, scan.rfind('/') + 1) + "reelkit-ffprobe";
}

// status is -1 when popen fails or the program does not exit normally.
struct Outcome {
    int status;
    std::string out;
};

// The environment text goes before the program in the shell command, so "REELKIT_FFPROBE=x" sets
// that variable for this one program. Standard error is thrown away, so out holds standard output
// alone. Arguments go through the shell as given, so a path with spaces must be quoted by the
// caller.
Outcome run(const std::string& arguments, const std::string& environment = "") {
    std::string command = environment + " " + program() + " " + arguments + " 2>/dev/null";
    Outcome r{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose returns the wait status, which is decoded the same way run_program decodes it.
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Each block runs reelkit-ffprobe with the command line one calling program uses and checks the
// parts of the output that program reads.
TEST(ReelkitFfprobe, CallersCommandLines) {
    std::string file = kData + "tracks_mkvmerge_multi.mkv";
    // Jellyfin.
    Outcome jf = run("-analyzeduration 200M -probesize 1G -i file:\"" + file +
                 "\" -threads 0 -v warning -print_format json -show_streams -show_chapters -show_format");
    ASSERT_EQ(jf.status, 0);
    Json j = Json::parse(jf.out);
    std::vector<std::string> top;
    for (auto it = j.begin(); it != j.end(); ++it) top.push_back(it.key());
    EXPECT_EQ(top, (std::vector<std::string>{"streams", "chapters", "format"}));
    // The 18 characters are the brace, a newline, four spaces, the quoted "streams" key with its
    // colon, a space and the bracket.
    EXPECT_EQ(jf.out.substr(0, 18), "{\n    \"streams\": [");  // ffprobe's four-space layout
    std::map<std::string, ProbeValue> probe = read_flat_probe(kData + "tracks_mkvmerge_multi.probe");
    // The fixture's five streams are checked against the probe by codec name and type.
    ASSERT_EQ(j["streams"].size(), 5u);
    for (size_t i = 0; i < j["streams"].size(); ++i) {
        std::string p = "streams.stream." + std::to_string(i) + ".";
        EXPECT_EQ(j["streams"][i]["codec_name"], probe[p + "codec_name"].text);
        EXPECT_EQ(j["streams"][i]["codec_type"], probe[p + "codec_type"].text);
    }
    EXPECT_EQ(j["chapters"].size(), 2u);
    EXPECT_EQ(j["chapters"][1]["tags"]["title"], probe["chapters.chapter.1.tags.title"].text);
    EXPECT_EQ(j["format"]["format_name"], "matroska,webm");

    // Stash: typed fields.
    Outcome st = run("-v quiet -print_format json -show_format -show_streams -show_error " + kData + "mp4_h264_aac.mp4");
    ASSERT_EQ(st.status, 0);
    Json s = Json::parse(st.out);
    // The command has no -show_chapters, so the chapters key must be left out entirely rather than
    // printed empty.
    EXPECT_FALSE(s.contains("chapters"));
    // ffprobe prints duration, size, bit_rate and sample_rate as strings, and width, level,
    // channels and disposition flags as integers; these types are checked.
    EXPECT_TRUE(s["format"]["duration"].is_string());
    EXPECT_TRUE(s["format"]["size"].is_string());
    EXPECT_TRUE(s["format"]["bit_rate"].is_string());
    EXPECT_TRUE(s["streams"][0]["width"].is_number_integer());
    EXPECT_TRUE(s["streams"][0]["level"].is_number_integer());
    EXPECT_TRUE(s["streams"][1]["sample_rate"].is_string());
    EXPECT_TRUE(s["streams"][1]["channels"].is_number_integer());
    EXPECT_TRUE(s["streams"][0]["disposition"]["default"].is_number_integer());

    // Stash's error object on a file that is not media.
    Outcome bad = run("-v quiet -print_format json -show_format -show_streams -show_error " + kData + "mp4_h264_aac.probe");
    // The .probe file is text, not media, so the program exits 1 and prints an error object whose
    // code is kFfprobeInvalidData.
    EXPECT_EQ(bad.status, 1);
    Json e = Json::parse(bad.out);
    EXPECT_EQ(e["error"]["code"], kFfprobeInvalidData);
    Outcome missing = run("-v quiet -print_format json -show_error /nonexistent/file.mkv");
    EXPECT_EQ(missing.status, 1);
    // -2 is the negated ENOENT code for a path that does not exist.
    EXPECT_EQ(Json::parse(missing.out)["error"]["code"], -2);

    // fluent-ffmpeg: the default format.
    Outcome ff = run("-show_streams -show_format " + kData + "mp4_h264_aac.mp4");
    ASSERT_EQ(ff.status, 0);
    // Without -print_format the output is ffprobe's default layout of [STREAM] and [FORMAT]
    // sections with key=value lines.
    EXPECT_EQ(ff.out.substr(0, 17), "[STREAM]\nindex=0\n");
    EXPECT_NE(ff.out.find("\ncodec_name=h264\n"), std::string::npos);
    EXPECT_NE(ff.out.find("\nDISPOSITION:default=1\n"), std::string::npos);
    EXPECT_NE(ff.out.find("[/STREAM]\n[STREAM]\nindex=1\n"), std::string::npos);
    EXPECT_NE(ff.out.find("[FORMAT]\nfilename=" + kData + "mp4_h264_aac.mp4\n"), std::string::npos);
    // The last 10 characters are "[/FORMAT]" and a newline, so nothing follows the format section.
    EXPECT_EQ(ff.out.substr(ff.out.size() - 10), "[/FORMAT]\n");
    // The keys ffprobe always prints are there in its order, N/A where we
    // know no value (fluent-ffmpeg reads "N/A" as absent).
    for (const char* media : {"mp4_h264_aac.mp4", "tracks_mkvmerge_multi.mkv"}) {
        SCOPED_TRACE(media);
        std::string name = std::string(media);
        Outcome dflt = run("-show_streams -show_format " + kData + name);
        std::map<std::string, std::vector<std::string>> ours, theirs;  // section -> keys
        std::string section;
        bool nested = false;  // in a [SIDE_DATA] block
        size_t at = 0;
        // Splits the output into lines; a last line with no newline ends the loop by setting at to
        // the size. Only lines where '=' comes before any ':' are kept as keys, so TAG: and
        // DISPOSITION: lines drop out, while a value that contains ':' does not matter.
        while (at < dflt.out.size()) {
            size_t nl = dflt.out.find('\n', at);
            std::string line = dflt.out.substr(at, nl - at);
            at = nl == std::string::npos ? dflt.out.size() : nl + 1;
            if (line == "[SIDE_DATA]") nested = true;
            if (line == "[/SIDE_DATA]") nested = false;
            if (nested || line.empty()) continue;
            // A stream is numbered by the sections recorded so far, less the format's. Example:
            // after two streams, ours has two entries, so the third [STREAM] becomes
            // streams.stream.2.
            if (line == "[STREAM]") section = "streams.stream." + std::to_string(ours.size() - ours.count("format"));
            else if (line == "[FORMAT]") section = "format";
            else if (line[0] != '[' && line.find(':') > line.find('='))
                ours[section].push_back(line.substr(0, line.find('=')));
        }
        // The probe file has the media's stem, cut at the last dot.
        std::ifstream probe(kData + name.substr(0, name.rfind('.')) + ".probe");
        std::string line;
        while (std::getline(probe, line)) {
            std::string key = line.substr(0, line.find('='));
            size_t last = key.rfind('.');
            std::string owner = key.substr(0, last), field = key.substr(last + 1);
            // Only the direct fields of format or of a stream are kept:
            // "streams.stream.0.tags.language" has the owner "streams.stream.0.tags", which has a
            // dot past position 15, so it drops out. extradata_size is removed from ffprobe's
            // side.
            if ((owner == "format" || owner.compare(0, 15, "streams.stream.") == 0) &&
                owner.find('.', 15) == std::string::npos && field != "extradata_size")
                theirs[owner].push_back(field);
        }
        // The maps compare each section's keys in their order, so a missing, extra or reordered
        // key fails.
        EXPECT_EQ(ours, theirs);
        // A value we do not know is printed as N/A rather than left out.
        EXPECT_NE(dflt.out.find("\nhas_b_frames=N/A\n"), std::string::npos);
    }

    // -select_streams and -show_entries.
    Outcome sel = run("-v error -select_streams a:1 -show_entries stream=index,codec_name:stream_tags=language -of json " +
                  file);
    ASSERT_EQ(sel.status, 0);
    Json a = Json::parse(sel.out);
    ASSERT_EQ(a["streams"].size(), 1u);
    // -show_entries limits the stream to index, codec_name and tags. a:1 selects the second audio
    // stream, which is index 2 in this fixture.
    EXPECT_EQ(a["streams"][0].size(), 3u) << sel.out;
    EXPECT_EQ(a["streams"][0]["index"], 2);
    EXPECT_TRUE(a["streams"][0]["tags"].contains("language"));

    // -version: Stash reads "ffprobe version X.Y".
    Outcome v = run("-version");
    // Only the start of the first line and the presence of "Reelkit" anywhere are checked.
    EXPECT_EQ(v.out.compare(0, 19, "ffprobe version 7.1"), 0) << v.out;
    EXPECT_NE(v.out.find("Reelkit"), std::string::npos);
}

TEST(ReelkitFfprobe, WhatItCannotAnswerGoesToTheRealOneOrFails) {
    // With REELKIT_FFPROBE empty there is no other program to hand off to, so an option that
    // cannot be answered fails with status 1 and no output.
    Outcome unknown = run("-show_frames " + kData + "mp4_h264_aac.mp4", "REELKIT_FFPROBE=");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");

    // A stand-in for the real ffprobe: it echoes its arguments.
    std::string script = testing::TempDir() + "/stand_in_ffprobe.sh";
    {
        std::ofstream s(script);
        // The script prints its arguments and exits 3, so the test can see both the arguments
        // passed on and the exit status returned.
        s << "#!/bin/sh\necho \"real: $*\"\nexit 3\n";
    }
    chmod(script.c_str(), 0755);
    // -count_frames is handed to the script with the arguments unchanged, and the script's status
    // 3 comes back as the program's own.
    Outcome handed = run("-v quiet -count_frames -show_streams x.mp4", "REELKIT_FFPROBE=" + script);
    EXPECT_EQ(handed.status, 3);
    EXPECT_EQ(handed.out, "real: -v quiet -count_frames -show_streams x.mp4\n");
    // A URL is also handed over instead of being opened.
    Outcome url = run("-show_format http://example.invalid/a.mp4", "REELKIT_FFPROBE=" + script);
    EXPECT_EQ(url.out, "real: -show_format http://example.invalid/a.mp4\n");
    remove(script.c_str());
}

TEST(ScanFfprobe, JsonLinesWithErrors) {
    // One readable fixture and one missing path: each file gives one JSON line on standard output,
    // in the order the files are given.
    std::string command = std::string(REELKIT_SCAN) + " --ffprobe -j1 " + kData + "ac3_ffmpeg.ac3 " + kData +
                          "no_such_file.mkv 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    // One failed file makes the exit status 1, even though the other file still gets its line.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The first line must be the ac3 file's ffprobe object.
    size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    Json first = Json::parse(out.substr(0, nl));
    EXPECT_EQ(first["format"]["format_name"], "ac3");
    EXPECT_EQ(first["streams"][0]["codec_name"], "ac3");
    // The second line holds the missing file's path and an error string instead of an ffprobe
    // object.
    Json second = Json::parse(out.substr(nl + 1));
    EXPECT_EQ(second["path"], kData + "no_such_file.mkv");
    EXPECT_TRUE(second["error"].is_string());
}

}  // namespace
