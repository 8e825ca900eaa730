#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a Monkey's Audio file: "MAC " (or "MACF") and a file version
// from 3.80 to 3.99 at the start. Reads the descriptor and header of 3.98
// and later, or the older header: channels, sample rate and the frame
// counts that give the play time. Once the signature matched the answer is
// true.
bool identify_ape(FILE* file, IdentResult* record);
