#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a True Audio file: "TTA1" and an audio format of 1 or 2 at
// the start. Reads its header: channels, sample rate and the sample count.
// Once the signature matched the answer is true.
bool identify_tta(FILE* file, IdentResult* record);
