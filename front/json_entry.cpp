#include "front/json_entry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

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
    return "";
}

bool present(double value) { return value != 0 && std::isfinite(value); }

bool has_codec_block(const FormatInfo& codec, uint8_t has_id) { return codec.name[0] || has_id; }

std::string audio_kbps_text(int32_t audio_byte_rate) {
    char text[32];
    snprintf(text, sizeof text, "%0.1f", double(int64_t(audio_byte_rate) * 8) * 0.001);
    return text;
}

static void add_text(Json* object, const char* key, const char* text) {
    if (text[0]) (*object)[key] = text;
}

static Json format_json(const FormatInfo& format) {
    Json j = Json::object();
    add_text(&j, "name", format.name);
    add_text(&j, "short_name", format.short_name);
    add_text(&j, "maker", format.author);
    add_text(&j, "web_site", format.web_site);
    add_text(&j, "notes", format.notes);
    return j;
}

std::string json_entry(const std::string& path, const EntryFacts& facts, const IdentResult& r) {
    Json j = Json::object();
    j["path"] = path;
    if (facts.size >= 0) j["size"] = facts.size;
    if (facts.error != EntryError::kNone) {
        j["error"] = error_text(facts.error, path);
    } else if (facts.outcome != kRecognised) {
        j["format"] = nullptr;
    } else {
        j["format"] = format_json(r.format);
        if (present(r.duration)) {
            j["duration"] = r.duration;
            if (r.data_rate != 0) j["data_rate_kbps"] = (int64_t(r.data_rate) * 8 + 500) / 1000;
        }
        bool video_codec = has_codec_block(r.video_codec, r.has_video_codec_id);
        if (r.has_video || video_codec) {
            Json video = Json::object();
            if (r.has_video && r.width != 0 && r.height != 0) {
                video["width"] = r.width;
                video["height"] = r.height;
            }
            if (r.has_video && present(r.frame_rate)) video["frame_rate"] = r.frame_rate;
            if (video_codec)
                video["codec"] = codec_json(r.video_codec, r.has_video_codec_id, r.video_codec_id, false);
            j["video"] = video;
        }
        bool audio_codec = has_codec_block(r.audio_codec, r.has_audio_codec_id);
        if (r.has_audio || audio_codec) {
            Json audio = Json::object();
            if (r.has_audio && r.sample_rate != 0) audio["sample_rate"] = r.sample_rate;
            if (r.has_audio && r.audio_byte_rate != 0)
                audio["bit_rate_kbps"] = strtod(audio_kbps_text(r.audio_byte_rate).c_str(), nullptr);
            if (r.has_audio && r.channels != 0) audio["channels"] = r.channels;
            if (audio_codec)
                audio["codec"] = codec_json(r.audio_codec, r.has_audio_codec_id, r.audio_codec_id, true);
            j["audio"] = audio;
        }
        Json metadata = Json::object();
        for (int32_t i = 0; i < r.meta_count; ++i) {
            if (r.meta_items[i].value[0]) metadata[r.meta_items[i].label] = r.meta_items[i].value;
        }
        if (!metadata.empty()) j["metadata"] = metadata;
    }
    if (facts.error == EntryError::kNone) {
        j["tracks"] = tracks_json(r);
        j["chapters"] = chapters_json(r);
    }
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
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
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
