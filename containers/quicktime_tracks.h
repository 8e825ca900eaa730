// Every track and chapter of a QuickTime/MP4 movie, filled from the atoms
// that the walk of containers/quicktime.cpp meets. The walk calls these as
// it handles an atom; each reads only inside that atom (the movie atom the
// walk passes through anyway). Chapters come from the Nero chapter list
// ("chpl") or, when a movie has none, from the chapter track that a "chap"
// track reference names: only then are its few text samples read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"

// Forgets the previous file's tracks (at the start of a walk).
void qt_tracks_begin();

// A track atom starts: a new track (kind data until its handler says more).
void qt_track_start(IdentResult* record);

// Track header ("tkhd"): id, enabled flag, display size. The file stands at
// the start of the body, which ends at end.
void qt_track_header(FILE* file, IdentResult* record, int64_t end);

// The media header's fields beyond its time scale: duration and language.
// body holds the bytes the walk read through the time scale (version 0 or
// 1); the file stands just after them.
void qt_track_media_header(FILE* file, IdentResult* record, const unsigned char* body, int64_t end);

// Extended language ("elng"): a BCP 47 tag, preferred to the media header's.
void qt_track_extended_language(FILE* file, IdentResult* record, int64_t end);

// The media handler's type ("vide", "soun", "sbtl", "text", "tmcd", ...).
void qt_track_handler(IdentResult* record, const unsigned char* handler_type);

// The name that ends a media handler atom, read from the file's position
// (behind the handler type) up to end.
void qt_track_handler_name(FILE* file, IdentResult* record, int64_t end);

// The frame rate the walk derived from the time-to-sample table.
void qt_track_frame_rate(IdentResult* record, double frame_rate);

// A sample table atom ("stts", "stsz", "stsc", "stco", "co64"): where its
// body lies, kept for reading a chapter track's samples after the walk.
void qt_track_sample_table(const char* type, int64_t body_start, int64_t end);

// A sample description (an atom inside "stsd") whose body starts at
// body_start and ends at end: the first one of a track gives its codec,
// picture or sound fields and the configuration atoms inside it.
void qt_track_sample_entry(FILE* file, IdentResult* record, const char* type, int64_t body_start, int64_t end);

// User data ("udta") of a track (its name) or of the movie (its Nero
// chapter list).
void qt_user_data(FILE* file, IdentResult* record, bool in_track, int64_t end);

// Track references ("tref"): the chapter track a "chap" reference names.
void qt_track_references(FILE* file, int64_t end);

// After the walk: the chapter track's kind and, when no chapter list was
// found, the chapters from its samples.
void qt_tracks_finish(FILE* file, IdentResult* record);
