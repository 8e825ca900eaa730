#include "front/ffprobe_json.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "front/report.h"
#include "front/track_json.h"
#include "model/tracks.h"

namespace {

// ---------------------------------------------------------------------------
// Naming tables: ffprobe's decoder and demuxer names for the keys we hold.

// A codec by its identifier as the reports show it (a FourCC text, or a
// WAVE format tag as "0x0055"), whatever the database section.
struct CodecName {
    const char* id;
    const char* name;
};
const CodecName kCodecNamesById[] = {
    {"avc1", "h264"},      {"avc3", "h264"},       {"H264", "h264"},       {"h264", "h264"},
    {"hvc1", "hevc"},      {"hev1", "hevc"},       {"HEVC", "hevc"},       {"av01", "av1"},
    {"AV01", "av1"},       {"vp08", "vp8"},        {"VP80", "vp8"},        {"vp09", "vp9"},
    {"VP90", "vp9"},       {"THEO", "theora"},     {"theo", "theora"},     {"FMP4", "mpeg4"},
    {"XVID", "mpeg4"},     {"mp4v", "mpeg4"},      {"DIVX", "mpeg4"},      {"DX50", "mpeg4"},
    {"MP4V", "mpeg4"},     {"mpg1", "mpeg1video"}, {"MPG1", "mpeg1video"}, {"m1v ", "mpeg1video"},
    {"mpg2", "mpeg2video"}, {"MPG2", "mpeg2video"}, {"m2v1", "mpeg2video"}, {"mp2v", "mpeg2video"},
    {"MJPG", "mjpeg"},     {"jpeg", "mjpeg"},      {"mjpa", "mjpeg"},      {"AVDJ", "mjpeg"},
    {"WMV1", "wmv1"},      {"WMV2", "wmv2"},       {"WMV3", "wmv3"},       {"WVC1", "vc1"},
    {"MP43", "msmpeg4v3"}, {"DIV3", "msmpeg4v3"},  {"MP42", "msmpeg4v2"},  {"FLV1", "flv1"},
    {"apch", "prores"},    {"apcn", "prores"},     {"apcs", "prores"},     {"apco", "prores"},
    {"ap4h", "prores"},    {"AVdn", "dnxhd"},      {"AVdh", "dnxhd"},      {"SVQ1", "svq1"},
    {"SVQ3", "svq3"},      {"RV10", "rv10"},       {"RV20", "rv20"},       {"RV30", "rv30"},
    {"RV40", "rv40"},      {"mp4a", "aac"},        {"0x00FF", "aac"},      {"0x1600", "aac"},
    {"0x1610", "aac"},     {"0x0055", "mp3"},      {".mp3", "mp3"},        {"0x0050", "mp2"},
    {".mp2", "mp2"},       {"ac-3", "ac3"},        {"0x2000", "ac3"},      {"ec-3", "eac3"},
    {"0x2001", "dts"},     {"dtsc", "dts"},        {"Opus", "opus"},       {"opus", "opus"},
    {"0x674F", "vorbis"},  {"vorb", "vorbis"},     {"fLaC", "flac"},       {"alac", "alac"},
    {"mlpa", "truehd"},    {"0x0160", "wmav1"},    {"0x0161", "wmav2"},    {"0x0162", "wmapro"},
    {"0x0163", "wmalossless"}, {"samr", "amr_nb"}, {"sawb", "amr_wb"},     {"0x0011", "adpcm_ima_wav"},
    {"0x0002", "adpcm_ms"}, {"ulaw", "pcm_mulaw"}, {"0x0007", "pcm_mulaw"}, {"alaw", "pcm_alaw"},
    {"0x0006", "pcm_alaw"}, {"0x0003", "pcm_f32le"}, {"fl32", "pcm_f32be"}, {"fl64", "pcm_f64be"},
    {"tx3g", "mov_text"},  {"wvtt", "webvtt"},     {"dnsc", "cook"},       {"lpcJ", "ra_144"},
    {"cook", "cook"},      {"sipr", "sipr"},       {"atrc", "atrac3"},
};

// Matroska's CodecIDs, by prefix where the rest varies (A_AAC/MPEG4/LC ...).
const CodecName kCodecNamesByText[] = {
    {"V_MPEG4/ISO/AVC", "h264"},    {"V_MPEGH/ISO/HEVC", "hevc"},  {"V_AV1", "av1"},
    {"V_VP8", "vp8"},               {"V_VP9", "vp9"},              {"V_MPEG4/ISO/", "mpeg4"},
    {"V_MPEG1", "mpeg1video"},      {"V_MPEG2", "mpeg2video"},     {"V_THEORA", "theora"},
    {"V_PRORES", "prores"},         {"V_MJPEG", "mjpeg"},          {"A_AAC", "aac"},
    {"A_MPEG/L3", "mp3"},           {"A_MPEG/L2", "mp2"},          {"A_AC3", "ac3"},
    {"A_EAC3", "eac3"},             {"A_DTS", "dts"},              {"A_TRUEHD", "truehd"},
    {"A_OPUS", "opus"},             {"A_VORBIS", "vorbis"},        {"A_FLAC", "flac"},
    {"A_ALAC", "alac"},             {"S_TEXT/UTF8", "subrip"},     {"S_TEXT/ASS", "ass"},
    {"S_TEXT/SSA", "ass"},          {"S_TEXT/WEBVTT", "webvtt"},   {"S_HDMV/PGS", "hdmv_pgs_subtitle"},
    {"S_VOBSUB", "dvd_subtitle"},   {"S_DVBSUB", "dvb_subtitle"},  {"tx3g", "mov_text"},
    {"wvtt", "webvtt"},
};

// Demuxer names by a word of our own format name.
struct FormatName {
    const char* word;
    const char* name;
};
const FormatName kFormatNames[] = {
    {"Matroska", "matroska,webm"}, {"WebM", "matroska,webm"}, {"QuickTime", "mov,mp4,m4a,3gp,3g2,mj2"},
    {"Transport Stream", "mpegts"}, {"(AVI)", "avi"}, {"(ASF)", "asf"}, {"Ogg", "ogg"}, {"(FLV)", "flv"},
    {"(W64)", "w64"}, {"(RF64)", "wav"}, {"(WAVE)", "wav"}, {"(E-AC-3)", "eac3"}, {"(AC-3)", "ac3"},
    {"(FLAC)", "flac"}, {"(AIFF", "aiff"}, {"RealMedia", "rm"}, {"(CAF)", "caf"}, {"IVF", "ivf"},
    {"(Y4M)", "yuv4mpegpipe"}, {"(DV)", "dv"}, {"(MXF)", "mxf"}, {"(TTA)", "tta"}, {"(WV)", "wv"},
    {"(AU)", "au"}, {"(AMR)", "amr"}, {"Musepack SV7", "mpc"}, {"Musepack SV8", "mpc8"}, {"ADTS (AAC)", "aac"},
    {"(MP3)", "mp3"}, {"(MP2)", "mp3"}, {"Program Stream", "mpeg"}, {"System Stream", "mpeg"},
    {"H.264 Video Elementary", "h264"}, {"HEVC Video Elementary", "hevc"},
    {"MPEG-4 Part 2 Video Elementary", "m4v"}, {"Video Elementary Stream", "mpegvideo"},
};

const char* lookup(const CodecName* table, size_t n, const char* id, bool prefix) {
    for (size_t i = 0; i < n; ++i) {
        size_t len = strlen(table[i].id);
        if (prefix ? strncmp(id, table[i].id, len) == 0 : strcmp(id, table[i].id) == 0) return table[i].name;
    }
    return nullptr;
}

// PCM by its bits per sample and byte order (WAVE's tag 1, QuickTime's
// "raw ", "twos", "sowt", "in24", "in32", Matroska's A_PCM/INT/...).
const char* pcm_name(const TrackInfo& t, bool big_endian, bool is_unsigned8) {
    switch (t.bits_per_sample) {
        case 8: return is_unsigned8 ? "pcm_u8" : "pcm_s8";
        case 16: return big_endian ? "pcm_s16be" : "pcm_s16le";
        case 24: return big_endian ? "pcm_s24be" : "pcm_s24le";
        case 32: return big_endian ? "pcm_s32be" : "pcm_s32le";
        default: return nullptr;
    }
}

std::string id_text(const TrackInfo& t) {
    if (!t.codec_section) return t.codec_text;
    return codec_id_text(t.codec_id, t.kind == kTrackAudio);
}

// ffprobe's profile names, by the numbers the codec configuration uses.
struct ProfileName {
    const char* codec;
    int32_t profile;
    const char* name;
};
const ProfileName kProfileNames[] = {
    {"h264", 66, "Baseline"}, {"h264", 77, "Main"}, {"h264", 88, "Extended"}, {"h264", 100, "High"},
    {"h264", 110, "High 10"}, {"h264", 122, "High 4:2:2"}, {"h264", 244, "High 4:4:4 Predictive"},
    {"hevc", 1, "Main"}, {"hevc", 2, "Main 10"}, {"hevc", 3, "Main Still Picture"}, {"hevc", 4, "Rext"},
    {"av1", 0, "Main"}, {"av1", 1, "High"}, {"av1", 2, "Professional"},
    {"vp9", 0, "Profile 0"}, {"vp9", 1, "Profile 1"}, {"vp9", 2, "Profile 2"}, {"vp9", 3, "Profile 3"},
    {"mpeg2video", 1, "High"}, {"mpeg2video", 2, "Spatially Scalable"}, {"mpeg2video", 3, "SNR Scalable"},
    {"mpeg2video", 4, "Main"}, {"mpeg2video", 5, "Simple"},
};

// Lossy audio codecs: ffprobe gives them bits_per_sample 0.
const char* const kLossyAudio[] = {"aac", "mp3", "mp2", "ac3", "eac3", "dts", "opus", "vorbis", "wmav1",
                                   "wmav2", "wmapro", "amr_nb", "amr_wb", "cook", "ra_144", "sipr", "atrac3"};
// Codecs whose one and two channels are named mono and stereo without a
// channel mask in the file.
const char* const kOrderedLayouts[] = {"aac", "mp3", "mp2", "ac3", "eac3", "dts", "opus", "vorbis", "flac", "alac"};
// Video codecs whose bit depth ffprobe gives as bits_per_raw_sample.
const char* const kRawDepth[] = {"h264", "av1", "vp9", "prores", "dnxhd", "mjpeg"};
// Lossless codecs whose sample size ffprobe gives as bits_per_raw_sample.
const char* const kLosslessCoded[] = {"flac", "alac", "truehd", "wavpack", "tta", "wmalossless"};

bool in_list(const char* const* list, size_t n, const char* name) {
    for (size_t i = 0; i < n; ++i)
        if (strcmp(list[i], name) == 0) return true;
    return false;
}

// ffprobe's sample formats of the decoders whose output format is fixed.
const char* sample_format(const char* codec, int32_t bits) {
    static const CodecName kFixed[] = {{"aac", "fltp"},   {"mp3", "fltp"},    {"ac3", "fltp"},
                                       {"eac3", "fltp"},  {"vorbis", "fltp"}, {"opus", "fltp"},
                                       {"wmav2", "fltp"},  {"wmav1", "fltp"},
                                       {"pcm_u8", "u8"},  {"pcm_s8", "u8"},   {"pcm_s16le", "s16"},
                                       {"pcm_s16be", "s16"}, {"pcm_s24le", "s32"}, {"pcm_s24be", "s32"},
                                       {"pcm_s32le", "s32"}, {"pcm_s32be", "s32"}, {"pcm_mulaw", "s16"},
                                       {"pcm_alaw", "s16"}, {"pcm_f32le", "flt"}};
    const char* fixed = lookup(kFixed, sizeof kFixed / sizeof *kFixed, codec, false);
    if (fixed) return fixed;
    if (strcmp(codec, "flac") == 0) return bits == 16 ? "s16" : bits > 16 ? "s32" : nullptr;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Value forms.

std::string seconds_text(double seconds) {
    char text[48];
    snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

bool usable(double value) { return std::isfinite(value) && value > 0 && value < 1e15; }

int64_t gcd64(int64_t a, int64_t b) {
    while (b != 0) {
        int64_t r = a % b;
        a = b;
        b = r;
    }
    return a < 0 ? -a : a;
}

std::string ratio_text(int64_t num, int64_t den, char separator) {
    int64_t g = gcd64(num, den);
    if (g > 1) {
        num /= g;
        den /= g;
    }
    return std::to_string(num) + separator + std::to_string(den);
}

// A frame rate as the rational ffprobe prints: whole rates as "25/1", the
// NTSC rates as "30000/1001", any other in thousandths, reduced.
std::string rate_text(double rate) {
    if (!usable(rate) || rate > 1e6) return "0/0";
    double whole = std::round(rate);
    if (std::fabs(rate - whole) < 1e-6 * rate) return std::to_string(int64_t(whole)) + "/1";
    double ntsc = std::round(rate * 1.001);
    if (std::fabs(rate - ntsc * 1000 / 1001) < 5e-5 * rate) return std::to_string(int64_t(ntsc) * 1000) + "/1001";
    return ratio_text(int64_t(std::llround(rate * 1000)), 1000, '/');
}

// A codec tag as ffprobe prints it: printable bytes as they are, others as
// "[n]"; and its hexadecimal value.
void add_codec_tag(Json* j, uint32_t tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        unsigned c = (tag >> (8 * i)) & 0xFF;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '-' ||
            c == ' ')
            text += char(c);
        else
            text += "[" + std::to_string(c) + "]";
    }
    char hex[16];
    snprintf(hex, sizeof hex, "0x%04x", tag);
    (*j)["codec_tag_string"] = text;
    (*j)["codec_tag"] = hex;
}

bool format_is(const IdentResult& r, const char* ffprobe_name) {
    const char* name = ffprobe_format_name(r);
    return name && strcmp(name, ffprobe_name) == 0;
}

// The tag of a stream where the container stores the codec as a FourCC or
// a format tag that ffprobe shows; Matroska stores none.
void add_stream_tag(Json* j, const IdentResult& r, const TrackInfo& t) {
    if (format_is(r, "matroska,webm")) {
        // Video for Windows and ACM entries carry their FourCC or format tag.
        bool vfw = strncmp(t.codec_text, "V_MS/VFW", 8) == 0 || strncmp(t.codec_text, "A_MS/ACM", 8) == 0;
        add_codec_tag(j, vfw && t.codec_section ? t.codec_id : 0);
        return;
    }
    if (!t.codec_section) return;
    bool riff = format_is(r, "avi") || format_is(r, "wav") || format_is(r, "asf");
    bool iso = format_is(r, "mov,mp4,m4a,3gp,3g2,mj2");
    if ((riff && strncmp(t.codec_section, "ms", 2) == 0) || (iso && strncmp(t.codec_section, "qt", 2) == 0))
        add_codec_tag(j, t.codec_id);
}

std::string mastering_ratio(double value, int64_t steps) {
    return std::to_string(std::llround(value * double(steps))) + "/" + std::to_string(steps);
}

Json side_data(const TrackInfo& t) {
    Json list = Json::array();
    if (t.has_dolby_vision) {
        const DolbyVisionConfig& dv = t.dolby_vision;
        Json d = Json::object();
        d["side_data_type"] = "DOVI configuration record";
        d["dv_profile"] = dv.profile;
        d["dv_level"] = dv.level;
        d["rpu_present_flag"] = int(dv.rpu);
        d["el_present_flag"] = int(dv.el);
        d["bl_present_flag"] = int(dv.bl);
        d["dv_bl_signal_compatibility_id"] = dv.compatibility_id;
        list.push_back(d);
    }
    if (t.has_content_light) {
        Json d = Json::object();
        d["side_data_type"] = "Content light level metadata";
        d["max_content"] = t.max_cll;
        d["max_average"] = t.max_fall;
        list.push_back(d);
    }
    if (t.has_mastering) {
        const MasteringDisplay& m = t.mastering;
        Json d = Json::object();
        d["side_data_type"] = "Mastering display metadata";
        d["red_x"] = mastering_ratio(m.red_x, 50000);
        d["red_y"] = mastering_ratio(m.red_y, 50000);
        d["green_x"] = mastering_ratio(m.green_x, 50000);
        d["green_y"] = mastering_ratio(m.green_y, 50000);
        d["blue_x"] = mastering_ratio(m.blue_x, 50000);
        d["blue_y"] = mastering_ratio(m.blue_y, 50000);
        d["white_point_x"] = mastering_ratio(m.white_x, 50000);
        d["white_point_y"] = mastering_ratio(m.white_y, 50000);
        d["min_luminance"] = mastering_ratio(m.min_luminance, 10000);
        d["max_luminance"] = mastering_ratio(m.max_luminance, 10000);
        list.push_back(d);
    }
    return list;
}

const char* const kDispositionKeys[] = {"default",          "dub",          "original",         "comment",
                                        "lyrics",           "karaoke",      "forced",           "hearing_impaired",
                                        "visual_impaired",  "clean_effects", "attached_pic",    "timed_thumbnails",
                                        "captions",         "descriptions", "metadata",         "dependent",
                                        "still_image"};

Json stream_json(const IdentResult& r, const TrackInfo& t, int index) {
    Json j = Json::object();
    j["index"] = index;
    const char* codec = ffprobe_codec_name(t);
    if (codec) j["codec_name"] = codec;
    FormatInfo described;
    if (describe_track_codec(t, &described)) j["codec_long_name"] = described.name;
    if (codec && t.profile >= 0) {
        for (const ProfileName& p : kProfileNames)
            if (strcmp(p.codec, codec) == 0 && p.profile == t.profile) j["profile"] = p.name;
    }
    j["codec_type"] = t.kind == kTrackVideo ? "video" : t.kind == kTrackAudio ? "audio"
                      : t.kind == kTrackSubtitle                             ? "subtitle"
                                                                             : "data";
    add_stream_tag(&j, r, t);
    if (t.kind == kTrackVideo) {
        if (t.width > 0 && t.height > 0) {
            j["width"] = t.width;
            j["height"] = t.height;
            if (t.dar_num > 0 && t.dar_den > 0) {
                j["sample_aspect_ratio"] = ratio_text(int64_t(t.dar_num) * t.height, int64_t(t.dar_den) * t.width, ':');
                j["display_aspect_ratio"] = ratio_text(t.dar_num, t.dar_den, ':');
            }
        }
        // MPEG-4 Part 2 keeps its level in the VOL header, not read here.
        if (t.level >= 0) j["level"] = t.level;
        else if (t.level == -1 && (!codec || strcmp(codec, "mpeg4") != 0)) j["level"] = -99;
        if (const char* range = colour_range_name(t.colour_range)) j["color_range"] = range;
        if (const char* matrix = colour_matrix_name(t.colour_matrix)) j["color_space"] = matrix;
        if (const char* transfer = colour_transfer_name(t.colour_transfer)) j["color_transfer"] = transfer;
        if (const char* primaries = colour_primaries_name(t.colour_primaries)) j["color_primaries"] = primaries;
        if (t.scan == kScanProgressive && codec && strcmp(codec, "mpeg1video") != 0) j["field_order"] = "progressive";
        // H.264 in ISO files and Matroska is stored with length-prefixed NAL
        // units (avcC); the prefix length is not kept, so nal_length_size is left out.
        if (codec && strcmp(codec, "h264") == 0 &&
            (format_is(r, "mov,mp4,m4a,3gp,3g2,mj2") || format_is(r, "matroska,webm")))
            j["is_avc"] = "true";
    }
    if (t.kind == kTrackAudio) {
        const char* fmt = codec ? sample_format(codec, t.bits_per_sample) : nullptr;
        if (fmt) j["sample_fmt"] = fmt;
        if (t.sample_rate > 0) j["sample_rate"] = std::to_string(t.sample_rate);
        if (t.channels > 0) j["channels"] = t.channels;
        const char* layout = channel_layout_name(t.channel_mask);
        // Decoders with a fixed channel order name one and two channels.
        bool ordered = codec && in_list(kOrderedLayouts, sizeof kOrderedLayouts / sizeof *kOrderedLayouts, codec);
        if (!layout && ordered && t.channels == 1) layout = "mono";
        if (!layout && ordered && t.channels == 2) layout = "stereo";
        if (layout) j["channel_layout"] = layout;
        if (codec && in_list(kLossyAudio, sizeof kLossyAudio / sizeof *kLossyAudio, codec))
            j["bits_per_sample"] = 0;
        else if (codec && strncmp(codec, "pcm_", 4) == 0 && t.bits_per_sample > 0)
            j["bits_per_sample"] = t.bits_per_sample;
    }
    if (t.has_id) {
        char id[24];
        snprintf(id, sizeof id, "0x%llx", (unsigned long long)t.id);
        if (format_is(r, "mpegts") || format_is(r, "mpeg")) j["id"] = id;
    }
    if (t.kind == kTrackVideo) {
        std::string rate = rate_text(t.frame_rate);
        j["r_frame_rate"] = rate;
        j["avg_frame_rate"] = rate;
    } else {
        j["r_frame_rate"] = "0/0";
        j["avg_frame_rate"] = "0/0";
    }
    // Matroska's track durations are tags, not stream durations.
    if (usable(t.duration) && !format_is(r, "matroska,webm")) j["duration"] = seconds_text(t.duration);
    if (usable(t.bit_rate_kbps)) j["bit_rate"] = std::to_string(std::llround(t.bit_rate_kbps * 1000));
    if (t.kind == kTrackVideo && t.bit_depth > 0 && codec && in_list(kRawDepth, sizeof kRawDepth / sizeof *kRawDepth, codec))
        j["bits_per_raw_sample"] = std::to_string(t.bit_depth);
    if (t.kind == kTrackAudio && codec && in_list(kLosslessCoded, sizeof kLosslessCoded / sizeof *kLosslessCoded, codec) &&
        t.bits_per_sample > 0)
        j["bits_per_raw_sample"] = std::to_string(t.bits_per_sample);
    Json disposition = Json::object();
    for (const char* key : kDispositionKeys) disposition[key] = 0;
    disposition["default"] = t.default_flag == 1 ? 1 : 0;
    disposition["forced"] = t.forced_flag == 1 ? 1 : 0;
    j["disposition"] = disposition;
    Json tags = Json::object();
    // Matroska's default "und" is not shown.
    if (t.language[0] && !(format_is(r, "matroska,webm") && strcmp(t.language, "und") == 0))
        tags["language"] = t.language;
    if (t.title[0]) tags["title"] = t.title;
    if (!tags.empty()) j["tags"] = tags;
    Json side = side_data(t);
    if (!side.empty()) j["side_data_list"] = side;
    return j;
}

// A metadata label as a tag key: lower case, spaces as underscores.
std::string tag_key(const char* label) {
    std::string key;
    for (const char* p = label; *p; ++p) key += *p == ' ' ? '_' : (*p >= 'A' && *p <= 'Z') ? char(*p + 32) : *p;
    return key;
}

}  // namespace

const char* ffprobe_codec_name(const TrackInfo& t) {
    const char* text_name = t.codec_text[0] ? lookup(kCodecNamesByText, sizeof kCodecNamesByText / sizeof *kCodecNamesByText,
                                                      t.codec_text, true)
                                            : nullptr;
    if (strncmp(t.codec_text, "A_PCM/INT/BIG", 13) == 0) return pcm_name(t, true, false);
    if (strncmp(t.codec_text, "A_PCM/INT/LIT", 13) == 0) return pcm_name(t, false, true);
    if (text_name) return text_name;
    if (!t.codec_section) return nullptr;
    std::string id = id_text(t);
    if (t.kind == kTrackAudio) {
        if (id == "0x0001") return pcm_name(t, false, true);
        if (id == "sowt") return pcm_name(t, false, true);
        if (id == "twos" || id == "NONE" || id == "in24" || id == "in32") return pcm_name(t, true, false);
        if (id == "raw ") return "pcm_u8";
    }
    return lookup(kCodecNamesById, sizeof kCodecNamesById / sizeof *kCodecNamesById, id.c_str(), false);
}

const char* ffprobe_format_name(const IdentResult& r) {
    for (const FormatName& f : kFormatNames)
        if (strstr(r.format.name, f.word)) return f.name;
    return nullptr;
}

// The picture and the sound of a record whose identifier lists no tracks,
// as tracks.
int32_t tracks_of_fields(const IdentResult& r, TrackInfo* out) {
    int32_t n = 0;
    for (int audio = 0; audio < 2; ++audio) {
        if (audio ? !r.has_audio : !r.has_video) continue;
        TrackInfo& t = out[n++];
        memset(&t, 0, sizeof t);
        t.kind = audio ? kTrackAudio : kTrackVideo;
        t.default_flag = t.forced_flag = -1;
        t.profile = -1;
        t.level = -2;  // not read: left out rather than written as none
        t.colour_primaries = t.colour_transfer = t.colour_matrix = -1;
        t.colour_range = -1;
        if (audio ? r.has_audio_codec_id : r.has_video_codec_id) {
            t.codec_section = audio ? "msaud" : "msvid";
            t.codec_id = audio ? r.audio_codec_id : r.video_codec_id;
        }
        if (audio) {
            t.sample_rate = r.sample_rate;
            t.channels = r.channels;
        } else {
            t.width = r.width;
            t.height = r.height;
            t.frame_rate = r.frame_rate;
        }
    }
    return n;
}

Json ffprobe_json(const std::string& filename, int64_t size, const IdentResult& r) {
    Json doc = Json::object();
    Json streams = Json::array();
    TrackInfo fields[2];
    const TrackInfo* tracks = r.tracks;
    int32_t count = r.track_count;
    if (count == 0) {
        count = tracks_of_fields(r, fields);
        tracks = fields;
    }
    for (int32_t i = 0; i < count; ++i) streams.push_back(stream_json(r, tracks[i], i));
    doc["streams"] = streams;

    bool nanoseconds = format_is(r, "matroska,webm");
    int64_t steps = nanoseconds ? 1000000000 : 1000;
    Json chapters = Json::array();
    for (int32_t i = 0; i < r.chapter_count; ++i) {
        const ChapterInfo& c = r.chapters[i];
        Json j = Json::object();
        j["id"] = i;
        j["time_base"] = nanoseconds ? "1/1000000000" : "1/1000";
        double start = std::isfinite(c.start) && c.start >= 0 && c.start < 1e9 ? c.start : 0.0;
        j["start"] = std::llround(start * double(steps));
        j["start_time"] = seconds_text(start);
        if (std::isfinite(c.end) && c.end >= 0 && c.end < 1e9) {
            j["end"] = std::llround(c.end * double(steps));
            j["end_time"] = seconds_text(c.end);
        }
        if (c.title[0]) j["tags"] = Json{{"title", c.title}};
        chapters.push_back(j);
    }
    doc["chapters"] = chapters;

    Json format = Json::object();
    format["filename"] = filename;
    format["nb_streams"] = count;
    if (!format_is(r, "mpegts")) format["nb_programs"] = 0;
    if (const char* name = ffprobe_format_name(r)) format["format_name"] = name;
    if (r.format.name[0]) format["format_long_name"] = r.format.name;
    if (usable(r.duration)) format["duration"] = seconds_text(r.duration);
    if (size >= 0) format["size"] = std::to_string(size);
    // The overall rate as ffprobe computes it: the file's size over its duration.
    if (usable(r.duration) && size > 0) format["bit_rate"] = std::to_string(std::llround(double(size) * 8 / r.duration));
    Json tags = Json::object();
    for (int32_t i = 0; i < r.meta_count; ++i)
        if (r.meta_items[i].value[0]) tags[tag_key(r.meta_items[i].label)] = r.meta_items[i].value;
    if (!tags.empty()) format["tags"] = tags;
    doc["format"] = format;
    return doc;
}

bool ffprobe_is_media(const IdentResult& r) {
    return ffprobe_format_name(r) || r.track_count > 0 || r.has_audio || r.has_video;
}

Json ffprobe_error_json(int code, const std::string& text) {
    Json doc = Json::object();
    doc["error"] = Json{{"code", code}, {"string", text}};
    return doc;
}

namespace {

std::string value_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return v.dump();
}

void write_block(std::string* out, const char* name, const Json& object) {
    *out += std::string("[") + name + "]\n";
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "disposition" || it.key() == "tags") {
            const char* prefix = it.key() == "tags" ? "TAG:" : "DISPOSITION:";
            for (auto inner = it->begin(); inner != it->end(); ++inner)
                *out += prefix + inner.key() + "=" + value_text(*inner) + "\n";
        } else if (it.key() == "side_data_list") {
            for (const Json& side : *it) write_block(out, "SIDE_DATA", side);
        } else {
            *out += it.key() + "=" + value_text(*it) + "\n";
        }
    }
    *out += std::string("[/") + name + "]\n";
}

}  // namespace

std::string ffprobe_default_text(const Json& doc) {
    std::string out;
    if (doc.contains("streams"))
        for (const Json& s : doc["streams"]) write_block(&out, "STREAM", s);
    if (doc.contains("chapters"))
        for (const Json& c : doc["chapters"]) write_block(&out, "CHAPTER", c);
    if (doc.contains("format")) write_block(&out, "FORMAT", doc["format"]);
    if (doc.contains("error")) write_block(&out, "ERROR", doc["error"]);
    return out;
}
