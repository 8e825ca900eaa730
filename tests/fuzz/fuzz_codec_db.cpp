// Fuzz target: the fuzzer's bytes are the codec database, read by a few fixed
// lookups of every section and key form. Each lookup is made four ways (the
// line-by-line reading of the open stream, lookup_codec reading the file,
// lookup_codec through the reads shared by the process, and lookup_codec on
// the copy loaded once, twice), and any difference aborts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "front/driver.h"
#include "model/codec_db.h"
#include "model/ident_record.h"

static std::string database_dir() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/reelkit-fuzz-db-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    return dir;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = database_dir();
    static const std::string program = dir + "/reelkit";
    FILE* db = fopen((dir + "/reelkit.cdb").c_str(), "wb");
    if (!db) abort();
    if (size) fwrite(data, 1, size, db);
    fclose(db);

    program_path = program.c_str();
    FormatInfo info;
    const struct {
        const char* section;
        uint32_t id;
    } lookups[] = {
        {"msvid", make_fourcc('D', 'I', 'V', 'X')}, {"msaud", 0x0055}, {"msaud", 0x0001},
        {"qtvid", make_fourcc('a', 'v', 'c', '1')}, {"qtaud", make_fourcc('r', 'a', 'w', ' ')},
        {"msvid", 0},
    };
    FormatInfo expected[sizeof lookups / sizeof lookups[0]];
    int i = 0;
    for (const auto& l : lookups) {
        memset(&expected[i], 'z', sizeof expected[i]);
        memset(&info, 'z', sizeof info);
        FILE* stream = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : fopen("/dev/null", "r");
        if (!stream) abort();
        lookup_codec_in_stream(stream, l.section, l.id, &expected[i]);
        fclose(stream);
        if (!lookup_codec(l.section, l.id, &info)) abort();
        if (memcmp(&info, &expected[i], sizeof info) != 0) abort();
        ++i;
    }
    // Shared reads, the lookups backwards and then forwards, so that some
    // find their entry among the key lines an earlier one met.
    share_codec_database_reads();
    const int count = int(sizeof lookups / sizeof lookups[0]);
    for (int k = 0; k < 2 * count; ++k) {
        i = k < count ? count - 1 - k : k - count;
        memset(&info, 'z', sizeof info);
        if (!lookup_codec(lookups[i].section, lookups[i].id, &info)) abort();
        if (memcmp(&info, &expected[i], sizeof info) != 0) abort();
    }
    unload_codec_database();
    if (!load_codec_database()) abort();
    // Twice: the second round finds the details the first left in the
    // thread's cache, which must not outlive the database loaded before.
    for (int round = 0; round < 2; ++round) {
        i = 0;
        for (const auto& l : lookups) {
            memset(&info, 'z', sizeof info);
            if (!lookup_codec(l.section, l.id, &info)) abort();
            if (memcmp(&info, &expected[i++], sizeof info) != 0) abort();
        }
    }
    unload_codec_database();
    return 0;
}
