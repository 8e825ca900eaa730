#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a Sun/NeXT audio file: ".snd" and a data offset that leaves
// room for the 24-byte header. Reads the encoding, sample rate and
// channels; the data size (or, when left open, the rest of the file) gives
// the play time for encodings of a fixed sample size. Once the signature
// matched the answer is true.
bool identify_au(FILE* file, IdentResult* record);
