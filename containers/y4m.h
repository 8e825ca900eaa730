#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a YUV4MPEG2 (Y4M) stream of raw pictures by its header line
// "YUV4MPEG2 " and reads its fields: picture size (W, H), frame rate (F) and
// colour space (C, which names the codec). The play time follows from the
// file's length, the picture size and the first frame header's length.
// Reads at most the first 4 KiB.
bool identify_y4m(FILE* file, IdentResult* record);
