/*
 * Turns an identification record into the document ffprobe prints: one stream object per track,
 * the chapters, and a format section, with each value named and formatted as ffprobe's demuxers
 * and decoders show it. Constant tables map the record's codec identifiers, Matroska CodecIDs,
 * format names, profile numbers and language codes to ffprobe's names. Small helpers turn a
 * TrackInfo into rates, ratios, codec tags and side data. ffprobe_json builds the streams,
 * chapters and format objects from these helpers; ffprobe_with_absent puts one such object into
 * ffprobe's key order, with ffprobe's placeholder for each key it lacks; ffprobe_default_text
 * writes a document in the bracketed key=value form. No state is kept between calls.
 */
#include "front/ffprobe_json.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "front/report.h"
#include "front/track_json.h"
#include "model/tracks.h"

namespace {

// ---------------------------------------------------------------------------
// Naming tables: ffprobe's decoder and demuxer names for the keys we hold.

// A codec by its identifier as the reports show it (a FourCC text, or a
// WAVE format tag as "0x0055"), whatever the database section.
struct CodecName {
    // lookup compares id with the key it is given, whole or as a prefix, and returns name; the
    // same pair also serves the fixed-format tables and the language table, where id is an ffprobe
    // codec name or an ISO 639-1 code.
    const char* id;
    const char* name;
};
// Matched whole and case by case, so each spelling a container uses needs its own entry; trailing
// spaces count, as in "m1v ". The hexadecimal tags must be written exactly as the record's
// identifier text renders them, upper-case digits included.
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
    {"cook", "cook"},      {"sipr", "sipr"},       {"atrc", "atrac3"},     {"dnet", "ac3"},
    {"0xA109", "speex"},   {"0x5346", "adpcm_swf"}, {"0x1602", "aac_latm"},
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
    // The word is searched anywhere in the record's format name, not matched whole.
    const char* word;
    const char* name;
};
// ffprobe_format_name takes the first entry whose word occurs in the format name, so order decides
// when a name holds two words: the specific elementary-stream entries come before the generic
// "Video Elementary Stream". "(AIFF" has no closing parenthesis, so it also matches a name that
// continues after AIFF, such as an AIFF-C one.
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

// Linear scan, first hit wins. In prefix mode only the table entry's length of id is compared, so
// the entry must be a prefix of id; for this reason "V_MPEG4/ISO/AVC" comes before "V_MPEG4/ISO/"
// in the Matroska table, and with the two swapped an AVC track would be named mpeg4. Null when
// nothing matches; id itself must not be null.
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
    // Only 8, 16, 24 and 32 bits have a name; any other size, 0 for unknown included, gives null
    // and the stream then carries no codec_name. For example 24 bits with big_endian set gives
    // "pcm_s24be".
    switch (t.bits_per_sample) {
        case 8: return is_unsigned8 ? "pcm_u8" : "pcm_s8";
        case 16: return big_endian ? "pcm_s16be" : "pcm_s16le";
        case 24: return big_endian ? "pcm_s24be" : "pcm_s24le";
        case 32: return big_endian ? "pcm_s32be" : "pcm_s32le";
        default: return nullptr;
    }
}

// A track without a database section keeps its codec as stored text; otherwise the numeric
// codec_id is rendered by codec_id_text, which is told whether the track is sound, so the result
// can be compared with kCodecNamesById.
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
// stream_json matches both codec and number, because the same number names different profiles: 1
// is "Main" for aac and hevc but "High" for mpeg2video. A number missing here gives no profile key
// at all.
const ProfileName kProfileNames[] = {
    {"aac", 1, "Main"}, {"aac", 2, "LC"}, {"aac", 3, "SSR"}, {"aac", 4, "LTP"}, {"aac", 5, "HE-AAC"},
    {"aac", 23, "LD"}, {"aac", 29, "HE-AACv2"}, {"aac", 39, "ELD"},
    {"h264", 66, "Baseline"}, {"h264", 77, "Main"}, {"h264", 88, "Extended"}, {"h264", 100, "High"},
    {"h264", 110, "High 10"}, {"h264", 122, "High 4:2:2"}, {"h264", 244, "High 4:4:4 Predictive"},
    {"hevc", 1, "Main"}, {"hevc", 2, "Main 10"}, {"hevc", 3, "Main Still Picture"}, {"hevc", 4, "Rext"},
    {"av1", 0, "Main"}, {"av1", 1, "High"}, {"av1", 2, "Professional"},
    {"vp9", 0, "Profile 0"}, {"vp9", 1, "Profile 1"}, {"vp9", 2, "Profile 2"}, {"vp9", 3, "Profile 3"},
    {"mpeg2video", 1, "High"}, {"mpeg2video", 2, "Spatially Scalable"}, {"mpeg2video", 3, "SNR Scalable"},
    {"mpeg2video", 4, "Main"}, {"mpeg2video", 5, "Simple"},
    {"mpeg4", 0, "Simple Profile"}, {"mpeg4", 1, "Simple Scalable Profile"}, {"mpeg4", 2, "Core Profile"},
    {"mpeg4", 3, "Main Profile"}, {"mpeg4", 4, "N-bit Profile"}, {"mpeg4", 5, "Scalable Texture Profile"},
    {"mpeg4", 6, "Simple Face Animation Profile"}, {"mpeg4", 7, "Basic Animated Texture Profile"},
    {"mpeg4", 8, "Hybrid Profile"}, {"mpeg4", 9, "Advanced Real Time Simple Profile"},
    {"mpeg4", 10, "Core Scalable Profile"}, {"mpeg4", 11, "Advanced Coding Profile"},
    {"mpeg4", 12, "Advanced Core Profile"}, {"mpeg4", 13, "Advanced Scalable Texture Profile"},
    {"mpeg4", 14, "Simple Studio Profile"}, {"mpeg4", 15, "Advanced Simple Profile"},
};

// H.264 profiles that the constraint flags narrow: Baseline with
// constraint_set1 is Constrained Baseline; the High 10, 4:2:2 and 4:4:4
// profiles with constraint_set3 are their Intra forms.
const char* h264_constrained_profile(const TrackInfo& t) {
    // Null unless the configuration supplied constraint flags; null also means the plain table
    // name stands.
    if (!t.has_constraints) return nullptr;
    // constraint_flags is the byte whose 0x40 bit is constraint_set1 and 0x10 bit constraint_set3.
    // Example: profile 66 with flags 0xC0 has set1, so it is Constrained Baseline; profile 100
    // with set3 stays plain High, since only 110, 122 and 244 have Intra forms.
    const bool set1 = t.constraint_flags & 0x40, set3 = t.constraint_flags & 0x10;
    if (t.profile == 66 && set1) return "Constrained Baseline";
    if (!set3) return nullptr;
    if (t.profile == 110) return "High 10 Intra";
    if (t.profile == 122) return "High 4:2:2 Intra";
    if (t.profile == 244) return "High 4:4:4 Intra";
    return nullptr;
}

// A picture's pixel format from its chroma format and bit depth, as
// ffprobe names it; 4:4:4 with the identity matrix is planar GBR.
const char* pixel_format(const TrackInfo& t, const char* codec) {
    // Decoders with one output format whatever the stream says.
    static const CodecName kFixed[] = {{"wmv1", "yuv420p"},      {"wmv2", "yuv420p"},    {"msmpeg4v2", "yuv420p"},
                                       {"msmpeg4v3", "yuv420p"}, {"flv1", "yuv420p"},    {"vp8", "yuv420p"},
                                       {"rv10", "yuv420p"},      {"rv20", "yuv420p"},    {"svq1", "yuv410p"}};
    // The fixed formats win over anything the stream says: a vp8 track is yuv420p even without
    // chroma information.
    if (codec)
        if (const char* fixed = lookup(kFixed, sizeof kFixed / sizeof *kFixed, codec, false)) return fixed;
    // chroma_format indexes the rows below: 0 gray, 1 4:2:0, 2 4:2:2, 3 4:4:4; unknown or larger
    // gives no pix_fmt.
    if (!t.has_chroma || t.chroma_format > 3) return nullptr;
    static const char* const kNames[4][3] = {
        {"gray", "gray10le", "gray12le"},
        {"yuv420p", "yuv420p10le", "yuv420p12le"},
        {"yuv422p", "yuv422p10le", "yuv422p12le"},
        {"yuv444p", "yuv444p10le", "yuv444p12le"},
    };
    static const char* const kGbr[3] = {"gbrp", "gbrp10le", "gbrp12le"};
    // An unknown bit depth counts as 8.
    const int32_t depth = t.bit_depth > 0 ? t.bit_depth : 8;
    // Only depths 8, 10 and 12 have names; 9 or 16, for instance, gives null and no pix_fmt.
    const int d = depth == 8 ? 0 : depth == 10 ? 1 : depth == 12 ? 2 : -1;
    if (d < 0) return nullptr;
    // Example: 4:4:4 at depth 10 with colour_matrix 0 gives "gbrp10le"; with any other matrix it
    // gives "yuv444p10le".
    if (t.chroma_format == 3 && t.colour_matrix == 0) return kGbr[d];
    return kNames[t.chroma_format][d];
}

// Codecs whose one and two channels are named mono and stereo without a
// channel mask in the file.
const char* const kOrderedLayouts[] = {"aac",  "mp3",  "mp2",    "ac3",  "eac3",  "dts",
                                      "opus", "vorbis", "flac", "alac", "ra_144"};
// Video codecs whose bit depth ffprobe gives as bits_per_raw_sample.
const char* const kRawDepth[] = {"h264", "av1", "vp9", "prores", "dnxhd", "mjpeg"};
// Lossless codecs whose sample size ffprobe gives as bits_per_raw_sample.
const char* const kLosslessCoded[] = {"flac", "alac", "truehd", "wavpack", "tta", "wmalossless"};

// Exact, case-sensitive comparison; n is the list's length, so a list must not hold nulls.
bool in_list(const char* const* list, size_t n, const char* name) {
    for (size_t i = 0; i < n; ++i)
        if (strcmp(list[i], name) == 0) return true;
    return false;
}

// ffprobe's sample formats of the decoders whose output format is fixed.
const char* sample_format(const char* codec, int32_t bits) {
    // Decoders with one output sample format, looked up by exact codec name; 24-bit PCM is shown
    // as s32 like 32-bit.
    static const CodecName kFixed[] = {{"aac", "fltp"},   {"mp3", "fltp"},    {"ac3", "fltp"},
                                       {"eac3", "fltp"},  {"vorbis", "fltp"}, {"opus", "fltp"},
                                       {"wmav2", "fltp"},  {"wmav1", "fltp"},
                                       {"pcm_u8", "u8"},  {"pcm_s8", "u8"},   {"pcm_s16le", "s16"},
                                       {"pcm_s16be", "s16"}, {"pcm_s24le", "s32"}, {"pcm_s24be", "s32"},
                                       {"pcm_s32le", "s32"}, {"pcm_s32be", "s32"}, {"pcm_mulaw", "s16"},
                                       {"pcm_alaw", "s16"}, {"pcm_f32le", "flt"},
                                       {"amr_nb", "fltp"}, {"amr_wb", "fltp"}, {"adpcm_ima_wav", "s16p"},
                                       {"adpcm_swf", "s16"}, {"ra_144", "s16"},
                                       {"speex", "flt"}, {"aac_latm", "fltp"}};
    const char* fixed = lookup(kFixed, sizeof kFixed / sizeof *kFixed, codec, false);
    if (fixed) return fixed;
    // FLAC and ALAC depend on the sample size: 16 bits give s16 (s16p for ALAC), 17 bits and more
    // give s32 (s32p), and anything under 16, 0 for unknown included, gives no sample_fmt.
    if (strcmp(codec, "flac") == 0) return bits == 16 ? "s16" : bits > 16 ? "s32" : nullptr;
    if (strcmp(codec, "alac") == 0) return bits == 16 ? "s16p" : bits > 16 ? "s32p" : nullptr;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Value forms.

std::string seconds_text(double seconds) {
    // Six decimals as ffprobe prints: 12.5 becomes "12.500000"; snprintf cuts rather than
    // overflows should a huge value come.
    char text[48];
    snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// The gate for durations, bit rates and frame rates: NaN, infinities, zero, negative values and
// values of 1e15 or more all count as unknown, and the key is then left out.
bool usable(double value) { return std::isfinite(value) && value > 0 && value < 1e15; }

// Euclid's algorithm; the sign is dropped at the end. gcd64(x, 0) is |x|, and gcd64(0, 0) is 0,
// which ratio_text treats as nothing to reduce.
int64_t gcd64(int64_t a, int64_t b) {
    while (b != 0) {
        int64_t r = a % b;
        a = b;
        b = r;
    }
    return a < 0 ? -a : a;
}

// Reduced only when the divisor exceeds 1, so a zero on either side leaves the pair as given: 0
// and 5 print "0/5" unreduced only if the gcd is 5... here gcd(0, 5) is 5, giving "0/1"; 0 and 0
// stay "0/0".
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
    // Unknown and rates above a million per second print ffprobe's "0/0".
    if (!usable(rate) || rate > 1e6) return "0/0";
    double whole = std::round(rate);
    // Whole within a relative millionth: 25.0 gives "25/1".
    if (std::fabs(rate - whole) < 1e-6 * rate) return std::to_string(int64_t(whole)) + "/1";
    // Example: 29.97 times 1.001 is 29.99997, rounded to 30; 30000/1001 is 29.97003, within 5e-5
    // of the rate relative to it, so the text is "30000/1001". 23.976 likewise gives "24000/1001".
    double ntsc = std::round(rate * 1.001);
    if (std::fabs(rate - ntsc * 1000 / 1001) < 5e-5 * rate) return std::to_string(int64_t(ntsc) * 1000) + "/1001";
    // Any other rate in thousandths: 12.5 gives 12500/1000, reduced by 500 to "25/2".
    return ratio_text(int64_t(std::llround(rate * 1000)), 1000, '/');
}

// A codec tag as ffprobe prints it: printable bytes as they are, others as
// "[n]"; and its hexadecimal value.
void add_codec_tag(Json* j, uint32_t tag) {
    // The tag's lowest byte is its first character: 0x31637661 prints "avc1". Bytes outside the
    // printable set print as their decimal value in brackets, so a tag of 0 prints "[0][0][0][0]".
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
    // At least four hex digits: a format tag 0x55 prints "0x0055", a FourCC all eight of its
    // digits.
    snprintf(hex, sizeof hex, "0x%04x", tag);
    (*j)["codec_tag_string"] = text;
    (*j)["codec_tag"] = hex;
}

// False when the record's format name matches no word of kFormatNames.
bool format_is(const IdentResult& r, const char* ffprobe_name) {
    const char* name = ffprobe_format_name(r);
    return name && strcmp(name, ffprobe_name) == 0;
}

// The tag of a stream where the container stores the codec as a FourCC or
// a format tag that ffprobe shows; Matroska stores none.
void add_stream_tag(Json* j, const IdentResult& r, const TrackInfo& t) {
    // The cases run in this order and the first that applies ends the call; when none applies no
    // tag key is written, and ffprobe_with_absent later shows "N/A" for both tag keys.
    if (format_is(r, "matroska,webm")) {
        // Video for Windows and ACM entries carry their FourCC or format tag.
        bool vfw = strncmp(t.codec_text, "V_MS/VFW", 8) == 0 || strncmp(t.codec_text, "A_MS/ACM", 8) == 0;
        // Only VfW and ACM entries with a database section report their identifier; every other
        // Matroska track prints tag 0.
        add_codec_tag(j, vfw && t.codec_section ? t.codec_id : 0);
        return;
    }
    // Containers that store no tag at all: ffprobe shows 0.
    static const char* const kUntagged[] = {"aac", "ac3", "eac3", "mp3", "flac", "h264", "hevc", "m4v",
                                            "mpegvideo", "tta", "wv", "mpc", "mpc8", "flv", "ogg", "mpeg", "dv"};
    const char* format = ffprobe_format_name(r);
    // The demuxers in kUntagged print 0 whatever the track holds.
    if (format && in_list(kUntagged, sizeof kUntagged / sizeof *kUntagged, format)) {
        add_codec_tag(j, 0);
        return;
    }
    // A tag the identifier stored for the track itself comes before the format-specific rules
    // below.
    if (t.has_stream_tag) {
        add_codec_tag(j, t.stream_tag);
        return;
    }
    // AIFF-C names its compression type; a plain AIFF file has none.
    if (format_is(r, "aiff")) {
        // Only a name containing "AIFF-C" reports the compression type; a plain AIFF track prints
        // 0.
        add_codec_tag(j, strstr(r.format.name, "AIFF-C") && t.codec_section ? t.codec_id : 0);
        return;
    }
    // RealMedia: a four-character codec text is packed first character lowest, so "cook" prints as
    // "cook" again through add_codec_tag.
    if (format_is(r, "rm") && strlen(t.codec_text) == 4) {
        const unsigned char* c = reinterpret_cast<const unsigned char*>(t.codec_text);
        add_codec_tag(j, uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24);
        return;
    }
    // From here the identifier comes from the database, so a track without a section gets no tag
    // key.
    if (!t.codec_section) return;
    // IVF's header FourCC is kept as a Video for Windows key.
    bool riff = format_is(r, "avi") || format_is(r, "wav") || format_is(r, "asf") || format_is(r, "w64") ||
                format_is(r, "ivf");
    bool iso = format_is(r, "mov,mp4,m4a,3gp,3g2,mj2");
    // RIFF-family files report the identifier only for "ms" sections and ISO files only for "qt"
    // sections; any other pairing leaves the key out.
    if ((riff && strncmp(t.codec_section, "ms", 2) == 0) || (iso && strncmp(t.codec_section, "qt", 2) == 0))
        add_codec_tag(j, t.codec_id);
}

// Rounded to a count of 1/steps, not reduced: a chromaticity 0.3127 over 50000 steps gives
// "15635/50000", and 1000 cd/m² over 10000 steps gives "10000000/10000".
std::string mastering_ratio(double value, int64_t steps) {
    return std::to_string(std::llround(value * double(steps))) + "/" + std::to_string(steps);
}

// The rotation a display matrix makes, in whole degrees as ffprobe prints
// it (the fraction cut off).
const double kPi = 3.14159265358979323846;

// The matrix is 3×3 row by row with 16.16 fixed-point entries; only the upper-left 2×2 is used.
// Example: a = 0, b = 65536, c = −65536, d = 0 has scales 1 and 1 and atan2(1, 0) = 90°, so the
// result is −90. The cast truncates toward zero, so −89.9 gives −89. A zero column gives 0.
int64_t matrix_rotation(const int32_t* m) {
    const double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[3] / 65536.0, d = m[4] / 65536.0;
    const double scale_x = std::hypot(a, c), scale_y = std::hypot(b, d);
    if (scale_x == 0 || scale_y == 0) return 0;
    const double degrees = -std::atan2(b / scale_y, a / scale_x) * 180 / kPi;
    return int64_t(degrees);
}

// One entry for each kind the track holds, always in this order: display matrix, Dolby Vision,
// content light, mastering display; an empty array when the track holds none.
Json side_data(const TrackInfo& t) {
    Json list = Json::array();
    if (t.has_display_matrix) {
        Json d = Json::object();
        d["side_data_type"] = "Display Matrix";
        // The text starts with a newline; each row is its index as eight hex digits, then three
        // right-aligned values, 48 characters, which fit the 64-byte buffer.
        std::string text = "\n";
        for (int row = 0; row < 3; ++row) {
            char line[64];
            snprintf(line, sizeof line, "%08x:  %11d %11d %11d\n", row, int(t.display_matrix[row * 3]),
                     int(t.display_matrix[row * 3 + 1]), int(t.display_matrix[row * 3 + 2]));
            text += line;
        }
        d["displaymatrix"] = text;
        d["rotation"] = matrix_rotation(t.display_matrix);
        list.push_back(d);
    }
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

// The time base of a stream as ffprobe's demuxers set it: the track's own
// where the container stores one per track (ISO media header time scale,
// AVI scale/rate), a container-wide unit, the sample rate for sound in
// files timed by samples, or the frame period; "" when none is known.
std::string time_base(const IdentResult& r, const TrackInfo& t) {
    // A per-track base comes first, reduced: 2/50 gives "1/25", 1001/30000 stays as it is.
    if (t.time_base_num > 0 && t.time_base_den > 0) return ratio_text(t.time_base_num, t.time_base_den, '/');
    struct Unit {
        const char* format;
        const char* base;
    };
    // Container-wide units, matched by the exact ffprobe demuxer name; they cover every track of
    // the file, sound and pictures alike.
    static const Unit kUnits[] = {
        {"mpegts", "1/90000"},    {"mpeg", "1/90000"}, {"flv", "1/1000"},
        {"asf", "1/1000"},           {"rm", "1/1000"},         {"ac3", "1/90000"},  {"eac3", "1/90000"},
        {"mp3", "1/14112000"},       {"aac", "1/28224000"},    {"h264", "1/1200000"}, {"hevc", "1/1200000"},
        {"m4v", "1/1200000"},        {"mpegvideo", "1/1200000"},
    };
    const char* format = ffprobe_format_name(r);
    if (!format) return "";
    for (const Unit& u : kUnits)
        if (strcmp(format, u.format) == 0) return u.base;
    // Sound timed by its samples.
    static const char* const kBySamples[] = {"aiff", "amr", "au", "caf", "flac", "tta", "w64", "wav", "wv", "mxf", "ogg"};
    bool by_samples = in_list(kBySamples, sizeof kBySamples / sizeof *kBySamples, format);
    // Example: a 44100 Hz WAVE track gives "1/44100".
    if (t.kind == kTrackAudio && by_samples && t.sample_rate > 0) return "1/" + std::to_string(t.sample_rate);
    // Pictures timed by frames; a DV file times its sound by them too.
    static const char* const kByFrames[] = {"mxf", "ogg", "yuv4mpegpipe", "dv", "ivf"};
    bool by_frames = in_list(kByFrames, sizeof kByFrames / sizeof *kByFrames, format);
    // Sound in a DV file takes the record's frame rate; sound in other by-frame formats gets rate
    // 0 and falls through to "".
    double rate = t.kind == kTrackVideo ? t.frame_rate : strcmp(format, "dv") == 0 ? r.frame_rate : 0;
    if (by_frames && (t.kind == kTrackVideo || strcmp(format, "dv") == 0)) {
        std::string frame = rate_text(rate);
        size_t slash = frame.find('/');
        // The frame rate's rational turned over: 25 becomes "25/1" and then "1/25", 29.97 becomes
        // "1001/30000"; an unknown rate ("0/0") gives "".
        if (frame != "0/0" && slash != std::string::npos) return frame.substr(slash + 1) + "/" + frame.substr(0, slash);
    }
    return "";
}

// ISO 639-1 codes and the ISO 639-2 (bibliographic) codes that ffprobe's
// demuxers show for them, sorted by the first.
const CodecName kLanguages639[] = {
    {"aa", "aar"}, {"ab", "abk"}, {"ae", "ave"}, {"af", "afr"}, {"ak", "aka"}, {"am", "amh"}, {"an", "arg"},
    {"ar", "ara"}, {"as", "asm"}, {"av", "ava"}, {"ay", "aym"}, {"az", "aze"}, {"ba", "bak"}, {"be", "bel"},
    {"bg", "bul"}, {"bh", "bih"}, {"bi", "bis"}, {"bm", "bam"}, {"bn", "ben"}, {"bo", "tib"}, {"br", "bre"},
    {"bs", "bos"}, {"ca", "cat"}, {"ce", "che"}, {"ch", "cha"}, {"co", "cos"}, {"cr", "cre"}, {"cs", "cze"},
    {"cu", "chu"}, {"cv", "chv"}, {"cy", "wel"}, {"da", "dan"}, {"de", "ger"}, {"dv", "div"}, {"dz", "dzo"},
    {"ee", "ewe"}, {"el", "gre"}, {"en", "eng"}, {"eo", "epo"}, {"es", "spa"}, {"et", "est"}, {"eu", "baq"},
    {"fa", "per"}, {"ff", "ful"}, {"fi", "fin"}, {"fj", "fij"}, {"fo", "fao"}, {"fr", "fre"}, {"fy", "fry"},
    {"ga", "gle"}, {"gd", "gla"}, {"gl", "glg"}, {"gn", "grn"}, {"gu", "guj"}, {"gv", "glv"}, {"ha", "hau"},
    {"he", "heb"}, {"hi", "hin"}, {"ho", "hmo"}, {"hr", "hrv"}, {"ht", "hat"}, {"hu", "hun"}, {"hy", "arm"},
    {"hz", "her"}, {"ia", "ina"}, {"id", "ind"}, {"ie", "ile"}, {"ig", "ibo"}, {"ii", "iii"}, {"ik", "ipk"},
    {"io", "ido"}, {"is", "ice"}, {"it", "ita"}, {"iu", "iku"}, {"ja", "jpn"}, {"jv", "jav"}, {"ka", "geo"},
    {"kg", "kon"}, {"ki", "kik"}, {"kj", "kua"}, {"kk", "kaz"}, {"kl", "kal"}, {"km", "khm"}, {"kn", "kan"},
    {"ko", "kor"}, {"kr", "kau"}, {"ks", "kas"}, {"ku", "kur"}, {"kv", "kom"}, {"kw", "cor"}, {"ky", "kir"},
    {"la", "lat"}, {"lb", "ltz"}, {"lg", "lug"}, {"li", "lim"}, {"ln", "lin"}, {"lo", "lao"}, {"lt", "lit"},
    {"lu", "lub"}, {"lv", "lav"}, {"mg", "mlg"}, {"mh", "mah"}, {"mi", "mao"}, {"mk", "mac"}, {"ml", "mal"},
    {"mn", "mon"}, {"mr", "mar"}, {"ms", "may"}, {"mt", "mlt"}, {"my", "bur"}, {"na", "nau"}, {"nb", "nob"},
    {"nd", "nde"}, {"ne", "nep"}, {"ng", "ndo"}, {"nl", "dut"}, {"nn", "nno"}, {"no", "nor"}, {"nr", "nbl"},
    {"nv", "nav"}, {"ny", "nya"}, {"oc", "oci"}, {"oj", "oji"}, {"om", "orm"}, {"or", "ori"}, {"os", "oss"},
    {"pa", "pan"}, {"pi", "pli"}, {"pl", "pol"}, {"ps", "pus"}, {"pt", "por"}, {"qu", "que"}, {"rm", "roh"},
    {"rn", "run"}, {"ro", "rum"}, {"ru", "rus"}, {"rw", "kin"}, {"sa", "san"}, {"sc", "srd"}, {"sd", "snd"},
    {"se", "sme"}, {"sg", "sag"}, {"si", "sin"}, {"sk", "slo"}, {"sl", "slv"}, {"sm", "smo"}, {"sn", "sna"},
    {"so", "som"}, {"sq", "alb"}, {"sr", "srp"}, {"ss", "ssw"}, {"st", "sot"}, {"su", "sun"}, {"sv", "swe"},
    {"sw", "swa"}, {"ta", "tam"}, {"te", "tel"}, {"tg", "tgk"}, {"th", "tha"}, {"ti", "tir"}, {"tk", "tuk"},
    {"tl", "tgl"}, {"tn", "tsn"}, {"to", "ton"}, {"tr", "tur"}, {"ts", "tso"}, {"tt", "tat"}, {"tw", "twi"},
    {"ty", "tah"}, {"ug", "uig"}, {"uk", "ukr"}, {"ur", "urd"}, {"uz", "uzb"}, {"ve", "ven"}, {"vi", "vie"},
    {"vo", "vol"}, {"wa", "wln"}, {"wo", "wol"}, {"xh", "xho"}, {"yi", "yid"}, {"yo", "yor"}, {"za", "zha"},
    {"zh", "chi"}, {"zu", "zul"},
};

// A track's language as ffprobe shows it: Matroska's ISO 639-2 element
// beside a BCP 47 one, a BCP 47 or RFC 1766 tag whose primary subtag is
// an ISO 639-1 code by its ISO 639-2 code, any other tag as stored.
std::string ffprobe_language(const TrackInfo& t) {
    // A separate ISO 639-2 element, when present, wins over the BCP 47 tag.
    if (t.legacy_language[0]) return t.legacy_language;
    const char* tag = t.language;
    // The primary subtag runs to the first "-" or "_", so "pt_BR" and "en-US" both give a
    // two-letter code.
    size_t primary = strcspn(tag, "-_");
    if (primary == 2) {
        // Lower-cased by setting bit 0x20, which lowers ASCII letters: "EN-us" becomes "en", then
        // "eng". lookup scans the whole table, so its sort order is not relied on.
        char code[3] = {char(tag[0] | 0x20), char(tag[1] | 0x20), 0};
        if (const char* mapped = lookup(kLanguages639, sizeof kLanguages639 / sizeof *kLanguages639, code, false))
            return mapped;
    }
    // Three-letter tags, and two-letter codes not in the table, come back exactly as stored.
    return tag;
}

// Every key starts at 0; stream_json then sets only default and forced from the track's flags.
const char* const kDispositionKeys[] = {"default",          "dub",          "original",         "comment",
                                        "lyrics",           "karaoke",      "forced",           "hearing_impaired",
                                        "visual_impaired",  "clean_effects", "attached_pic",    "timed_thumbnails",
                                        "captions",         "descriptions", "metadata",         "dependent",
                                        "still_image"};

// Keys go into the object in roughly ffprobe's order; ffprobe_with_absent later supplies the keys
// a track cannot provide.
Json stream_json(const IdentResult& r, const TrackInfo& t, int index) {
    Json j = Json::object();
    j["index"] = index;
    // Null when the track's codec has no ffprobe name; the keys that depend on a codec name are
    // then skipped below.
    const char* codec = ffprobe_codec_name(t);
    if (codec) j["codec_name"] = codec;
    FormatInfo described;
    // codec_long_name comes from the database's description of the codec, independent of the
    // ffprobe short name.
    if (describe_track_codec(t, &described)) j["codec_long_name"] = described.name;
    // Profile −1 and below mean unknown. For H.264 a constrained name replaces the table name only
    // when the number itself is in the table.
    if (codec && t.profile >= 0) {
        const char* h264 = strcmp(codec, "h264") == 0 ? h264_constrained_profile(t) : nullptr;
        for (const ProfileName& p : kProfileNames)
            if (strcmp(p.codec, codec) == 0 && p.profile == t.profile) j["profile"] = h264 ? h264 : p.name;
    }
    // Anything that is not video, audio or subtitle counts as data.
    j["codec_type"] = t.kind == kTrackVideo ? "video" : t.kind == kTrackAudio ? "audio"
                      : t.kind == kTrackSubtitle                             ? "subtitle"
                                                                             : "data";
    // The tag keys sit right after codec_type, the position they have in kStreamHead.
    add_stream_tag(&j, r, t);
    if (t.kind == kTrackVideo) {
        // Sizes, coded sizes and aspect ratios all need both dimensions known.
        if (t.width > 0 && t.height > 0) {
            j["width"] = t.width;
            j["height"] = t.height;
            // The coded size of a known codec is the picture's own unless a
            // cropping window says otherwise; MPEG-1 and MPEG-2 video ffprobe
            // leaves at 0.
            if (codec) {
                bool mpeg_video = strcmp(codec, "mpeg1video") == 0 || strcmp(codec, "mpeg2video") == 0;
                // Example: 1920×1080 with a coded height of 1088 gives coded 1920×1088; with no
                // coded size the picture's own is used.
                j["coded_width"] = mpeg_video ? 0 : t.coded_width > 0 ? t.coded_width : t.width;
                j["coded_height"] = mpeg_video ? 0 : t.coded_height > 0 ? t.coded_height : t.height;
            }
            if (t.dar_num > 0 && t.dar_den > 0) {
                // The sample aspect ratio is the display ratio divided by the picture's shape:
                // 16:9 at 1440×1080 gives 17280:12960, reduced by 4320 to 4:3.
                j["sample_aspect_ratio"] = ratio_text(int64_t(t.dar_num) * t.height, int64_t(t.dar_den) * t.width, ':');
                j["display_aspect_ratio"] = ratio_text(t.dar_num, t.dar_den, ':');
            }
        }
        if (const char* pix = pixel_format(t, codec)) j["pix_fmt"] = pix;
        // MPEG-4 Part 2 and MPEG-2 keep their level in headers that a
        // container may carry unread (VOL, sequence extension): not known
        // there is not "none".
        bool level_in_stream = codec && (strcmp(codec, "mpeg4") == 0 || strcmp(codec, "mpeg2video") == 0);
        // A known level is written as is; −1 becomes ffprobe's −99 except for MPEG-4 Part 2 and
        // MPEG-2, where it is left out; any other negative value is left out too.
        if (t.level >= 0) j["level"] = t.level;
        else if (t.level == -1 && !level_in_stream) j["level"] = -99;
        if (const char* range = colour_range_name(t.colour_range)) j["color_range"] = range;
        if (const char* matrix = colour_matrix_name(t.colour_matrix)) j["color_space"] = matrix;
        if (const char* transfer = colour_transfer_name(t.colour_transfer)) j["color_transfer"] = transfer;
        if (const char* primaries = colour_primaries_name(t.colour_primaries)) j["color_primaries"] = primaries;
        // Interlaced orders come from the field order alone; progressive comes from either the
        // field order or the scan type, but never for MPEG-1 video or an unnamed codec.
        if (t.field_order == kFieldTopFirst) j["field_order"] = "tt";
        else if (t.field_order == kFieldBottomFirst) j["field_order"] = "bb";
        else if (t.field_order == kFieldTopBottom) j["field_order"] = "tb";
        else if (t.field_order == kFieldBottomTop) j["field_order"] = "bt";
        else if ((t.field_order == kFieldProgressive || t.scan == kScanProgressive) && codec &&
                 strcmp(codec, "mpeg1video") != 0)
            j["field_order"] = "progressive";
        // ffprobe's count of reference frames is its decoder context's
        // default for every video stream, not the parameter set's number.
        j["refs"] = 1;
        // H.264 in ISO files and Matroska is stored with length-prefixed NAL
        // units (avcC), the prefix length from its configuration.
        if (codec && strcmp(codec, "h264") == 0 &&
            (format_is(r, "mov,mp4,m4a,3gp,3g2,mj2") || format_is(r, "matroska,webm"))) {
            j["is_avc"] = "true";
            if (t.nal_length_size > 0) j["nal_length_size"] = std::to_string(t.nal_length_size);
        } else if (codec && strcmp(codec, "h264") == 0 && t.nal_length_size > 0) {
            j["is_avc"] = "true";  // FLV's configuration record
            j["nal_length_size"] = std::to_string(t.nal_length_size);
        } else if (codec && strcmp(codec, "h264") == 0) {
            // Start codes: the elementary stream, transport and program streams.
            j["is_avc"] = "false";
            j["nal_length_size"] = "0";
        }
    }
    if (t.kind == kTrackAudio) {
        // Sample format needs a codec name; an unknown codec leaves the key to the placeholder.
        const char* fmt = codec ? sample_format(codec, t.bits_per_sample) : nullptr;
        if (fmt) j["sample_fmt"] = fmt;
        if (t.sample_rate > 0) j["sample_rate"] = std::to_string(t.sample_rate);
        if (t.channels > 0) j["channels"] = t.channels;
        // A channel mask in the file names the layout first; only without one do one or two
        // channels fall back to mono or stereo, and only for the codecs of kOrderedLayouts.
        const char* layout = channel_layout_name(t.channel_mask);
        // Decoders with a fixed channel order name one and two channels.
        bool ordered = codec && in_list(kOrderedLayouts, sizeof kOrderedLayouts / sizeof *kOrderedLayouts, codec);
        if (!layout && ordered && t.channels == 1) layout = "mono";
        if (!layout && ordered && t.channels == 2) layout = "stereo";
        if (layout) j["channel_layout"] = layout;
        // The coded sample size: PCM's and ADPCM's from the header, 0 for
        // every other codec (lossless ones included).
        bool sized = codec && (strncmp(codec, "pcm_", 4) == 0 || strncmp(codec, "adpcm_", 6) == 0);
        if (sized && t.bits_per_sample > 0) j["bits_per_sample"] = t.bits_per_sample;
        else if (codec && !sized) j["bits_per_sample"] = 0;
    }
    if (t.has_id) {
        char id[24];
        // Lower-case hex without padding: a PID of 481 gives "0x1e1". Only transport and program
        // streams show it.
        snprintf(id, sizeof id, "0x%llx", (unsigned long long)t.id);
        if (format_is(r, "mpegts") || format_is(r, "mpeg")) j["id"] = id;
    }
    // Both rates are the same single frame rate; non-video tracks print "0/0" for both.
    if (t.kind == kTrackVideo) {
        std::string rate = rate_text(t.frame_rate);
        j["r_frame_rate"] = rate;
        j["avg_frame_rate"] = rate;
    } else {
        j["r_frame_rate"] = "0/0";
        j["avg_frame_rate"] = "0/0";
    }
    std::string base = time_base(r, t);
    if (!base.empty()) j["time_base"] = base;
    // Matroska's track durations are tags, not stream durations.
    if (usable(t.duration) && !format_is(r, "matroska,webm")) j["duration"] = seconds_text(t.duration);
    // Example for PCM without a stored rate: 48000 Hz, 2 channels, 16 bits give "1536000".
    if (usable(t.bit_rate_kbps)) {
        j["bit_rate"] = std::to_string(std::llround(t.bit_rate_kbps * 1000));
    } else if (t.kind == kTrackAudio && codec && strncmp(codec, "pcm_", 4) == 0 && t.sample_rate > 0 &&
               t.channels > 0 && t.bits_per_sample > 0) {
        // PCM's rate is its sample rate times channels times sample size.
        j["bit_rate"] = std::to_string(int64_t(t.sample_rate) * t.channels * t.bits_per_sample);
    }
    // The picture's bit depth as bits_per_raw_sample, only for the codecs in kRawDepth.
    if (t.kind == kTrackVideo && t.bit_depth > 0 && codec && in_list(kRawDepth, sizeof kRawDepth / sizeof *kRawDepth, codec))
        j["bits_per_raw_sample"] = std::to_string(t.bit_depth);
    // For the lossless codecs the sample size goes to bits_per_raw_sample, while bits_per_sample
    // above stays 0.
    if (t.kind == kTrackAudio && codec && in_list(kLosslessCoded, sizeof kLosslessCoded / sizeof *kLosslessCoded, codec) &&
        t.bits_per_sample > 0)
        j["bits_per_raw_sample"] = std::to_string(t.bits_per_sample);
    // Zero or an unknown count leaves nb_frames out.
    if (t.frame_count > 0) j["nb_frames"] = std::to_string(t.frame_count);
    Json disposition = Json::object();
    for (const char* key : kDispositionKeys) disposition[key] = 0;
    // Only a flag equal to 1 counts; any other value, unknown included, prints 0.
    disposition["default"] = t.default_flag == 1 ? 1 : 0;
    disposition["forced"] = t.forced_flag == 1 ? 1 : 0;
    j["disposition"] = disposition;
    Json tags = Json::object();
    // Matroska's default "und" is not shown.
    if (t.language[0] && !(format_is(r, "matroska,webm") && strcmp(t.language, "und") == 0))
        tags["language"] = ffprobe_language(t);
    if (t.handler_name[0]) tags["handler_name"] = t.handler_name;
    if (t.title[0]) tags["title"] = t.title;
    // Empty groups are left out entirely, and ffprobe_with_absent does not add them back.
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

// The checks run in a fixed order: Matroska PCM by its CodecID, then the Matroska prefix table,
// then a four-character name without a section, then the database identifier with the PCM
// spellings of WAVE and QuickTime handled before the general table.
const char* ffprobe_codec_name(const TrackInfo& t) {
    const char* text_name = t.codec_text[0] ? lookup(kCodecNamesByText, sizeof kCodecNamesByText / sizeof *kCodecNamesByText,
                                                      t.codec_text, true)
                                            : nullptr;
    // Big-endian Matroska PCM is signed at 8 bits; little-endian is unsigned at 8 bits.
    if (strncmp(t.codec_text, "A_PCM/INT/BIG", 13) == 0) return pcm_name(t, true, false);
    if (strncmp(t.codec_text, "A_PCM/INT/LIT", 13) == 0) return pcm_name(t, false, true);
    if (text_name) return text_name;
    // RealMedia keeps its FourCC as the container's own name only.
    if (!t.codec_section && strlen(t.codec_text) == 4)
        return lookup(kCodecNamesById, sizeof kCodecNamesById / sizeof *kCodecNamesById, t.codec_text, false);
    if (!t.codec_section) return nullptr;
    std::string id = id_text(t);
    if (t.kind == kTrackAudio) {
        if (id == "0x0001") return pcm_name(t, false, true);
        if (id == "sowt") return pcm_name(t, false, true);
        // Example: "twos" at 16 bits gives "pcm_s16be"; "raw " is always unsigned 8-bit whatever
        // the size.
        if (id == "twos" || id == "NONE" || id == "in24" || id == "in32") return pcm_name(t, true, false);
        if (id == "raw ") return "pcm_u8";
    }
    return lookup(kCodecNamesById, sizeof kCodecNamesById / sizeof *kCodecNamesById, id.c_str(), false);
}

// The first word of kFormatNames found in the name decides; null when none occurs in it.
const char* ffprobe_format_name(const IdentResult& r) {
    for (const FormatName& f : kFormatNames)
        if (strstr(r.format.name, f.word)) return f.name;
    return nullptr;
}

// size is the file's length in bytes, negative when unknown.
Json ffprobe_json(const std::string& filename, int64_t size, const IdentResult& r) {
    Json doc = Json::object();
    Json streams = Json::array();
    // Every recognised record lists its tracks (the driver makes the
    // record's picture and sound tracks where an identifier names none).
    for (int32_t i = 0; i < r.track_count; ++i) streams.push_back(stream_json(r, r.tracks[i], i));
    doc["streams"] = streams;

    // Matroska chapters count in nanoseconds, others in milliseconds: a start of 83.5 s gives
    // 83500000000 or 83500.
    bool nanoseconds = format_is(r, "matroska,webm");
    int64_t steps = nanoseconds ? 1000000000 : 1000;
    Json chapters = Json::array();
    for (int32_t i = 0; i < r.chapter_count; ++i) {
        const ChapterInfo& c = r.chapters[i];
        Json j = Json::object();
        j["id"] = i;
        j["time_base"] = nanoseconds ? "1/1000000000" : "1/1000";
        // A start that is NaN, infinite, negative or 1e9 s or more counts as 0.
        double start = std::isfinite(c.start) && c.start >= 0 && c.start < 1e9 ? c.start : 0.0;
        j["start"] = std::llround(start * double(steps));
        j["start_time"] = seconds_text(start);
        // A chapter without an end ends where the next begins, the last
        // one at the end of the file, as ffprobe completes them.
        double end = c.end;
        // An unknown end is taken from the next chapter's start, or for the last chapter from the
        // file's duration; when neither is known it stays −1.
        if (!(std::isfinite(end) && end >= 0 && end < 1e9)) {
            end = -1;
            if (i + 1 < r.chapter_count && std::isfinite(r.chapters[i + 1].start)) end = r.chapters[i + 1].start;
            else if (i + 1 == r.chapter_count && usable(r.duration)) end = r.duration;
        }
        // An end before the start, −1 included, leaves both end keys out.
        if (end >= start && end < 1e9) {
            j["end"] = std::llround(end * double(steps));
            j["end_time"] = seconds_text(end);
        }
        // The title goes under tags, as the text form prints it with the TAG: prefix.
        if (c.title[0]) j["tags"] = Json{{"title", c.title}};
        chapters.push_back(j);
    }
    doc["chapters"] = chapters;

    Json format = Json::object();
    format["filename"] = filename;
    format["nb_streams"] = r.track_count;
    // Transport streams omit the key, so ffprobe_with_absent shows N/A for nb_programs.
    if (!format_is(r, "mpegts")) format["nb_programs"] = 0;
    if (const char* name = ffprobe_format_name(r)) format["format_name"] = name;
    if (r.format.name[0]) format["format_long_name"] = r.format.name;
    if (usable(r.duration)) format["duration"] = seconds_text(r.duration);
    if (size >= 0) format["size"] = std::to_string(size);
    // The overall rate as ffprobe computes it: the file's size over its duration.
    if (usable(r.duration) && size > 0) format["bit_rate"] = std::to_string(std::llround(double(size) * 8 / r.duration));
    Json tags = Json::object();
    // Items with an empty value are skipped; two labels that give the same key keep the later
    // value.
    for (int32_t i = 0; i < r.meta_count; ++i)
        if (r.meta_items[i].value[0]) tags[tag_key(r.meta_items[i].label)] = r.meta_items[i].value;
    if (!tags.empty()) format["tags"] = tags;
    doc["format"] = format;
    return doc;
}

// Any ffprobe demuxer name, any track, or any sound or picture found counts as media.
bool ffprobe_is_media(const IdentResult& r) {
    return ffprobe_format_name(r) || r.track_count > 0 || r.has_audio || r.has_video;
}

// The error object holds the code and text under "error", which ffprobe_default_text writes as an
// [ERROR] block.
Json ffprobe_error_json(int code, const std::string& text) {
    Json doc = Json::object();
    doc["error"] = Json{{"code", code}, {"string", text}};
    return doc;
}

namespace {

// Strings print without quotes and booleans as words; numbers and any other value as their JSON
// text, so 1920 prints "1920".
std::string value_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return v.dump();
}

// disposition and tags are flattened into prefixed lines inside the block; side_data_list becomes
// nested [SIDE_DATA] blocks written in place; every other key is one key=value line.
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

namespace {

// The keys ffprobe's default form prints in every section of a kind, in its
// order, and what it prints for a value it does not know.
struct Always {
    // absent is printed when the object lacks the key: "N/A", "unknown" or "unspecified", as
    // ffprobe does for that key.
    const char* key;
    const char* absent;
};
// The list order is the order ffprobe_with_absent writes the keys in.
const char* const kNa = "N/A";
const Always kStreamHead[] = {{"index", kNa}, {"codec_name", "unknown"}, {"codec_long_name", "unknown"},
                              {"profile", "unknown"}, {"codec_type", "unknown"}, {"codec_tag_string", kNa},
                              {"codec_tag", kNa}};
// Video keys come between kStreamHead and kStreamTail; several of them (film_grain, has_b_frames,
// ...) are never set by stream_json and always show their placeholder.
const Always kVideoKeys[] = {
    {"width", kNa}, {"height", kNa}, {"coded_width", kNa}, {"coded_height", kNa}, {"closed_captions", kNa},
    {"film_grain", kNa}, {"has_b_frames", kNa}, {"sample_aspect_ratio", kNa}, {"display_aspect_ratio", kNa},
    {"pix_fmt", "unknown"}, {"level", kNa}, {"color_range", "unknown"}, {"color_space", "unknown"},
    {"color_transfer", "unknown"}, {"color_primaries", "unknown"}, {"chroma_location", "unspecified"},
    {"field_order", "unknown"}, {"refs", kNa}};
const Always kAudioKeys[] = {{"sample_fmt", "unknown"}, {"sample_rate", kNa}, {"channels", kNa},
                             {"channel_layout", "unknown"}, {"bits_per_sample", kNa}};
const Always kSubtitleKeys[] = {{"width", kNa}, {"height", kNa}};
const Always kStreamTail[] = {{"id", kNa},           {"r_frame_rate", kNa},   {"avg_frame_rate", kNa},
                              {"time_base", kNa},    {"start_pts", kNa},      {"start_time", kNa},
                              {"duration_ts", kNa},  {"duration", kNa},       {"bit_rate", kNa},
                              {"max_bit_rate", kNa}, {"bits_per_raw_sample", kNa}, {"nb_frames", kNa},
                              {"nb_read_frames", kNa}, {"nb_read_packets", kNa}};
const Always kChapterKeys[] = {{"id", kNa},         {"time_base", kNa}, {"start", kNa},
                               {"start_time", kNa}, {"end", kNa},       {"end_time", kNa}};
const Always kFormatKeys[] = {{"filename", kNa},   {"nb_streams", kNa}, {"nb_programs", kNa},
                              {"format_name", kNa}, {"format_long_name", kNa}, {"start_time", kNa},
                              {"duration", kNa},   {"size", kNa},       {"bit_rate", kNa},
                              {"probe_score", kNa}};

// A table and its length, so the lists of different sizes can be kept in one vector.
struct KeyList {
    const Always* keys;
    size_t count;
};
// N is taken from the array type, so the count always matches the table.
template <size_t N>
KeyList keys_of(const Always (&list)[N]) {
    return {list, N};
}

}  // namespace

// The lists are chosen by section: a stream gets head, the list for its codec_type (none for data)
// and tail; "chapter" its own list; any other section name the format list.
Json ffprobe_with_absent(const Json& object, const std::string& section) {
    std::vector<KeyList> lists;
    if (section == "stream") {
        std::string type = object.value("codec_type", "");
        lists.push_back(keys_of(kStreamHead));
        if (type == "video") lists.push_back(keys_of(kVideoKeys));
        if (type == "audio") lists.push_back(keys_of(kAudioKeys));
        if (type == "subtitle") lists.push_back(keys_of(kSubtitleKeys));
        lists.push_back(keys_of(kStreamTail));
    } else if (section == "chapter") {
        lists.push_back(keys_of(kChapterKeys));
    } else {
        lists.push_back(keys_of(kFormatKeys));
    }
    // ffprobe's keys in its order, each followed by the object's own keys
    // that come after it and are not in the list (is_avc, disposition, ...).
    std::set<std::string> listed;
    for (const KeyList& l : lists)
        for (size_t i = 0; i < l.count; ++i) listed.insert(l.keys[i].key);
    Json out = Json::object();
    Json trailing = Json::object();  // own keys after the last listed one: at the end
    // Walks the object's keys from just after key (from the start when key is empty) and collects
    // the unlisted ones until the next listed key. When a listed key ends the run, the collected
    // keys go into out now; when the object ends first, they go to trailing and come after all
    // listed keys.
    auto add_own_after = [&](const std::string& key) {
        bool after = key.empty();
        Json own = Json::object();
        bool closed = false;
        for (auto it = object.begin(); it != object.end() && !closed; ++it) {
            if (!after) {
                after = it.key() == key;
                continue;
            }
            closed = listed.count(it.key()) > 0;
            if (!closed) own[it.key()] = *it;
        }
        for (auto it = own.begin(); it != own.end(); ++it) (closed ? out : trailing)[it.key()] = *it;
    };
    // Keys of the object that lead before any listed one.
    add_own_after("");
    for (const KeyList& l : lists) {
        for (size_t i = 0; i < l.count; ++i) {
            const char* key = l.keys[i].key;
            // The object's own value when it has the key, the placeholder otherwise; its own keys
            // that follow are added only after a key it has.
            out[key] = object.contains(key) ? object[key] : Json(l.keys[i].absent);
            if (object.contains(key)) add_own_after(key);
        }
    }
    // Own keys that no listed key followed close the object.
    for (auto it = trailing.begin(); it != trailing.end(); ++it) out[it.key()] = *it;
    return out;
}

// Blocks are written in a fixed order: each stream, each chapter, the format, then any error; a
// document without a section writes nothing for it.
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
