#include "mpeg/stream_readers.h"

#include <cstdint>
#include <cstring>

#include "model/stream_io.h"
#include "platform/platform.h"

const int32_t pts_dts_lengths[4] = {0, 0, 5, 10};

// The patterns searched for are start codes; a fixed history of the last
// bytes read is enough to compare them after every byte.
static const int kMaxPatternLength = 16;
// The pattern search reads this many bytes one at a time, then blocks that
// grow to the largest size, kept below the stream's buffer so that a seek
// back to just after a match stays within it.
static const size_t kFirstSearchBlock = 64;
static const size_t kLargestSearchBlock = 1024;
static_assert(kFirstSearchBlock <= kLargestSearchBlock, "the first bytes fit the block buffer");
// The C library fills the stream's buffer in aligned blocks of this size
// (the file system's block): a search block is cut short at the end of one,
// so that the seek back to just after a match never lands in a block the
// buffer has already given up, which would read that block a second time.
static const int64_t kStreamBlock = 4096;

// A packet's length field is 16 bits, so no packet header runs further than
// that many bytes past the field; a longer run of stuffing or unknown bytes
// is no header.
static const int64_t kMaxPacketBytes = 65535;

// An MPEG-1 pack header takes 8 bytes after its start code; the 3 after that
// must be the prefix of the next start code.
static const int kEmbeddedPackBytes = 11;

static const int64_t kNoLimit = INT64_MAX;

// Whether the length bytes from bytes on are the pattern; patterns are a few
// bytes long, shorter than a call to memcmp is worth.
static inline bool ends_pattern(const unsigned char* bytes, const unsigned char* pattern, int length) {
    int k = 0;
    while (k < length && bytes[k] == pattern[k]) ++k;
    return k == length;
}

bool find_pattern(FILE* file, const unsigned char* pattern, int length, int64_t limit) {
    if (length <= 0 || length > kMaxPatternLength) return false;
    int64_t position = position_of(file);  // of the next byte to read
    if (position < 0) return false;
    if (limit <= 0) limit = kNoLimit;
    // Every byte read is compared, with those before it, with the pattern,
    // so a byte that breaks a partial match can begin a new one (00 00 00 01
    // is found as 00 00 01). Start codes are often close together: the
    // first bytes are read one at a time.
    unsigned char buf[kMaxPatternLength - 1 + kLargestSearchBlock];
    const unsigned char last = pattern[length - 1];
    size_t n = 0;
    while (n < kFirstSearchBlock) {
        if (position >= limit) return false;
        ++position;
        int c = read_byte_unlocked(file);
        if (c == EOF) return false;
        buf[n++] = static_cast<unsigned char>(c);
        if (c == last && n >= size_t(length) && ends_pattern(buf + n - length, pattern, length))
            return true;
    }
    // Then in blocks, growing, searched for the pattern's last byte. The
    // last length - 1 bytes of a block stay in front of the next one, so a
    // pattern that spans two blocks is found. On a match the file is set
    // just after it.
    size_t held = size_t(length - 1);
    memmove(buf, buf + n - held, held);
    size_t block = kFirstSearchBlock;
    for (;;) {
        if (position >= limit) return false;
        size_t want = limit - position < int64_t(block) ? size_t(limit - position) : block;
        const int64_t to_block_end = kStreamBlock - position % kStreamBlock;
        if (int64_t(want) > to_block_end) want = size_t(to_block_end);
        size_t got = fread(buf + held, 1, want, file);
        size_t total = held + got;
        // Only a byte of this block can end a match not yet seen, and only
        // once length bytes have been read.
        size_t i = held > size_t(length - 1) ? held : size_t(length - 1);
        while (i < total) {
            const void* hit = memchr(buf + i, last, total - i);
            if (!hit) break;
            i = size_t(static_cast<const unsigned char*>(hit) - buf);
            if (ends_pattern(buf + i + 1 - size_t(length), pattern, length))
                return seek_to(file, position - int64_t(held) + int64_t(i) + 1);
            ++i;
        }
        position += int64_t(got);
        // A short read is the end of the file (or a read error).
        if (got < want) return false;
        size_t keep = total < size_t(length - 1) ? total : size_t(length - 1);
        memmove(buf, buf + total - keep, keep);
        held = keep;
        if (block < kLargestSearchBlock) block *= 2;
    }
}

int next_start_code(FILE* file, int64_t limit) {
    static const unsigned char kPrefix[3] = {0x00, 0x00, 0x01};
    if (!find_pattern(file, kPrefix, 3, limit)) return 0;
    int code = read_byte_unlocked(file);
    if (code == EOF) return 0;
    return 0x100 | code;
}

static bool skip_forward(FILE* file, int64_t count) {
    return count == 0 || seek_by(file, count);
}

static bool read_byte(FILE* file, unsigned char* byte) {
    int c = read_byte_unlocked(file);
    if (c == EOF) return false;
    *byte = static_cast<unsigned char>(c);
    return true;
}

// An MPEG-2 header may end in stuffing bytes after its optional fields; its
// header data length counts them, so the header ends there when that lies
// further on.
static bool reach_header_end(FILE* file, int64_t header_end) {
    int64_t position = position_of(file);
    if (position < 0) return false;
    return position >= header_end || seek_to(file, header_end);
}

// MPEG-2 form: a flags byte and the header data length, then the optional
// fields the flags announce, then stuffing up to the header's end.
static bool skip_mpeg2_header(FILE* file) {
    unsigned char head[2];
    if (!read_exact(file, head, 2)) return false;
    const unsigned char flags = head[0];
    int64_t fields_start = position_of(file);
    if (fields_start < 0) return false;
    const int64_t header_end = fields_start + head[1];

    int64_t fields = pts_dts_lengths[flags >> 6];
    if (flags & 0x20) fields += 6;  // ESCR
    if (flags & 0x10) fields += 3;  // ES rate
    if (flags & 0x08) fields += 1;  // DSM trick mode
    if (flags & 0x04) fields += 1;  // additional copy info
    if (flags & 0x02) fields += 2;  // previous-packet CRC
    if (!skip_forward(file, fields)) return false;
    if (!(flags & 0x01)) return reach_header_end(file, header_end);

    unsigned char extension;
    if (!read_byte(file, &extension)) return false;
    if (extension & 0x40) return false;  // pack header field: not supported
    fields = 0;
    if (extension & 0x80) fields += 16;  // private data
    if (extension & 0x20) fields += 2;   // program packet sequence counter
    if (extension & 0x10) fields += 2;   // P-STD buffer
    if (!skip_forward(file, fields)) return false;
    if (!(extension & 0x01)) return reach_header_end(file, header_end);

    unsigned char second_length;
    if (!read_byte(file, &second_length)) return false;
    if (!skip_forward(file, second_length & 0x7F)) return false;
    return reach_header_end(file, header_end);
}

// MPEG-1 form: stuffing bytes 0xFF, an optional buffer field (01...), then a
// PTS (0010), a PTS and DTS pair (0011 then 0001), or 0x0F for none.
static bool skip_mpeg1_header(FILE* file) {
    int64_t passed = 0;
    for (;;) {
        unsigned char b;
        if (!read_byte(file, &b)) return false;
        int64_t after = 0;
        if ((b & 0xC0) == 0x40) {
            after = 1;
        } else if ((b & 0xF0) != 0 && b != 0xFF) {
            after = 4;
        }
        if (!skip_forward(file, after)) return false;
        if ((b & 0xF0) < 0x30) return true;
        passed += 1 + after;
        if (passed > kMaxPacketBytes) return false;
    }
}

bool skip_packet_header(FILE* file) {
    unsigned char head[3];  // packet length, first header byte
    if (!read_exact(file, head, 3)) return false;
    if ((head[2] & 0xC0) == 0x80) return skip_mpeg2_header(file);
    if (ungetc(head[2], file) == EOF) return false;
    return skip_mpeg1_header(file);
}

// The MPEG-1 pack header tests: the 0010 marker of the clock reference, the
// marker bits around it and the mux rate, and the next start-code prefix.
static bool is_mpeg1_pack_followed_by_start_code(const unsigned char* e) {
    return (e[0] & 0xF1) == 0x21 && (e[2] & 0x01) && (e[4] & 0x01) && (e[5] & 0x80) &&
           (e[7] & 0x01) && e[8] == 0x00 && e[9] == 0x00 && e[10] == 0x01;
}

bool find_embedded_pack(FILE* file, int64_t limit) {
    static const unsigned char kPackStart[4] = {0x00, 0x00, 0x01, 0xBA};
    rewind(file);
    plan_window(file, 0, limit > 0 ? limit : INT64_MAX);
    // Each failed candidate leaves the file just past its start code, so the
    // search moves forward by at least 4 bytes per round.
    for (;;) {
        if (limit > 0) {
            int64_t position = position_of(file);
            if (position < 0 || position >= limit) return false;
        }
        if (!find_pattern(file, kPackStart, 4, limit)) return false;
        unsigned char e[kEmbeddedPackBytes];
        if (!read_exact(file, e, kEmbeddedPackBytes)) return false;
        if (is_mpeg1_pack_followed_by_start_code(e)) {
            return seek_by(file, -int64_t(kEmbeddedPackBytes + 4));
        }
        if (!seek_by(file, -int64_t(kEmbeddedPackBytes))) return false;
    }
}
