#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises an Apple Core Audio Format file: "caff", version 1, and the
// audio description chunk ("desc") first. Reads the description (sample
// rate, format, packet sizes, channels), the packet table's frame counts
// ("pakt") and the size of the audio ("data", passed by seeking). Once the
// signature matched the answer is true.
bool identify_caf(FILE* file, IdentResult* record);
