#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a Musepack file of stream version 7 ("MP+" and the version
// byte) or 8 ("MPCK" and its packets) at the start. Reads the SV7 header or
// the SV8 stream header packet ("SH"): sample rate, channels and the sample
// count. Once the signature matched the answer is true.
bool identify_musepack(FILE* file, IdentResult* record);
