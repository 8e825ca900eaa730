#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a Matroska or WebM file by its EBML header, whose DocType
// ("matroska" or "webm") names the format, and reads the Segment's Info
// (duration, title), Tracks (picture size, frame rate, sample rate,
// channels, codec of the track a player would pick) and Tags, following the
// SeekHead to them. Reads at most 64 KiB at the start and 64 KiB at each
// element the SeekHead points to. Once the header matched the answer is
// true, however far the walk gets.
bool identify_matroska(FILE* file, IdentResult* record);
