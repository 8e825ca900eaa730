// ID3 tags of MPEG audio files (and of FLAC files that carry one in front):
// ID3v2.2, 2.3 and 2.4 at the start of the file, ID3v1 in its last 128
// bytes. Their title, artist, copyright and comment become the record's
// metadata lines, and ID3v2 chapter frames (CHAP, with their TIT2 titles)
// the record's chapters, in the order of the frames.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"

// An ID3v2 tag begins with a 10-byte header: "ID3", version, revision,
// flags and a 28-bit syncsafe size of what follows the header.
const size_t kId3v2HeaderBytes = 10;
// An ID3v1 tag is the last 128 bytes of the file, starting "TAG".
const size_t kId3v1Bytes = 128;

// The whole size of the ID3v2 tag whose header is at p (header, frames,
// padding and footer), or 0 when p does not hold a well-formed ID3v2 header.
int64_t id3v2_tag_size(const unsigned char* p, size_t size);

// Passes over the ID3v2 tags at the start of the file (a file may carry
// several in a row) and returns the position after them: 0 when the file
// does not begin with one. When record is given, their frames are read into
// its metadata lines; a frame too big to be a text is passed by seeking.
int64_t read_id3v2_tags(FILE* file, IdentResult* record);

// Reads ID3v2 frames held in memory (tag_body: the bytes after the 10-byte
// header, as many as were read) into the record's metadata lines. Exposed
// for tests; read_id3v2_tags is the usual entry.
void read_id3v2_frames(const unsigned char* header, const unsigned char* tag_body, size_t size,
                       IdentResult* record);

// Reads the ID3v1 tag of a file of the given length, if it has one, into the
// record's metadata lines. Returns its size (128) or 0 when there is none.
int64_t read_id3v1_tag(FILE* file, int64_t length, IdentResult* record);
