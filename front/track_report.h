// The Tracks section that -T appends to the report: one line per track the
// headers name, then the chapters.
#pragma once

#include <cstdio>

#include "model/ident_record.h"

void write_track_section(FILE* out, const IdentResult& record);

// The kind of a track as the outputs name it: "video", "audio", "subtitle"
// or "data".
const char* track_kind_name(int kind);

// A time as chapters are shown: "0:01:05.250".
void write_clock_time(FILE* out, double seconds);
