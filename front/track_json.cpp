#include "front/track_json.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "front/report.h"
#include "front/track_report.h"
#include "model/tracks.h"

// A printable fourcc is shown as its characters. Any other id is shown in hex, padded to 4 digits
// for audio and to 8 otherwise. For example, audio id 0x55 gives "0x0055", and video id 1 gives
// "0x00000001". The 16-byte buffer holds any 32-bit id in either shape.
std::string codec_id_text(uint32_t id, bool audio) {
    char text[16];
    if (is_printable_fourcc(id))
        fourcc_text(id, text);
    else
        snprintf(text, sizeof text, audio ? "0x%04lX" : "0x%08lX", (unsigned long)id);
    return text;
}

// Trims spaces and tabs from the start of each line, and spaces, tabs and CR from its end. It
// drops blank lines before the first text and after the last, but keeps the blank lines between
// them. For example, "  a \n\n\n b\n" gives "a\n\n\nb": at "b", blank_lines is 2, so 3 line feeds
// join the two lines.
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
        // Steps past the line feed; a last line with no line feed leaves line on the terminator,
        // which ends the loop.
        line = *end ? end + 1 : end;
    }
    return text;
}

void write_codec(JsonWriter* w, const FormatInfo& codec, bool has_id, uint32_t id, bool audio) {
    w->begin_object();
    if (has_id) {
        w->key("id");
        w->text(codec_id_text(id, audio));
    }
    write_codec_texts(w, codec);
    w->end_object();
}

// Empty texts get no key at all, unlike the null fallbacks below. The author field is written
// under "maker". The notes are written only if something remains after notes_text has tidied them.
void write_codec_texts(JsonWriter* w, const FormatInfo& codec) {
    const struct {
        const char* key;
        const char* text;
    } texts[] = {{"name", codec.name}, {"short_name", codec.short_name}, {"maker", codec.author},
                 {"web_site", codec.web_site}};
    for (const auto& t : texts) {
        if (!t.text[0]) continue;
        w->key(t.key);
        w->text(t.text);
    }
    std::string notes = notes_text(codec.notes);
    if (!notes.empty()) {
        w->key("notes");
        w->text(notes);
    }
}

namespace {

void text_or_null(JsonWriter* w, const char* key, const char* text) {
    w->key(key);
    if (text[0])
        w->text(text);
    else
        w->null();
}

// Zero, negative, NaN and infinite values all become null; JSON has no form for NaN or infinity.
void positive_or_null(JsonWriter* w, const char* key, double value) {
    w->key(key);
    if (value > 0 && std::isfinite(value))
        w->number(value);
    else
        w->null();
}

void count_or_null(JsonWriter* w, const char* key, int64_t value) {
    w->key(key);
    if (value > 0)
        w->integer(value);
    else
        w->null();
}

// The flag has three states: a negative value means unknown and gives null, 0 gives false and any
// other value gives true.
void flag_or_null(JsonWriter* w, const char* key, int8_t flag) {
    w->key(key);
    if (flag < 0)
        w->null();
    else
        w->boolean(flag != 0);
}

void name_or_null(JsonWriter* w, const char* key, const char* name) {
    w->key(key);
    w->text_or_null(name);
}

// The codec takes one of three shapes. A numeric id (codec_section) is formatted by codec_id_text.
// With no numeric id, an empty codec_text gives null. Otherwise codec_text is used as the id, and
// the described texts follow it.
void write_track_codec(JsonWriter* w, const TrackInfo& t) {
    FormatInfo codec;
    describe_track_codec(t, &codec);
    if (t.codec_section) {
        write_codec(w, codec, true, t.codec_id, t.kind == kTrackAudio);
    } else if (!t.codec_text[0]) {
        w->null();
    } else {
        w->begin_object();
        w->key("id");
        w->text(t.codec_text);
        write_codec_texts(w, codec);
        w->end_object();
    }
}

// Mastering values in the steps the metadata defines them in (chromaticity
// 0.00002, luminance 0.0001): a container that stores them as 32-bit floats
// then gives the same numbers as one that stores the integers.
double in_steps(double value, double steps) { return std::round(value * steps) / steps; }

void write_mastering(JsonWriter* w, const MasteringDisplay& m) {
    const struct {
        const char* key;
        double value, steps;
    } values[] = {{"red_x", m.red_x, 50000},     {"red_y", m.red_y, 50000},
                  {"green_x", m.green_x, 50000}, {"green_y", m.green_y, 50000},
                  {"blue_x", m.blue_x, 50000},   {"blue_y", m.blue_y, 50000},
                  {"white_x", m.white_x, 50000}, {"white_y", m.white_y, 50000},
                  {"min_luminance", m.min_luminance, 10000}, {"max_luminance", m.max_luminance, 10000}};
    w->begin_object();
    for (const auto& v : values) {
        w->key(v.key);
        w->number(in_steps(v.value, v.steps));
    }
    w->end_object();
}

void write_video_keys(JsonWriter* w, const TrackInfo& t) {
    // Width and height are both null unless both are positive, so a half-known size is never
    // written.
    bool has_size = t.width > 0 && t.height > 0;
    w->key("width");
    has_size ? w->integer(t.width) : w->null();
    w->key("height");
    has_size ? w->integer(t.height) : w->null();
    positive_or_null(w, "frame_rate", t.frame_rate);
    w->key("display_aspect_ratio");
    // Written as text such as "16:9", and only when both terms are positive.
    if (t.dar_num > 0 && t.dar_den > 0)
        w->text(std::to_string(t.dar_num) + ":" + std::to_string(t.dar_den));
    else
        w->null();
    count_or_null(w, "bit_depth", t.bit_depth);
    name_or_null(w, "scan", t.scan == kScanProgressive  ? "progressive"
                            : t.scan == kScanInterlaced ? "interlaced"
                                                        : nullptr);
    const char* primaries = colour_primaries_name(t.colour_primaries);
    const char* transfer = colour_transfer_name(t.colour_transfer);
    const char* matrix = colour_matrix_name(t.colour_matrix);
    const char* range = colour_range_name(t.colour_range);
    w->key("color");
    // "color" is an object when at least one of its four names is known, with the unknown ones as
    // null. When none is known, "color" itself is null.
    if (primaries || transfer || matrix || range) {
        w->begin_object();
        name_or_null(w, "primaries", primaries);
        name_or_null(w, "transfer", transfer);
        name_or_null(w, "matrix", matrix);
        name_or_null(w, "range", range);
        w->end_object();
    } else {
        w->null();
    }
    w->key("hdr");
    // The array is always present, possibly empty, and lists the flags in a fixed order.
    w->begin_array();
    uint8_t flags = track_hdr_flags(t);
    if (flags & kHdr10) w->text("HDR10");
    if (flags & kHdr10Plus) w->text("HDR10+");
    if (flags & kHlg) w->text("HLG");
    if (flags & kDolbyVision) w->text("Dolby Vision");
    w->end_array();
    w->key("mastering_display");
    if (t.has_mastering)
        write_mastering(w, t.mastering);
    else
        w->null();
    w->key("content_light");
    if (t.has_content_light) {
        w->begin_object();
        w->key("max_cll");
        w->integer(t.max_cll);
        w->key("max_fall");
        w->integer(t.max_fall);
        w->end_object();
    } else {
        w->null();
    }
    w->key("dolby_vision");
    if (t.has_dolby_vision) {
        const DolbyVisionConfig& dv = t.dolby_vision;
        w->begin_object();
        w->key("profile");
        w->integer(dv.profile);
        w->key("level");
        w->integer(dv.level);
        w->key("rpu");
        w->boolean(dv.rpu != 0);
        w->key("el");
        w->boolean(dv.el != 0);
        w->key("bl");
        w->boolean(dv.bl != 0);
        w->key("compatibility_id");
        w->integer(dv.compatibility_id);
        w->end_object();
    } else {
        w->null();
    }
}

void write_audio_keys(JsonWriter* w, const TrackInfo& t) {
    count_or_null(w, "sample_rate", t.sample_rate);
    count_or_null(w, "channels", t.channels);
    name_or_null(w, "channel_layout", channel_layout_name(t.channel_mask));
    count_or_null(w, "bits_per_sample", t.bits_per_sample);
}

}  // namespace

void write_tracks(JsonWriter* w, const IdentResult& r) {
    w->begin_array();
    for (int32_t i = 0; i < r.track_count; ++i) {
        const TrackInfo& t = r.tracks[i];
        w->begin_object();
        // "index" is the track's position in the result; "id" is the container's own track id when
        // it has one.
        w->key("index");
        w->integer(i);
        w->key("id");
        t.has_id ? w->integer(t.id) : w->null();
        w->key("kind");
        w->text(track_kind_name(t.kind));
        w->key("codec");
        write_track_codec(w, t);
        text_or_null(w, "language", t.language);
        text_or_null(w, "title", t.title);
        flag_or_null(w, "default", t.default_flag);
        flag_or_null(w, "forced", t.forced_flag);
        positive_or_null(w, "duration", t.duration);
        positive_or_null(w, "bit_rate_kbps", t.bit_rate_kbps);
        if (t.kind == kTrackVideo) write_video_keys(w, t);
        if (t.kind == kTrackAudio) write_audio_keys(w, t);
        w->end_object();
    }
    w->end_array();
}

void write_chapters(JsonWriter* w, const IdentResult& r) {
    w->begin_array();
    for (int32_t i = 0; i < r.chapter_count; ++i) {
        const ChapterInfo& c = r.chapters[i];
        w->begin_object();
        w->key("start");
        // A start that is negative or not finite is written as 0, so start is never null. An end
        // that is negative or not finite is written as null.
        w->number(std::isfinite(c.start) && c.start >= 0 ? c.start : 0.0);
        w->key("end");
        c.end >= 0 && std::isfinite(c.end) ? w->number(c.end) : w->null();
        text_or_null(w, "title", c.title);
        w->end_object();
    }
    w->end_array();
}

// The text goes through the same writer as the streamed output and is then parsed, so the Json
// value has the same keys and nulls.
Json tracks_json(const IdentResult& r) {
    std::string text;
    JsonWriter w(&text);
    write_tracks(&w, r);
    return Json::parse(text);
}

Json chapters_json(const IdentResult& r) {
    std::string text;
    JsonWriter w(&text);
    write_chapters(&w, r);
    return Json::parse(text);
}
