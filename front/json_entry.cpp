/*
 * Turns one examined file's facts and identification record into a one-line JSON entry, in one of
 * two forms. json_entry writes the scanner's form piece by piece with JsonWriter, and
 * ffprobe_entry builds ffprobe's form as a Json value and dumps it compactly. Both read the same
 * EntryFacts in the same order: an error comes first, then an outcome that is not kRecognised,
 * then the record. error_text gives both forms the same messages. present, has_codec_block and
 * audio_kbps_text decide which fields the scanner's entry carries and how its numbers are rounded.
 */
#include "front/json_entry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/ffprobe_json.h"
#include "front/track_json.h"

std::string error_text(EntryError error, const std::string& path) {
    std::string quoted = "\"" + path + "\"";
    switch (error) {
        case EntryError::kNone: break;
        case EntryError::kCantOpen: return "Can't open file " + quoted + ".";
        case EntryError::kNotRegular: return "Can't open file " + quoted + ": not a regular file.";
        case EntryError::kCantRead: return "Can't read file " + quoted + ".";
        case EntryError::kLinkLoop: return "Can't open file " + quoted + ": symbolic link loop.";
    }
    // Reached only for kNone, which gives the empty text.
    return "";
}

bool present(double value) { return value != 0 && std::isfinite(value); }

bool has_codec_block(const FormatInfo& codec, uint8_t has_id) { return codec.name[0] || has_id; }

// Example: 16062 bytes/s times 8 is 128496 bits, printed as "128.5". The widening to int64_t keeps
// the times-eight step from overflowing 32 bits.
std::string audio_kbps_text(int32_t audio_byte_rate) {
    char text[32];
    snprintf(text, sizeof text, "%0.1f", double(int64_t(audio_byte_rate) * 8) * 0.001);
    return text;
}

// Only non-empty texts become keys, so a format with no texts writes {}. The author field goes out
// as "maker".
static void write_format(JsonWriter* w, const FormatInfo& format) {
    const struct {
        const char* key;
        const char* text;
    } texts[] = {{"name", format.name},       {"short_name", format.short_name}, {"maker", format.author},
                 {"web_site", format.web_site}, {"notes", format.notes}};
    w->begin_object();
    for (const auto& t : texts) {
        if (!t.text[0]) continue;
        w->key(t.key);
        w->text(t.text);
    }
    w->end_object();
}

// The metadata object: each label once, where it first comes, with the
// value of its last item (as a later item with the same label replaces the
// earlier value); items without a value are left out.
static void write_metadata(JsonWriter* w, const IdentResult& r) {
    // The "metadata" key is opened only at the first item written, so a record whose items all
    // lack values has no metadata key.
    bool open = false;
    for (int32_t i = 0; i < r.meta_count; ++i) {
        const MetaItem& item = r.meta_items[i];
        if (!item.value[0]) continue;
        bool seen = false;
        for (int32_t k = 0; k < i && !seen; ++k)
            seen = r.meta_items[k].value[0] && strcmp(r.meta_items[k].label, item.label) == 0;
        if (seen) continue;
        const char* value = item.value;
        // Example: Title=A, Artist=B, Title=C gives {"Title":"C","Artist":"B"}.
        for (int32_t k = i + 1; k < r.meta_count; ++k) {
            if (r.meta_items[k].value[0] && strcmp(r.meta_items[k].label, item.label) == 0) value = r.meta_items[k].value;
        }
        if (!open) {
            w->key("metadata");
            w->begin_object();
            open = true;
        }
        w->key(item.label);
        w->text(value);
    }
    if (open) w->end_object();
}

std::string json_entry(const std::string& path, const EntryFacts& facts, const IdentResult& r) {
    std::string text;
    text.reserve(1024);
    JsonWriter w(&text);
    w.begin_object();
    w.key("path");
    w.text(path);
    // A size of -1 means unknown, and then the key is left out.
    if (facts.size >= 0) {
        w.key("size");
        w.integer(facts.size);
    }
    if (facts.error != EntryError::kNone) {
        w.key("error");
        w.text(error_text(facts.error, path));
    } else if (facts.outcome != kRecognised) {
        w.key("format");
        w.null();
    } else {
        w.key("format");
        write_format(&w, r.format);
        if (present(r.duration)) {
            w.key("duration");
            w.number(r.duration);
            if (r.data_rate != 0) {
                w.key("data_rate_kbps");
                // Bytes per second to kbps, rounded to nearest: 16062 times 8 is 128496, plus 500
                // is 128996, divided by 1000 gives 128. Like the text report, the data rate
                // appears only with a duration.
                w.integer((int64_t(r.data_rate) * 8 + 500) / 1000);
            }
        }
        bool video_codec = has_codec_block(r.video_codec, r.has_video_codec_id);
        if (r.has_video || video_codec) {
            w.key("video");
            w.begin_object();
            // Width and height are written only as a pair, and only when both are nonzero.
            if (r.has_video && r.width != 0 && r.height != 0) {
                w.key("width");
                w.integer(r.width);
                w.key("height");
                w.integer(r.height);
            }
            if (r.has_video && present(r.frame_rate)) {
                w.key("frame_rate");
                w.number(r.frame_rate);
            }
            if (video_codec) {
                w.key("codec");
                write_codec(&w, r.video_codec, r.has_video_codec_id, r.video_codec_id, false);
            }
            w.end_object();
        }
        bool audio_codec = has_codec_block(r.audio_codec, r.has_audio_codec_id);
        if (r.has_audio || audio_codec) {
            w.key("audio");
            w.begin_object();
            if (r.has_audio && r.sample_rate != 0) {
                w.key("sample_rate");
                w.integer(r.sample_rate);
            }
            if (r.has_audio && r.audio_byte_rate != 0) {
                w.key("bit_rate_kbps");
                // The value goes through the printed text, so the JSON number carries the same
                // single decimal as the text report.
                w.number(strtod(audio_kbps_text(r.audio_byte_rate).c_str(), nullptr));
            }
            if (r.has_audio && r.channels != 0) {
                w.key("channels");
                w.integer(r.channels);
            }
            if (audio_codec) {
                w.key("codec");
                write_codec(&w, r.audio_codec, r.has_audio_codec_id, r.audio_codec_id, true);
            }
            w.end_object();
        }
        write_metadata(&w, r);
    }
    // Tracks and chapters are written for every examined file, recognised or not, but never for an
    // error entry.
    if (facts.error == EntryError::kNone) {
        w.key("tracks");
        write_tracks(&w, r);
        w.key("chapters");
        write_chapters(&w, r);
    }
    w.end_object();
    text += '\n';
    return text;
}

std::string ffprobe_entry(const std::string& path, const EntryFacts& facts, const IdentResult& r) {
    Json j;
    if (facts.error != EntryError::kNone) {
        j = Json{{"path", path}, {"error", error_text(facts.error, path)}};
    } else if (facts.outcome != kRecognised || !ffprobe_is_media(r)) {
        j = ffprobe_error_json(kFfprobeInvalidData, "Invalid data found when processing input");
        j["path"] = path;
    } else {
        j = ffprobe_json(path, facts.size, r);
    }
    // An indent of -1 gives one line with no spaces. Invalid UTF-8 becomes U+FFFD.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
