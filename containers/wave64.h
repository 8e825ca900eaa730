#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a Sony Wave64 file: the "riff" GUID with the "wave" GUID as its
// form type. Walks its GUID-named chunks for the format (read as a WAVE
// format body), the sample count ("fact") and the size of the audio
// ("data", passed by seeking). Once the signature matched the answer is
// true, however far the walk gets.
bool identify_wave64(FILE* file, IdentResult* record);
