// The pattern search reads in blocks after its first bytes; it must stop
// where a byte-at-a-time search stops, found or not, on data of every
// shape: matches near and far, across block edges, at the limit and at the
// end of the file, after a pushed-back byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "mpeg/stream_readers.h"
#include "tests/support.h"

namespace {

// One byte at a time: after each byte, the last length bytes are compared
// with the pattern.
bool find_pattern_bytewise(FILE* file, const unsigned char* pattern, int length, int64_t limit) {
    int64_t position = ftell(file);
    if (limit <= 0) limit = INT64_MAX;
    std::string recent;
    for (;;) {
        if (position >= limit) return false;
        ++position;
        int c = getc(file);
        if (c == EOF) return false;
        recent += char(c);
        if (recent.size() > size_t(length)) recent.erase(0, 1);
        if (recent.size() == size_t(length) && memcmp(recent.data(), pattern, size_t(length)) == 0)
            return true;
    }
}

TEST(MpegFindPattern, SameStopAsAByteAtATimeSearch) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        // Sparse data (mostly zeros, some ones) makes partial matches common.
        size_t size = random() % (round % 10 == 0 ? 20000 : 300);
        Bytes data(size, '\0');
        for (char& c : data) c = char(random() % 4 == 0 ? random() % 3 : 0);
        if (size > 0 && random() % 2) {
            // A sure match somewhere, often past the first block.
            size_t at = random() % size;
            data.replace(at, std::min<size_t>(3, size - at), std::string("\0\0\1", 3), 0, std::min<size_t>(3, size - at));
        }
        int length = 1 + int(random() % 5);
        unsigned char pattern[5] = {0, 0, 0, 1, 2};
        const unsigned char* p = pattern + (5 - length);
        long start = size ? long(random() % (size + 1)) : 0;
        int64_t limit = random() % 3 == 0 ? 0 : int64_t(random() % (size + 10));
        bool push_back = start > 0 && random() % 4 == 0;

        OpenBytes a(data), b(data);
        for (FILE* f : {a.file(), b.file()}) {
            fseek(f, push_back ? start - 1 : start, SEEK_SET);
            if (push_back) ungetc(getc(f), f);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        bool expected = find_pattern_bytewise(a.file(), p, length, limit);
        ASSERT_EQ(find_pattern(b.file(), p, length, limit), expected);
        ASSERT_EQ(ftell(b.file()), ftell(a.file()));
        ASSERT_EQ(getc(b.file()), getc(a.file()));  // reading goes on from the same byte
    }
}

}  // namespace
