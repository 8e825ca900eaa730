// reelkit-scan: examines every file under the given paths with the same chain
// of identifiers as reelkit-cli, on several threads, and writes one entry per
// file in the order the paths were given and walked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class ScanOutput {
    kSummary,  // one line per file: the path, a colon, a short summary
    kReport,   // reelkit-cli's report per file, separated by an empty line
    kJson,     // JSON Lines: one object per file
    kFfprobe,  // JSON Lines in ffprobe's shape (front/ffprobe_json.h)
};

struct ScanOptions {
    ScanOutput output = ScanOutput::kSummary;
    int jobs = 0;                  // worker threads; 0: one per processor
    bool follow_symlinks = false;  // follow links met while walking directories
    const char* files_from = nullptr;  // a file of paths, one a line; "-": standard input
    const char* index = nullptr;       // the library index, an SQLite database
    bool all = false;                  // with an index: write unchanged files too
    std::vector<std::string> paths;
};

// Scans the paths of options, writing the entries to out and progress (only
// when progress is a terminal) to progress. Returns 0 when every file was
// examined, 1 when any could not be opened or read, 2 when the index could
// not be opened or written (the reason goes to standard error).
int run_scan(const ScanOptions& options, FILE* out, FILE* progress);
