#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a WAVE file: "RIFF", or the 64-bit "RF64" and "BW64" forms
// whose sizes stand in a "ds64" chunk, with the form type "WAVE". Walks its
// chunks for the format ("fmt "), the sample count ("fact"), the size of the
// audio ("data", passed by seeking) and the LIST/INFO texts. Once the
// signature matched the answer is true, however far the walk gets.
bool identify_wave(FILE* file, IdentResult* record);
