#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises an IVF file (VP8, VP9 and AV1 frames, as the VPx and AV1
// tools write them) by its "DKIF" header: the codec FourCC, picture size,
// time base and frame count. The time stamps of the first frames give the
// step between frames in that base, and with it the frame rate and play
// time. Reads at most the first 64 KiB.
bool identify_ivf(FILE* file, IdentResult* record);
