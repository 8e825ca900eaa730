#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a FLAC file: "fLaC" at the start, or behind ID3v2 tags. Reads
// its metadata blocks: STREAMINFO (sample rate, channels, total samples) and
// VORBIS_COMMENT (the texts); other blocks, pictures included, are passed by
// seeking. The stream is the file's one track, its channel layout from a
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment or else FLAC's channel order.
// Once the signature matched the answer is true.
bool identify_flac(FILE* file, IdentResult* record);
