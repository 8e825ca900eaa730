// libreelkit through its public header: by path and through a reader it
// gives exactly the JSON object of reelkit-scan --json and the report of
// reelkit-cli; it may be called from several threads at once; a reader that
// fails or falls short gives an error, never a result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "reelkit/reelkit.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> fixtures() {
    std::vector<std::string> files;
    for (const char* dir : {"/samples", "/tests/data"}) {
        for (const auto& entry : fs::directory_iterator(std::string(REELKIT_SOURCE_DIR) + dir)) {
            if (!entry.is_regular_file()) continue;
            std::string ext = entry.path().extension();
            if (ext == ".sh" || ext == ".probe" || ext == ".md" || ext == ".cdb") continue;
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// The database the built programs use.
reelkit_options options_with_database() {
    reelkit_options options;
    reelkit_options_init(&options);
    static const std::string db = std::string(REELKIT_SOURCE_DIR) + "/data/reelkit.cdb";
    options.database_path = db.c_str();
    return options;
}

struct Bytes_reader {
    std::string bytes;
    int64_t fail_at = -1;      // a read reaching this offset fails
    size_t most_per_read = 0;  // 0: as much as asked
    uint64_t stop_at = UINT64_MAX;  // nothing is read from here on (the size lies)
};

int64_t read_bytes(void* context, uint64_t offset, void* buffer, size_t length) {
    Bytes_reader* r = static_cast<Bytes_reader*>(context);
    if (r->fail_at >= 0 && offset + length > uint64_t(r->fail_at)) return -1;
    uint64_t end = std::min<uint64_t>(r->bytes.size(), r->stop_at);
    if (offset >= end) return 0;
    size_t n = size_t(std::min<uint64_t>(length, end - offset));
    if (r->most_per_read) n = std::min(n, r->most_per_read);
    memcpy(buffer, r->bytes.data() + offset, n);
    return int64_t(n);
}

std::string json_by_path(const std::string& path, const reelkit_options& options) {
    reelkit_result* result = nullptr;
    int status = reelkit_identify_path(path.c_str(), &options, &result);
    EXPECT_EQ(status, REELKIT_OK) << reelkit_status_message(status);
    if (!result) return "";
    std::string json = reelkit_result_json(result);
    reelkit_result_free(result);
    return json;
}

TEST(Library, PathAndReaderGiveTheScannersJsonAndTheCliReport) {
    std::vector<std::string> files = fixtures();
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), files.begin(), files.end());
    RunResult scan = run_program(REELKIT_SCAN, args);
    ASSERT_EQ(scan.exit_code, 0);
    std::vector<std::string> expected = lines_of(scan.output);
    ASSERT_EQ(expected.size(), files.size());
    reelkit_options options = options_with_database();
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(json_by_path(files[i], options), expected[i]);

        // A reader that gives at most 1000 bytes a call: the stream asks
        // again for the rest.
        Bytes_reader reader{read_file(files[i])};
        reader.most_per_read = 1000;
        reelkit_result* result = nullptr;
        int status = reelkit_identify_reader(read_bytes, &reader, reader.bytes.size(), files[i].c_str(),
                                             &options, &result);
        ASSERT_EQ(status, REELKIT_OK) << reelkit_status_message(status);
        EXPECT_EQ(reelkit_result_json(result), expected[i]);
        RunResult cli = run_program(REELKIT_CLI, {"-T", files[i]});
        EXPECT_EQ(reelkit_result_report(result, 1), cli.output);
        reelkit_result_free(result);
    }
}

// The ffprobe option: by path and through a reader, the line of
// reelkit-scan --ffprobe, including the error object of a file that is no
// media to ffprobe (a text file, an unknown format).
TEST(Library, FfprobeFormEqualsTheScanners) {
    std::vector<std::string> files = fixtures();
    std::vector<std::string> args{"--ffprobe"};
    args.insert(args.end(), files.begin(), files.end());
    RunResult scan = run_program(REELKIT_SCAN, args);
    ASSERT_EQ(scan.exit_code, 0);
    std::vector<std::string> expected = lines_of(scan.output);
    ASSERT_EQ(expected.size(), files.size());
    reelkit_options options = options_with_database();
    options.ffprobe = 1;
    size_t errors = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(json_by_path(files[i], options), expected[i]);
        Bytes_reader reader{read_file(files[i])};
        reelkit_result* result = nullptr;
        ASSERT_EQ(reelkit_identify_reader(read_bytes, &reader, reader.bytes.size(), files[i].c_str(), &options,
                                          &result),
                  REELKIT_OK);
        EXPECT_EQ(reelkit_result_json(result), expected[i]);
        reelkit_result_free(result);
        if (expected[i].rfind("{\"error\":", 0) == 0) ++errors;
    }
    // Both shapes were compared: media and the error object.
    EXPECT_GT(errors, 0u);
    EXPECT_LT(errors, files.size());
}

TEST(Library, OptionsReachTheIdentifiers) {
    // -Q0: no QuickTime atom is examined, as reelkit-cli -Q0 shows.
    std::string file = std::string(REELKIT_SOURCE_DIR) + "/samples/h264_aac.mp4";
    reelkit_options options = options_with_database();
    options.atom_limit = 0;
    reelkit_result* result = nullptr;
    ASSERT_EQ(reelkit_identify_path(file.c_str(), &options, &result), REELKIT_OK);
    EXPECT_EQ(reelkit_result_report(result, 0), run_program(REELKIT_CLI, {"-Q0", file}).output);
    reelkit_result_free(result);
}

TEST(Library, ErrorsComeBackAsCodes) {
    reelkit_options options = options_with_database();
    reelkit_result* result = reinterpret_cast<reelkit_result*>(&options);
    EXPECT_EQ(reelkit_identify_path("/nonexistent/file.mkv", &options, &result), REELKIT_ERROR_OPEN);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(reelkit_identify_path(REELKIT_SOURCE_DIR, &options, &result), REELKIT_ERROR_NOT_REGULAR);
    EXPECT_EQ(reelkit_identify_path(nullptr, &options, &result), REELKIT_ERROR_ARGUMENT);
    EXPECT_EQ(reelkit_identify_path("x", &options, nullptr), REELKIT_ERROR_ARGUMENT);
    EXPECT_STREQ(reelkit_status_message(REELKIT_ERROR_READ), "can't read file");
    EXPECT_STREQ(reelkit_version(), "1.02");

    std::string sample = std::string(REELKIT_SOURCE_DIR) + "/samples/sample.avi";
    options = options_with_database();
    struct Case {
        const char* what;
        int64_t fail_at;
        uint64_t stop_at;
    } cases[] = {
        {"fails at once", 0, UINT64_MAX},
        {"fails after the first KiB", 1024, UINT64_MAX},
        {"ends before the size it gave", -1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes_reader reader{read_file(sample), c.fail_at, 0, c.stop_at};
        result = nullptr;
        EXPECT_EQ(reelkit_identify_reader(read_bytes, &reader, reader.bytes.size(), "sample.avi", &options,
                                          &result),
                  REELKIT_ERROR_READ);
        EXPECT_EQ(result, nullptr);
    }
}

// Run under ThreadSanitizer by tools/test.sh --tsan: threads identify at
// once, each with its own files, through one shared database; every answer
// equals the one-thread answer.
TEST(Library, ThreadsIdentifyAtOnce) {
    std::vector<std::string> files = fixtures();
    reelkit_options options = options_with_database();
    std::vector<std::string> alone;
    for (const std::string& f : files) alone.push_back(json_by_path(f, options));
    std::vector<std::vector<std::string>> seen(2, std::vector<std::string>(files.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < files.size(); ++i) {
                size_t k = t ? files.size() - 1 - i : i;  // the two go opposite ways
                reelkit_result* result = nullptr;
                if (reelkit_identify_path(files[k].c_str(), &options, &result) != REELKIT_OK) continue;
                seen[t][k] = reelkit_result_json(result);
                reelkit_result_free(result);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 2; ++t) EXPECT_EQ(seen[t], alone);
}

}  // namespace
