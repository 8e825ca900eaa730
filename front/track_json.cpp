#include "front/track_json.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "front/report.h"
#include "front/track_report.h"
#include "model/tracks.h"

std::string codec_id_text(uint32_t id, bool audio) {
    char text[16];
    if (is_printable_fourcc(id))
        fourcc_text(id, text);
    else
        snprintf(text, sizeof text, audio ? "0x%04lX" : "0x%08lX", (unsigned long)id);
    return text;
}

static void add_text(Json* object, const char* key, const char* text) {
    if (text[0]) (*object)[key] = text;
}

std::string notes_text(const char* notes) {
    std::string text;
    size_t blank_lines = 0;  // blank lines met since the last line of text
    const char* line = notes;
    while (*line) {
        const char* end = strchr(line, '\n');
        if (!end) end = line + strlen(line);
        const char* from = line;
        const char* to = end;
        while (from < to && (*from == ' ' || *from == '\t')) ++from;
        while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\r')) --to;
        if (from == to) {
            ++blank_lines;
        } else {
            if (!text.empty()) text.append(blank_lines + 1, '\n');
            text.append(from, to);
            blank_lines = 0;
        }
        line = *end ? end + 1 : end;
    }
    return text;
}

Json codec_json(const FormatInfo& codec, bool has_id, uint32_t id, bool audio) {
    Json j = Json::object();
    if (has_id) j["id"] = codec_id_text(id, audio);
    add_text(&j, "name", codec.name);
    add_text(&j, "short_name", codec.short_name);
    add_text(&j, "maker", codec.author);
    add_text(&j, "web_site", codec.web_site);
    std::string notes = notes_text(codec.notes);
    if (!notes.empty()) j["notes"] = notes;
    return j;
}

namespace {

Json text_or_null(const char* text) { return text[0] ? Json(text) : Json(nullptr); }

Json positive_or_null(double value) { return value > 0 && std::isfinite(value) ? Json(value) : Json(nullptr); }

Json count_or_null(int64_t value) { return value > 0 ? Json(value) : Json(nullptr); }

Json flag_or_null(int8_t flag) { return flag < 0 ? Json(nullptr) : Json(flag != 0); }

Json name_or_null(const char* name) { return name ? Json(name) : Json(nullptr); }

Json track_codec_json(const TrackInfo& t) {
    FormatInfo codec;
    describe_track_codec(t, &codec);
    if (t.codec_section) return codec_json(codec, true, t.codec_id, t.kind == kTrackAudio);
    if (!t.codec_text[0]) return nullptr;
    Json j = codec_json(codec, false, 0, false);
    Json out = Json::object();
    out["id"] = t.codec_text;
    out.update(j);
    return out;
}

// Mastering values in the steps the metadata defines them in (chromaticity
// 0.00002, luminance 0.0001): a container that stores them as 32-bit floats
// then gives the same numbers as one that stores the integers.
double in_steps(double value, double steps) { return std::round(value * steps) / steps; }

void add_video_keys(Json* j, const TrackInfo& t) {
    bool has_size = t.width > 0 && t.height > 0;
    (*j)["width"] = has_size ? Json(t.width) : Json(nullptr);
    (*j)["height"] = has_size ? Json(t.height) : Json(nullptr);
    (*j)["frame_rate"] = positive_or_null(t.frame_rate);
    if (t.dar_num > 0 && t.dar_den > 0)
        (*j)["display_aspect_ratio"] = std::to_string(t.dar_num) + ":" + std::to_string(t.dar_den);
    else
        (*j)["display_aspect_ratio"] = nullptr;
    (*j)["bit_depth"] = count_or_null(t.bit_depth);
    (*j)["scan"] = t.scan == kScanProgressive ? Json("progressive")
                   : t.scan == kScanInterlaced ? Json("interlaced")
                                               : Json(nullptr);
    const char* primaries = colour_primaries_name(t.colour_primaries);
    const char* transfer = colour_transfer_name(t.colour_transfer);
    const char* matrix = colour_matrix_name(t.colour_matrix);
    const char* range = colour_range_name(t.colour_range);
    if (primaries || transfer || matrix || range) {
        Json colour = Json::object();
        colour["primaries"] = name_or_null(primaries);
        colour["transfer"] = name_or_null(transfer);
        colour["matrix"] = name_or_null(matrix);
        colour["range"] = name_or_null(range);
        (*j)["color"] = colour;
    } else {
        (*j)["color"] = nullptr;
    }
    Json hdr = Json::array();
    uint8_t flags = track_hdr_flags(t);
    if (flags & kHdr10) hdr.push_back("HDR10");
    if (flags & kHdr10Plus) hdr.push_back("HDR10+");
    if (flags & kHlg) hdr.push_back("HLG");
    if (flags & kDolbyVision) hdr.push_back("Dolby Vision");
    (*j)["hdr"] = hdr;
    if (t.has_mastering) {
        const MasteringDisplay& m = t.mastering;
        Json md = Json::object();
        md["red_x"] = in_steps(m.red_x, 50000);
        md["red_y"] = in_steps(m.red_y, 50000);
        md["green_x"] = in_steps(m.green_x, 50000);
        md["green_y"] = in_steps(m.green_y, 50000);
        md["blue_x"] = in_steps(m.blue_x, 50000);
        md["blue_y"] = in_steps(m.blue_y, 50000);
        md["white_x"] = in_steps(m.white_x, 50000);
        md["white_y"] = in_steps(m.white_y, 50000);
        md["min_luminance"] = in_steps(m.min_luminance, 10000);
        md["max_luminance"] = in_steps(m.max_luminance, 10000);
        (*j)["mastering_display"] = md;
    } else {
        (*j)["mastering_display"] = nullptr;
    }
    if (t.has_content_light)
        (*j)["content_light"] = Json{{"max_cll", t.max_cll}, {"max_fall", t.max_fall}};
    else
        (*j)["content_light"] = nullptr;
    if (t.has_dolby_vision) {
        const DolbyVisionConfig& dv = t.dolby_vision;
        Json d = Json::object();
        d["profile"] = dv.profile;
        d["level"] = dv.level;
        d["rpu"] = dv.rpu != 0;
        d["el"] = dv.el != 0;
        d["bl"] = dv.bl != 0;
        d["compatibility_id"] = dv.compatibility_id;
        (*j)["dolby_vision"] = d;
    } else {
        (*j)["dolby_vision"] = nullptr;
    }
}

void add_audio_keys(Json* j, const TrackInfo& t) {
    (*j)["sample_rate"] = count_or_null(t.sample_rate);
    (*j)["channels"] = count_or_null(t.channels);
    (*j)["channel_layout"] = name_or_null(channel_layout_name(t.channel_mask));
    (*j)["bits_per_sample"] = count_or_null(t.bits_per_sample);
}

}  // namespace

Json tracks_json(const IdentResult& r) {
    Json list = Json::array();
    for (int32_t i = 0; i < r.track_count; ++i) {
        const TrackInfo& t = r.tracks[i];
        Json j = Json::object();
        j["index"] = i;
        j["id"] = t.has_id ? Json(t.id) : Json(nullptr);
        j["kind"] = track_kind_name(t.kind);
        j["codec"] = track_codec_json(t);
        j["language"] = text_or_null(t.language);
        j["title"] = text_or_null(t.title);
        j["default"] = flag_or_null(t.default_flag);
        j["forced"] = flag_or_null(t.forced_flag);
        j["duration"] = positive_or_null(t.duration);
        j["bit_rate_kbps"] = positive_or_null(t.bit_rate_kbps);
        if (t.kind == kTrackVideo) add_video_keys(&j, t);
        if (t.kind == kTrackAudio) add_audio_keys(&j, t);
        list.push_back(std::move(j));
    }
    return list;
}

Json chapters_json(const IdentResult& r) {
    Json list = Json::array();
    for (int32_t i = 0; i < r.chapter_count; ++i) {
        const ChapterInfo& c = r.chapters[i];
        Json j = Json::object();
        j["start"] = std::isfinite(c.start) && c.start >= 0 ? c.start : 0.0;
        j["end"] = c.end >= 0 && std::isfinite(c.end) ? Json(c.end) : Json(nullptr);
        j["title"] = text_or_null(c.title);
        list.push_back(std::move(j));
    }
    return list;
}
