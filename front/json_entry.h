// The JSON entries of one examined file, shared by reelkit-scan and libreelkit
// so that one writer makes each form: the scanner's object (path, size,
// format, duration, the video and audio blocks, metadata, tracks and
// chapters; or the error) and the object of ffprobe's form.
#pragma once

#include <cstdint>
#include <string>

#include "front/driver.h"
#include "model/ident_record.h"

// Why a file was not examined, or was examined and could not be read.
enum class EntryError { kNone, kCantOpen, kNotRegular, kCantRead, kLinkLoop };

// The message of an error as the entries write it ("Can't open file ...").
std::string error_text(EntryError error, const std::string& path);

// What examining a file came to, beside the record.
struct EntryFacts {
    EntryError error = EntryError::kNone;
    int64_t size = -1;  // -1: not known
    IdentifyOutcome outcome = kUnknownFormat;
};

// A value the record holds: neither zero nor NaN nor infinite.
bool present(double value);

// A codec has a block of its own when it has a name or an identifier.
bool has_codec_block(const FormatInfo& codec, uint8_t has_id);

// The audio bit rate exactly as the report prints it, one decimal.
std::string audio_kbps_text(int32_t audio_byte_rate);

// The JSON object of the file, on one line ending with a line feed. Texts
// that are not valid UTF-8 get U+FFFD.
std::string json_entry(const std::string& path, const EntryFacts& facts, const IdentResult& record);

// The object of ffprobe's form for the file, on one line ending with a line
// feed, as reelkit-scan --ffprobe writes it: ffprobe_json()'s object with
// the path as its filename; for a file ffprobe would not open as media, its
// error object with "path" added; for a file not examined, "path" and
// "error" as in json_entry().
std::string ffprobe_entry(const std::string& path, const EntryFacts& facts, const IdentResult& record);
