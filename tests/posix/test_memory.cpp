// Hostile input across the whole chain: the memory a run may take, measured
// as the peak resident size of a child process (Linux only).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Peak resident memory, in kilobytes, of one run of reelkit-cli.
long peak_memory_kb(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(REELKIT_CLI, REELKIT_CLI, path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path;
    return usage.ru_maxrss;
}

// Bytes of an ASF header: the header object GUID, its size and object count,
// two reserved bytes, then the objects.
Bytes asf_header(uint32_t count, const Bytes& objects) {
    const unsigned char header_guid[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return Bytes(reinterpret_cast<const char*>(header_guid), 16) + le64(30 + objects.size()) + le32(count) +
           "\x01\x02" + objects;
}

// A content-description object with five texts of the largest accepted
// length (1024 bytes each).
Bytes largest_content_description() {
    const unsigned char guid[] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                  0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    Bytes body;
    for (int i = 0; i < 5; ++i) body += le16(1024);
    for (int i = 0; i < 5 * 512; ++i) body += le16('a' + i % 26);
    return Bytes(reinterpret_cast<const char*>(guid), 16) + le64(24 + body.size()) + body;
}

// The only heap storage that grows with the input is the ASF metadata: at
// most five texts of 1024 bytes per content-description object, and each
// later object replaces the earlier one's. A header of thousands of such
// objects, or one that claims four billion objects, runs in the memory of a
// plain text file.
TEST(HostileInput, MemoryStaysSmallWhateverTheHeaderClaims) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' own bookkeeping hides the program's memory";
    TempFile text(Bytes(300000, 'a'));
    Bytes many;
    for (int i = 0; i < 3000; ++i) many += largest_content_description();
    TempFile descriptions(asf_header(3000, many));  // about 15 MB of metadata in all
    TempFile endless(asf_header(0xFFFFFFFFu, largest_content_description()));

    long baseline = peak_memory_kb(text.path());
    EXPECT_LT(peak_memory_kb(descriptions.path()), baseline + 2048);
    EXPECT_LT(peak_memory_kb(endless.path()), baseline + 2048);
}

}  // namespace
