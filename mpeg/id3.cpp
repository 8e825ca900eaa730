#include "mpeg/id3.h"

#include <cstdlib>
#include <cstring>

#include "model/byte_order.h"
#include "model/meta_text.h"
#include "model/stream_io.h"
#include "model/tracks.h"

// Header flags. Unsynchronisation: every 0xFF in the tag is followed by an
// inserted 0x00, so that no false frame sync appears in it.
static const unsigned char kFlagUnsync = 0x80;
static const unsigned char kFlagExtendedHeader = 0x40;  // ID3v2.2: compression
static const unsigned char kFlagFooter = 0x10;          // ID3v2.4 only
// Tags placed one after another at the start of a file, passed over at most.
static const int kMaxTags = 8;
// Frames examined per tag; each step moves forward by at least a frame header.
static const int kMaxFrames = 128;
// A text frame body read whole: room for the longest text the record keeps
// (kMaxMetaUnits units, up to 3 bytes each in UTF-8) and a comment's prefix.
static const size_t kMaxFrameRead = 8192;
// A tag that is unsynchronised as a whole (ID3v2.2, 2.3) has frame sizes
// that count the bytes after decoding, so it is read into memory, up to this.
static const size_t kMaxUnsyncTagRead = 65536;

// A 28-bit size written 7 bits per byte; 0 with a high bit set, which a
// syncsafe number never has.
static bool read_syncsafe(const unsigned char* p, uint32_t* value) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
    *value = uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3];
    return true;
}

// Drops the 0x00 that follows every 0xFF; returns the decoded length.
static size_t remove_unsync(unsigned char* p, size_t size) {
    size_t out = 0;
    for (size_t i = 0; i < size; ++i) {
        p[out++] = p[i];
        if (p[i] == 0xFF && i + 1 < size && p[i + 1] == 0x00) ++i;
    }
    return out;
}

int64_t id3v2_tag_size(const unsigned char* p, size_t size) {
    if (size < kId3v2HeaderBytes || memcmp(p, "ID3", 3) != 0) return 0;
    const int version = p[3];
    if (version < 2 || version > 4 || p[4] == 0xFF) return 0;
    // Flags a version does not define must be clear.
    const unsigned char defined = version == 2 ? 0xC0 : version == 3 ? 0xE0 : 0xF0;
    if (p[5] & ~defined) return 0;
    uint32_t body;
    if (!read_syncsafe(p + 6, &body)) return 0;
    return int64_t(kId3v2HeaderBytes) + body + (version == 4 && (p[5] & kFlagFooter) ? 10 : 0);
}

// Where a tag's bytes come from: the file (base is the position of the tag
// body) or memory.
struct TagSource {
    FILE* file;
    int64_t base;
    const unsigned char* memory;
    size_t memory_size;
};

static bool fetch(const TagSource& source, uint64_t offset, unsigned char* out, size_t count) {
    if (source.memory) {
        if (offset > source.memory_size || count > source.memory_size - offset) return false;
        memcpy(out, source.memory + offset, count);
        return true;
    }
    return seek_to(source.file, source.base + int64_t(offset)) && read_exact(source.file, out, count);
}

// Text encodings by the first byte of a text or comment frame.
static bool frame_encoding(unsigned char code, TextEncoding* encoding) {
    static const TextEncoding kEncodings[4] = {kTextLatin1, kTextUtf16Bom, kTextUtf16Be, kTextUtf8};
    if (code > 3) return false;
    *encoding = kEncodings[code];
    return true;
}

// Frames whose description names their field.
static const int kUserText = kMetaSlots;

// A comment frame: encoding, 3-byte language, a short description ended by
// a NUL (two NUL bytes in UTF-16), then the text. Only the comment without a
// description is the file's comment; described ones are private notes of a
// program.
static void take_comment(const unsigned char* body, size_t size, IdentResult* record) {
    TextEncoding encoding;
    if (size < 4 || !frame_encoding(body[0], &encoding)) return;
    const bool wide = encoding == kTextUtf16Bom || encoding == kTextUtf16Be;
    size_t at = 4;
    size_t end = at;
    if (wide) {
        while (end + 1 < size && (body[end] | body[end + 1]) != 0) end += 2;
        if (end + 1 >= size) return;
        // An empty description may still carry its byte-order mark.
        bool empty = end == at || (end == at + 2 && ((body[at] == 0xFF && body[at + 1] == 0xFE) ||
                                                     (body[at] == 0xFE && body[at + 1] == 0xFF)));
        if (!empty) return;
        at = end + 2;
    } else {
        if (at >= size || body[at] != 0) return;
        at += 1;
    }
    set_meta_text(record, kMetaDescription, body + at, size - at, encoding);
}

// A user-defined text frame (TXXX): encoding, a description ended by a NUL
// (two in UTF-16), then the value. Writers that have no standard frame for a
// field name it in the description ("comment"), as Vorbis comments do.
static void take_user_text(const unsigned char* body, size_t size, IdentResult* record) {
    TextEncoding encoding;
    if (size < 2 || !frame_encoding(body[0], &encoding)) return;
    const bool wide = encoding == kTextUtf16Bom || encoding == kTextUtf16Be;
    size_t end = 1;
    if (wide) {
        while (end + 1 < size && (body[end] | body[end + 1]) != 0) end += 2;
        if (end + 1 >= size) return;
    } else {
        while (end < size && body[end] != 0) ++end;
        if (end >= size) return;
    }
    // The description is read as ASCII: past a byte-order mark, the low
    // byte of each UTF-16 unit (little-endian unless marked otherwise).
    char name[16];
    size_t length = 0;
    const size_t unit = wide ? 2 : 1;
    size_t at = 1;
    bool big_endian = encoding == kTextUtf16Be;
    if (encoding == kTextUtf16Bom && end >= 3 && body[1] + body[2] == 0xFF + 0xFE &&
        (body[1] == 0xFF || body[1] == 0xFE)) {
        big_endian = body[1] == 0xFE;
        at = 3;
    }
    for (; at + unit <= end && length < sizeof name; at += unit)
        name[length++] = char(wide && !big_endian ? body[at] : body[at + unit - 1]);
    if (at + unit <= end) return;  // longer than any field name taken
    int slot = meta_slot_for_field(name, length);
    if (slot >= 0) set_meta_text(record, MetaSlot(slot), body + end + unit, size - end - unit, encoding);
}

// The sub-frames of a chapter examined; each moves forward by at least a
// frame header.
static const int kMaxChapterSubFrames = 16;

// A frame size as the version writes it: syncsafe in ID3v2.4 (where some
// writers put down a plain size; a size with a high bit set can only be
// one), plain in ID3v2.3.
static uint32_t frame_size(const unsigned char* p, int version) {
    uint32_t size;
    if (version == 3 || !read_syncsafe(p, &size)) size = read_u32be(p);
    return size;
}

// A chapter frame (CHAP, ID3v2.3 and 2.4): an element id ended by a NUL,
// start and end times in milliseconds, start and end byte offsets, then
// frames of its own, of which the title (TIT2) is taken. Chapters are kept
// in the order of their frames.
static void take_chapter(const unsigned char* body, size_t size, int version, IdentResult* record) {
    if (!record) return;
    const unsigned char* nul = static_cast<const unsigned char*>(memchr(body, 0, size));
    if (!nul) return;
    size_t at = size_t(nul - body) + 1;
    if (size - at < 16) return;
    ChapterInfo* chapter = add_chapter(record);
    if (!chapter) return;
    chapter->start = read_u32be(body + at) / 1000.0;
    chapter->end = read_u32be(body + at + 4) / 1000.0;
    at += 16;
    for (int frames = 0; frames < kMaxChapterSubFrames && size - at >= 10; ++frames) {
        const unsigned char* h = body + at;
        const uint32_t length = frame_size(h + 4, version);
        at += 10;
        if (length > size - at) return;
        const unsigned char* text = body + at;
        at += length;
        // Compressed, encrypted or grouped titles are passed over.
        const unsigned char flags = h[9];
        if (memcmp(h, "TIT2", 4) != 0 || (version == 3 ? (flags & 0xE0) : (flags & 0x4F)) != 0) continue;
        TextEncoding encoding;
        if (length > 1 && frame_encoding(text[0], &encoding))
            set_track_text(chapter->title, sizeof chapter->title, text + 1, length - 1, encoding);
        return;
    }
}

// The metadata slot that a frame stands for, or -1.
static int frame_slot(const unsigned char* id, int version) {
    static const struct {
        const char* id22;
        const char* id23;
        int slot;
    } kFrames[] = {
        {"TT2", "TIT2", kMetaTitle},       {"TP1", "TPE1", kMetaAuthor}, {"TCR", "TCOP", kMetaCopyright},
        {"COM", "COMM", kMetaDescription}, {"TXX", "TXXX", kUserText},
    };
    for (const auto& frame : kFrames)
        if (version == 2 ? memcmp(id, frame.id22, 3) == 0 : memcmp(id, frame.id23, 4) == 0) return frame.slot;
    return -1;
}

// Walks the frames between offsets start and end of the source. In
// ID3v2.2 a frame header is a 3-character id and a 24-bit size; later
// versions have a 4-character id, a 32-bit size (syncsafe in 2.4) and two
// flag bytes.
static void walk_frames(const TagSource& source, int version, bool unsync_frames, uint64_t start,
                        uint64_t end, IdentResult* record) {
    const size_t header_bytes = version == 2 ? 6 : 10;
    uint64_t at = start;
    for (int frames = 0; frames < kMaxFrames && at <= end && end - at >= header_bytes; ++frames) {
        unsigned char h[10];
        if (!fetch(source, at, h, header_bytes)) return;
        if (h[0] == 0) return;  // padding fills the rest of the tag
        uint32_t size;
        unsigned char format_flags = 0;
        if (version == 2) {
            size = uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
        } else {
            size = frame_size(h + 4, version);
            format_flags = h[9];
        }
        const uint64_t body_at = at + header_bytes;
        if (size > end - body_at) return;  // the frame runs past the tag
        at = body_at + size;
        int slot = frame_slot(h, version);
        const bool chapter = version > 2 && memcmp(h, "CHAP", 4) == 0;
        if (slot < 0 && !chapter) continue;

        // Compressed and encrypted frames are not read; a group byte and a
        // data length (ID3v2.4) stand before the body.
        size_t prefix = 0;
        bool unsync = unsync_frames;
        if (version == 3) {
            if (format_flags & 0xC0) continue;
            if (format_flags & 0x20) prefix += 1;
        } else if (version == 4) {
            if (format_flags & 0x0C) continue;
            if (format_flags & 0x40) prefix += 1;
            if (format_flags & 0x01) prefix += 4;
            if (format_flags & 0x02) unsync = true;
        }
        if (size <= prefix) continue;
        unsigned char body[kMaxFrameRead];
        size_t length = size - prefix < kMaxFrameRead ? size - prefix : kMaxFrameRead;
        if (!fetch(source, body_at + prefix, body, length)) return;
        if (unsync) length = remove_unsync(body, length);
        if (chapter) {
            take_chapter(body, length, version, record);
            continue;
        }
        if (slot == kMetaDescription) {
            take_comment(body, length, record);
            continue;
        }
        if (slot == kUserText) {
            take_user_text(body, length, record);
            continue;
        }
        TextEncoding encoding;
        if (length > 1 && frame_encoding(body[0], &encoding))
            set_meta_text(record, MetaSlot(slot), body + 1, length - 1, encoding);
    }
}

// The frames of one tag whose header has been checked; body_size counts the
// bytes after the header, footer excluded.
static void read_tag(const unsigned char* header, const TagSource& source, uint64_t body_size,
                     IdentResult* record) {
    const int version = header[3];
    const unsigned char flags = header[5];
    if (version == 2 && (flags & kFlagExtendedHeader)) return;  // compressed: no scheme defined
    uint64_t start = 0;
    if (version > 2 && (flags & kFlagExtendedHeader)) {
        unsigned char size_bytes[4];
        if (!fetch(source, 0, size_bytes, 4)) return;
        uint32_t size;
        // ID3v2.3 counts the bytes after the size field, ID3v2.4 the whole
        // extended header.
        if (version == 3) {
            start = 4 + uint64_t(read_u32be(size_bytes));
        } else {
            if (!read_syncsafe(size_bytes, &size)) return;
            start = size;
        }
    }
    walk_frames(source, version, version == 4 && (flags & kFlagUnsync), start, body_size, record);
}

// The body of a tag that is unsynchronised as a whole (ID3v2.2, 2.3) is
// decoded before its frames are walked: their sizes count decoded bytes.
static void read_whole_unsync_tag(const unsigned char* header, const unsigned char* body, size_t size,
                                  IdentResult* record) {
    if (size > kMaxUnsyncTagRead) size = kMaxUnsyncTagRead;
    unsigned char* decoded = static_cast<unsigned char*>(malloc(size ? size : 1));
    if (!decoded) return;
    memcpy(decoded, body, size);
    size = remove_unsync(decoded, size);
    TagSource source{nullptr, 0, decoded, size};
    read_tag(header, source, size, record);
    free(decoded);
}

static bool is_whole_unsync(const unsigned char* header) {
    return header[3] < 4 && (header[5] & kFlagUnsync);
}

static uint64_t body_size_of(const unsigned char* header, int64_t tag_size) {
    uint64_t body_size = uint64_t(tag_size) - kId3v2HeaderBytes;
    if (header[3] == 4 && (header[5] & kFlagFooter)) body_size -= 10;
    return body_size;
}

void read_id3v2_frames(const unsigned char* header, const unsigned char* tag_body, size_t size,
                       IdentResult* record) {
    int64_t tag_size = id3v2_tag_size(header, kId3v2HeaderBytes);
    if (tag_size == 0) return;
    uint64_t body_size = body_size_of(header, tag_size);
    if (size > body_size) size = size_t(body_size);
    if (is_whole_unsync(header)) {
        read_whole_unsync_tag(header, tag_body, size, record);
        return;
    }
    TagSource source{nullptr, 0, tag_body, size};
    read_tag(header, source, size, record);
}

// Reads one tag of the file at position; its header is already read.
static void read_file_tag(FILE* file, int64_t position, const unsigned char* header, int64_t tag_size,
                          IdentResult* record) {
    const uint64_t body_size = body_size_of(header, tag_size);
    if (is_whole_unsync(header)) {
        size_t length = body_size < kMaxUnsyncTagRead ? size_t(body_size) : kMaxUnsyncTagRead;
        unsigned char* body = static_cast<unsigned char*>(malloc(length ? length : 1));
        if (!body) return;
        if (seek_to(file, position + int64_t(kId3v2HeaderBytes))) {
            length = fread(body, 1, length, file);
            read_whole_unsync_tag(header, body, length, record);
        }
        free(body);
        return;
    }
    TagSource source{file, position + int64_t(kId3v2HeaderBytes), nullptr, 0};
    read_tag(header, source, body_size, record);
}

int64_t read_id3v2_tags(FILE* file, IdentResult* record) {
    int64_t position = 0;
    for (int tags = 0; tags < kMaxTags; ++tags) {
        unsigned char header[kId3v2HeaderBytes];
        if (!seek_to(file, position) || !read_exact(file, header, sizeof header)) break;
        int64_t tag_size = id3v2_tag_size(header, sizeof header);
        if (tag_size == 0) break;
        if (record) read_file_tag(file, position, header, tag_size, record);
        position += tag_size;
    }
    return position;
}

// An ID3v1 field: fixed width, Latin-1, padded with NULs or blanks.
static void take_v1_field(const unsigned char* p, size_t width, MetaSlot slot, IdentResult* record) {
    size_t length = 0;
    while (length < width && p[length] != 0) ++length;
    while (length > 0 && p[length - 1] == ' ') --length;
    if (length > 0) set_meta_text(record, slot, p, length, kTextLatin1);
}

int64_t read_id3v1_tag(FILE* file, int64_t length, IdentResult* record) {
    unsigned char tag[kId3v1Bytes];
    if (length < int64_t(kId3v1Bytes) || !seek_to(file, length - int64_t(kId3v1Bytes)) ||
        !read_exact(file, tag, sizeof tag) || memcmp(tag, "TAG", 3) != 0)
        return 0;
    // Title at 3, artist at 33, album, year, then a 30-byte comment whose
    // last two bytes hold a track number when the first of them is NUL.
    take_v1_field(tag + 3, 30, kMetaTitle, record);
    take_v1_field(tag + 33, 30, kMetaAuthor, record);
    take_v1_field(tag + 97, tag[125] == 0 ? 28 : 30, kMetaDescription, record);
    return int64_t(kId3v1Bytes);
}
