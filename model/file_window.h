// A stretch of the examined file read into memory at once: the newer
// container formats keep their headers in a few places (the start, the end,
// the targets of an index), and each is read whole and walked in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "model/stream_io.h"

// Reads at most max bytes from position into buf and gives how many arrived:
// fewer near the end of the file, none when the position cannot be reached.
inline size_t read_window(FILE* file, int64_t position, unsigned char* buf, size_t max) {
    if (!seek_to(file, position)) return 0;
    return fread(buf, 1, max, file);
}

// True when the file holds the signature (at most 8 bytes) at position:
// checked before a window is read, so that other files cost a few bytes.
inline bool has_signature(FILE* file, int64_t position, const char* signature, size_t length) {
    unsigned char bytes[8];
    if (length > sizeof bytes || !seek_to(file, position) || !read_exact(file, bytes, length)) return false;
    return memcmp(bytes, signature, length) == 0;
}
