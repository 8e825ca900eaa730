// The record written in the shape that callers of ffprobe parse: the JSON
// object of "-print_format json -show_streams -show_chapters -show_format"
// (streams, chapters, format), and the flat "default" form of it. Only what
// the headers gave is written; a key whose value is not known is left out.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "front/driver.h"
#include "model/ident_record.h"

using Json = nlohmann::ordered_json;

// {streams, chapters, format} of a recognised file. filename is written as
// given; size is the file's size in bytes (negative when not known).
Json ffprobe_json(const std::string& filename, int64_t size, const IdentResult& record);

// Whether ffprobe would open the record's file as media: a known demuxer or
// at least one track (a text file, recognised here, is not media to it).
bool ffprobe_is_media(const IdentResult& record);

// ffprobe's error object {"error": {"code", "string"}} for a file that could
// not be opened or read (code is a negative errno) or whose format is not
// known (code -1094995529, "Invalid data found when processing input").
Json ffprobe_error_json(int code, const std::string& text);

// The error of a file whose format is not recognised.
const int kFfprobeInvalidData = -1094995529;

// ffprobe's "default" output of a JSON object made by ffprobe_json: one
// [STREAM] ... [/STREAM], [CHAPTER] or [FORMAT] block per section, key=value
// lines, DISPOSITION: and TAG: before the keys of those objects, side data
// in [SIDE_DATA] blocks.
std::string ffprobe_default_text(const Json& doc);

// A stream, chapter or format object ("stream", "chapter", "format") with
// every key that ffprobe's default form always prints, in its order: the
// absent ones as it writes them there ("N/A", or "unknown" for names).
Json ffprobe_with_absent(const Json& object, const std::string& section);

// ffprobe's names: the decoder name of a track's codec (null when not in the
// table) and the demuxer name of the record's format (null when not known).
struct TrackInfo;
const char* ffprobe_codec_name(const TrackInfo& track);
const char* ffprobe_format_name(const IdentResult& record);
