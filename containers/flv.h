#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a Flash Video file by its "FLV" header and reads the
// onMetaData script tag (duration, picture size, frame rate, sample rate,
// channels, codec ids, audio data rate) and the first audio and video tags
// for what the metadata lacks; without a duration there, the last tag's
// time stamp gives it. Reads at most 64 KiB at the start and 64 KiB at the
// end.
bool identify_flv(FILE* file, IdentResult* record);
