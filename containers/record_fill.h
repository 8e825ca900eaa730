// Filling the record from what the newer container formats give: codec
// identifiers mapped to database keys, the data rate, and numbers that the
// files hold in wider or floating-point fields than the record's.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"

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

// Sets the duration when it is a positive finite number of seconds, and the
// data rate: the file's length over the duration, truncated, when it fits.
void set_duration(FILE* file, IdentResult* record, double seconds);

// A count or rate the record holds as a signed 32-bit number: values beyond
// its range, and real numbers that are not finite or not positive, give 0.
// Real numbers are rounded to the nearest whole number.
int32_t fit_int32(uint64_t value);
int32_t round_to_int32(double value);
