// Block streams answer every read and seek as a plain stream over the same
// file does, while reading each block of the file once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string temp_path(const char* name) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/reelkit-block-" + std::to_string(getpid()) + "-" + name;
}

std::vector<unsigned char> write_random_file(const std::string& path, size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
    return bytes;
}

FILE* open_block(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return nullptr;
    FILE* file = open_block_stream(fd, int64_t(st.st_size));
    if (!file) close(fd);
    return file;
}

// What the process has read so far: bytes and read calls. A few bytes of
// difference are the counts' own text growing by a digit; a block read
// again would be 4096.
struct ReadCounts {
    int64_t bytes = 0;
    int64_t calls = 0;
};

ReadCounts read_counts_now() {
    ReadCounts counts;
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value;
    while (io >> key >> value) {
        if (key == "rchar:") counts.bytes = value;
        if (key == "syscr:") counts.calls = value;
    }
    return counts;
}

// The counts less what reading them costs, so that two readings with
// nothing in between differ by nothing.
ReadCounts read_counts() {
    static const ReadCounts cost = [] {
        ReadCounts a = read_counts_now();
        ReadCounts b = read_counts_now();
        return ReadCounts{b.bytes - a.bytes, b.calls - a.calls};
    }();
    static ReadCounts taken;  // the cost of every reading so far
    ReadCounts now = read_counts_now();
    now.bytes -= taken.bytes;
    now.calls -= taken.calls;
    taken.bytes += cost.bytes;
    taken.calls += cost.calls;
    return now;
}

}  // namespace

// Random seeks (from every origin, before the start and far past the end),
// reads of every size, single bytes, pushed-back bytes and positions, with
// windows announced at random: both streams give the same answers.
TEST(BlockStream, AnswersAsAPlainStreamDoes) {
    const std::string path = temp_path("same");
    const size_t size = 70001;  // not a whole number of blocks
    write_random_file(path, size, 7);
    FILE* plain = fopen(path.c_str(), "rb");
    FILE* block = open_block(path);
    ASSERT_TRUE(plain && block);
    std::mt19937 random(11);
    auto pick = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    std::vector<unsigned char> a(30000), b(30000);
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        switch (pick(0, 6)) {
            case 0: {
                int origin = int(pick(0, 2));
                int64_t offset = origin == SEEK_SET ? pick(-5, int64_t(size) + 9000) : pick(-40000, 40000);
                ASSERT_EQ(seek_file(plain, offset, origin), seek_file(block, offset, origin));
                break;
            }
            case 1:
            case 2: {
                size_t want = size_t(pick(0, step % 10 == 0 ? 30000 : 300));
                size_t got = fread(a.data(), 1, want, plain);
                ASSERT_EQ(got, fread(b.data(), 1, want, block));
                ASSERT_EQ(0, memcmp(a.data(), b.data(), got));
                break;
            }
            case 3: ASSERT_EQ(getc(plain), getc(block)); break;
            case 4: {
                int c = getc(plain);
                ASSERT_EQ(c, getc(block));
                if (c != EOF) {
                    ASSERT_EQ(ungetc(c, plain) == EOF, ungetc(c, block) == EOF);
                }
                break;
            }
            case 5: plan_window(block, pick(-100, int64_t(size)), pick(0, int64_t(size) + 5000)); break;
            case 6: break;
        }
        ASSERT_EQ(tell_file(plain), tell_file(block));
        ASSERT_EQ(feof(plain) != 0, feof(block) != 0);
        ASSERT_EQ(ferror(plain) != 0, ferror(block) != 0);
    }
    EXPECT_EQ(file_length(plain), file_length(block));
    fclose(plain);
    fclose(block);
    unlink(path.c_str());
}

// Going back and forth over a few blocks reads each of them from the file
// once; a window read byte by byte, forwards or backwards, takes a few
// growing reads and not a byte beyond it.
TEST(BlockStream, ReadsEachBlockOnceAndWindowsInFewReads) {
    const std::string path = temp_path("once");
    const std::vector<unsigned char> bytes = write_random_file(path, 1 << 20, 3);
    FILE* file = open_block(path);
    ASSERT_TRUE(file);

    ReadCounts before = read_counts();
    ASSERT_GT(before.bytes, 0) << "no /proc/self/io";
    unsigned char buf[100];
    for (int round = 0; round < 50; ++round) {
        for (int64_t at : {int64_t(5000), int64_t(12000), int64_t(4090), int64_t(9000)}) {
            ASSERT_TRUE(seek_file(file, at, SEEK_SET));
            ASSERT_EQ(sizeof buf, fread(buf, 1, sizeof buf, file));
            ASSERT_EQ(0, memcmp(buf, bytes.data() + at, sizeof buf));
        }
    }
    ReadCounts after = read_counts();
    EXPECT_NEAR(3 * 4096, after.bytes - before.bytes, 16);  // blocks 0 to 2, once each

    const int64_t start = 256 * 1024, end = 512 * 1024;
    before = after;
    plan_window(file, start, end);
    ASSERT_TRUE(seek_file(file, start, SEEK_SET));
    for (int64_t at = start; at < end; ++at) ASSERT_EQ(bytes[size_t(at)], getc(file));
    after = read_counts();
    EXPECT_NEAR(end - start, after.bytes - before.bytes, 16);
    EXPECT_LE(after.calls - before.calls, 10);

    before = after;
    plan_window(file, 0, 128 * 1024);
    for (int64_t at = 128 * 1024 - 1; at >= 12 * 1024; at -= 7) {
        ASSERT_TRUE(seek_file(file, at, SEEK_SET));
        ASSERT_EQ(bytes[size_t(at)], getc(file));
    }
    after = read_counts();
    EXPECT_NEAR((128 - 12) * 1024, after.bytes - before.bytes, 16);
    EXPECT_LE(after.calls - before.calls, 12);
    fclose(file);
    unlink(path.c_str());
}

// A small file read whole, or from past its end, takes one read of the
// file and no second one to find that nothing follows; what a file gains
// after it was opened is not read, as its end stays where it was then.
TEST(BlockStream, EndIsTheLengthAtOpening) {
    const std::string path = temp_path("grown");
    const std::vector<unsigned char> bytes = write_random_file(path, 2398, 9);
    FILE* file = open_block(path);
    ASSERT_TRUE(file);
    {
        FILE* grow = fopen(path.c_str(), "ab");
        ASSERT_TRUE(grow);
        fputs("more bytes after the file was opened", grow);
        fclose(grow);
    }
    ReadCounts before = read_counts();
    ASSERT_GT(before.bytes, 0) << "no /proc/self/io";
    unsigned char buf[8192];
    EXPECT_EQ(bytes.size(), fread(buf, 1, sizeof buf, file));
    EXPECT_EQ(0, memcmp(buf, bytes.data(), bytes.size()));
    EXPECT_TRUE(feof(file));
    ASSERT_TRUE(seek_file(file, 100000, SEEK_SET));
    EXPECT_EQ(EOF, getc(file));
    ReadCounts after = read_counts();
    EXPECT_EQ(1, after.calls - before.calls);
    EXPECT_NEAR(int64_t(bytes.size()), after.bytes - before.bytes, 16);
    fclose(file);
    unlink(path.c_str());
}

// The stream's end is the file's length when it was opened; a file that
// shrinks afterwards gives short reads, and positions at the far end of the
// 64-bit range read nothing.
TEST(BlockStream, ShrunkFilesAndFarPositionsReadShort) {
    const std::string path = temp_path("short");
    write_random_file(path, 20000, 5);
    FILE* file = open_block(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(0, truncate(path.c_str(), 6000));
    EXPECT_EQ(20000, file_length(file));
    unsigned char buf[4096];
    ASSERT_TRUE(seek_file(file, -4096, SEEK_END));
    EXPECT_EQ(0u, fread(buf, 1, sizeof buf, file));
    EXPECT_TRUE(feof(file));
    ASSERT_TRUE(seek_file(file, 5000, SEEK_SET));
    EXPECT_EQ(1000u, fread(buf, 1, sizeof buf, file));
    for (int64_t far : {INT64_MAX, INT64_MAX - 4096, INT64_MAX / 4096 * 4096 - 1}) {
        ASSERT_TRUE(seek_file(file, far, SEEK_SET));
        EXPECT_EQ(0u, fread(buf, 1, sizeof buf, file));
        EXPECT_EQ(EOF, getc(file));
    }
    EXPECT_FALSE(seek_file(file, -1, SEEK_SET));
    ASSERT_TRUE(seek_file(file, INT64_MAX, SEEK_SET));
    EXPECT_FALSE(seek_file(file, 1, SEEK_CUR));
    fclose(file);
    unlink(path.c_str());
}
