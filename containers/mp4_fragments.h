// Fragmented MP4 files (an "mvex" in the movie atom, the media in
// "moof"/"mdat" pairs after it) leave the movie header's duration at 0 and
// the time-to-sample tables empty. This pass fills what the QuickTime walk
// left empty from the fragment atoms: the play time from the movie extends
// header ("mehd"), a video track's frame rate from its default or first
// fragment sample duration, a sound track's sample rate from its media time
// scale. It never changes a field the walk wrote, and it does nothing to a
// file without "mvex". length is the file's length, which the walk has
// already asked for.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"

void add_fragment_details(FILE* file, IdentResult* record, int64_t length);
