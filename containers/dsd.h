#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises the two DSD (1-bit audio) files: a DSD Stream File ("DSD "
// chunk of size 28, then "fmt ") and a DSD Interchange File ("FRM8" with
// the form type "DSD "). Reads the 1-bit sample rate as stored, the
// channels and the play time: the DSF sample count, or the size of the
// DSDIFF sound data ("DSD ") or its DST frame count. Once the signature
// matched the answer is true.
bool identify_dsd(FILE* file, IdentResult* record);
