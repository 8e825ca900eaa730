// The report writer: prints the identification record as plain text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"

// True when all four bytes of code are printable ASCII (0x20 to 0x7E).
bool is_printable_fourcc(uint32_t code);

// A duration as the report shows it: "12.345 sec" below a minute, else
// "2 min 5 sec" or "1 hr 0 min 0 sec".
void write_duration(FILE* out, double duration);

// A frame rate as the report shows it: "25 fps" or "29.970 fps".
void write_frame_rate(FILE* out, double frame_rate);

// Prints ident_result to out, from the metadata lines to the codec blocks.
void write_report(FILE* out);

// Prints record to out in the same way.
void write_report(FILE* out, const IdentResult& record);
