#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a raw DV file (a run of DIF sequences) by the header DIF block
// that starts it, followed by the subcode and video auxiliary blocks of the
// first sequence. The header block and the video auxiliary source pack give
// the system (525/60 or 625/50) and the kind (DV25, DVCPRO, DVCPRO50,
// DVCPRO HD), hence the picture size, frame rate and frame size; the source
// control pack the aspect ratio; the audio auxiliary source pack the sample
// rate, quantisation and audio mode. The play time is the count of whole
// frames the file's size holds. Reads only the first frame's first two DIF
// sequences.
bool identify_dv(FILE* file, IdentResult* record);
