// Vorbis comments: the tag block of Ogg Vorbis, Opus, Speex, Theora and
// FLAC files.
#pragma once

#include <cstddef>

#include "model/ident_record.h"

// Reads a comment block held in memory (without any packet-type prefix: the
// vendor text's 32-bit little-endian length comes first, then the vendor
// text, the field count and each "NAME=value" field behind its length) and
// puts TITLE, ARTIST, COPYRIGHT, DESCRIPTION and COMMENT into the record's
// metadata lines. A length that runs past the block ends the reading
// quietly, keeping the fields read before it.
void read_vorbis_comments(const unsigned char* data, size_t size, IdentResult* record);
