// The codec database: a plain-text file "reelkit.cdb" beside the program that
// describes codecs by section ("msvid", "msaud", "qtvid", "qtaud") and id.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"

// The directory part of program_path (up to and including its last "/" or
// "\") followed by file_name. The caller releases the text with free().
char* path_beside_program(const char* file_name);

// Fills dest from the first entry of section that matches id. True when the
// database could be opened (whether or not an entry matched); dest is left
// untouched when nothing matched or the database is missing.
bool lookup_codec(const char* section, uint32_t id, FormatInfo* dest);

// Reads the detail block after a matching key line from the open database
// into dest, which it clears first.
void read_detail_block(FILE* db, FormatInfo* dest);

// The lookup over an open database stream, one line at a time from the
// stream's position: true when an entry matched and dest was filled.
// lookup_codec finds exactly what this finds, reading much faster.
bool lookup_codec_in_stream(FILE* db, const char* section, uint32_t id, FormatInfo* dest);

// Reads the database beside the program once for the whole process; every
// later lookup_codec call, from any thread, uses that copy instead of the
// file. Call before the threads that look codecs up start. False when the
// file could not be opened (lookups then answer false, as with no file).
bool load_codec_database();

// Drops the loaded copy and ends shared reads (below): lookups read the file
// afresh again.
void unload_codec_database();

// For a program whose database does not change while it runs: every later
// lookup_codec call that has no loaded copy to use reads the file beside the
// program through one text kept for the whole process, so that each part of
// the file is read at most once and only as far as the lookups reach.
// Safe to call from any thread; lookups stay safe from any number of threads.
void share_codec_database_reads();

// A database read from path into memory, for callers that hold their own
// (the library): never changed after loading, so any number of threads may
// look codecs up in it at once. Null only when memory runs out; a file that
// cannot be opened gives a database that matches nothing.
struct LoadedDatabase;
const LoadedDatabase* load_codec_database_file(const char* path);

// True when db was read from a file that could be opened.
bool codec_database_present(const LoadedDatabase* db);

void free_codec_database(const LoadedDatabase* db);

// Every lookup_codec call on the calling thread uses db, ahead of the
// process's loaded copy and the file beside the program; null ends that.
void use_codec_database(const LoadedDatabase* db);
