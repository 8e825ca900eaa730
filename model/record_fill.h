// Filling the record from what the identifiers read: codec identifiers
// mapped to database keys, the play time and the data rate, and numbers that
// the files hold in wider or floating-point fields than the record's 32-bit
// ones (a value that does not fit gives 0, "not known").
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"

// A file format's names as the report gives them.
struct FormatNames {
    const char* name;
    const char* short_name;
    const char* author;
    const char* web_site;
};

// Writes the names into the record's format description, each cut to its
// field.
void set_format(IdentResult* record, const FormatNames& names);

// Where a container's codec identifier is described in the codec database:
// a section and a code, the code being a FourCC (first character in the
// lowest byte) or a WAVE format tag. Each container keeps its own mapping
// from its identifiers to these keys as one table of data.
struct CodecKey {
    const char* section;  // "msvid", "msaud", "qtvid" or "qtaud"; null when none fits
    uint32_t code;
};

// A FourCC written as four characters, as in fourcc("avc1").
constexpr uint32_t fourcc(const char (&text)[5]) {
    return make_fourcc(text[0], text[1], text[2], text[3]);
}

// Sets the record's video (or audio) codec identifier from key and looks up
// its description. A key without a section sets nothing.
void set_video_codec(IdentResult* record, CodecKey key);
void set_audio_codec(IdentResult* record, CodecKey key);

// The average data rate of the whole file: length bytes over the record's
// duration, truncated. Sets nothing without a positive duration and length;
// a rate that does not fit gives 0.
void set_data_rate(IdentResult* record, int64_t length);

// Sets the duration when it is a positive finite number of seconds, and with
// it the data rate from the file's length (set_data_rate).
void set_duration(FILE* file, IdentResult* record, double seconds);

// A count the record holds as a signed 32-bit number; 0 beyond its range.
int32_t fit_int32(uint64_t value);

// A real number (a rate, a size) the record holds as a signed 32-bit number;
// 0 when it is not finite, not positive, or beyond the range. The two differ
// only in how the fraction goes, and each caller keeps the one its format
// has always used: byte rates computed from sizes and times are truncated
// toward zero; rates and sizes a file states as real numbers are rounded to
// the nearest whole number.
int32_t truncate_to_int32(double value);
int32_t round_to_int32(double value);
