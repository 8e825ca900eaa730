// The JSON forms of the record's tracks and chapters, and of a codec, as the
// scanner's JSON objects carry them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "front/json_writer.h"
#include "model/ident_record.h"

using Json = nlohmann::ordered_json;

// The codec identifier as the report shows it: the FourCC text when it is
// printable, else hexadecimal (eight digits for video, at least four for
// audio).
std::string codec_id_text(uint32_t id, bool audio);

// The codec database's notes as JSON gives them: each line without the
// blanks around it, the lines joined by a line feed, with no blank line
// before the first or after the last.
std::string notes_text(const char* notes);

// {id, name, short_name, maker, web_site, notes}, each left out when absent.
void write_codec(JsonWriter* writer, const FormatInfo& codec, bool has_id, uint32_t id, bool audio);

// The codec object's keys after "id": name, short_name, maker, web_site and
// notes, each left out when absent.
void write_codec_texts(JsonWriter* writer, const FormatInfo& codec);

// The "tracks" list: one object per track with every key, null where the
// file does not say.
void write_tracks(JsonWriter* writer, const IdentResult& record);

// The "chapters" list: {start, end, title}.
void write_chapters(JsonWriter* writer, const IdentResult& record);

// The same lists as values, read back from what the writers write.
Json tracks_json(const IdentResult& record);
Json chapters_json(const IdentResult& record);
