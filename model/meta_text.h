// Metadata texts of the newer formats (tags, comments, info chunks) as the
// record's metadata lines: Title, Author, Copyright and Description, in that
// order, whatever order the file gives them in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/ident_record.h"

enum MetaSlot { kMetaTitle, kMetaAuthor, kMetaCopyright, kMetaDescription, kMetaSlots };

// kTextUtf16Bom: UTF-16 whose order a leading byte-order mark gives
// (little-endian without one). kTextUtf8OrLatin1: texts of formats that name
// no encoding (RIFF INFO, AIFF text chunks), whose writers put down either:
// UTF-8 when the bytes are well-formed UTF-8, ISO-8859-1 otherwise.
enum TextEncoding {
    kTextLatin1,
    kTextUtf8,
    kTextUtf16Le,
    kTextUtf16Be,
    kTextUtf16Bom,
    kTextUtf8OrLatin1,
};

// Longest text taken, in UTF-16 units after decoding; longer texts are cut.
const size_t kMaxMetaUnits = 1024;

// Puts a text into a slot unless the slot already holds a non-empty text (the
// first of repeated tags wins). The text is decoded from its encoding (a NUL
// ends it; a malformed UTF-8 or UTF-16 sequence becomes U+FFFD), cut to
// kMaxMetaUnits, and converted to the report's code page as ASF texts are.
// False only when no storage could be had.
bool set_meta_text(IdentResult* record, MetaSlot slot, const unsigned char* text, size_t length,
                   TextEncoding encoding);

// Decodes text from its encoding, as set_meta_text does, into dst (cap
// bytes, cap > 0) as UTF-8, terminated and cut at a character boundary.
void decode_to_utf8(const unsigned char* text, size_t length, TextEncoding encoding, char* dst, size_t cap);

// A UTF-8 text converted to the report's code page as ASF texts are: a new
// heap text (release with free()), null when no storage could be had.
char* utf8_to_local(const char* text);

// The slot that a tag or comment field name stands for, letter case ignored:
// TITLE, ARTIST, COPYRIGHT, DESCRIPTION or COMMENT; -1 for any other name.
int meta_slot_for_field(const char* name, size_t length);
