#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a WavPack file: a block header ("wvpk", a block size and a
// stream version WavPack 4 or 5 writes) at the start. Reads the first block
// that carries audio: the sample rate (from the header's rate index, or its
// metadata), the channels and the total sample count; a file that leaves
// the count open takes it from the last block within the end of the file.
// Once the signature matched the answer is true.
bool identify_wavpack(FILE* file, IdentResult* record);
