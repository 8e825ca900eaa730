#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"

// Recognises an Audio Interchange File: "FORM" with the form type "AIFF",
// or "AIFC" for the compressed variant. Walks its chunks for the common
// chunk ("COMM": channels, frames, bits, sample rate and, in AIFF-C, the
// compression type) and the NAME, AUTH, "(c) " and ANNO texts; passes over
// the sound data by seeking. The sound is the file's one track. Once the
// signature matched the answer is true.
bool identify_aiff(FILE* file, IdentResult* record);

// The sample rate in Hz of an 80-bit IEEE extended number (sign, 15-bit
// exponent, 64-bit mantissa with its integer bit), rounded to the nearest
// integer; 0 when it is negative, not a number, or out of the 32-bit range.
int32_t extended_to_rate(const unsigned char* p);
