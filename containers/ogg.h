#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises an Ogg file by the first page of a stream at its start and
// reads the identification headers of its streams (Vorbis, Opus, FLAC,
// Speex, Theora and the codecs named by signature alone), the comment
// header of the first stream that has one, and the play time from the last
// granule positions. Reads at most 64 KiB at the start and 64 KiB at the
// end.
bool identify_ogg(FILE* file, IdentResult* record);
