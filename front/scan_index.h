// The library index of reelkit-scan --index: an SQLite database that keeps,
// for every file examined, its size, modification time and inode and the
// entry the scanner wrote for it, so that a later run opens only the files
// that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a file's stat says; a file whose stamp equals its row's is taken as
// unchanged.
struct FileStamp {
    int64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t inode = 0;
};

// The three forms the scanner writes a file's entry in, each without its
// last line feed for the JSON object and the summary line.
enum class IndexForm { kJson, kSummary, kReport };

struct IndexedEntry {
    std::string json;     // the --json object, without the line feed
    std::string summary;  // the one-line form, without the line feed
    std::string report;   // the --report form, as written
};

struct ScanIndex;

// Opens the index at path, creating it when it does not exist or is an
// empty file, and takes it for this run (another run waits for it a few
// seconds). form is the column lookups return. On failure returns nullptr
// with the reason, naming the file, in *error; the file is left as it was.
ScanIndex* open_scan_index(const char* path, IndexForm form, std::string* error);

// True for the index's own files (the database, its WAL, shared-memory and
// journal files) met in the walk, by path and by the file's identity (device
// and inode): they are not part of the library.
bool index_owns(const ScanIndex* index, const std::string& path, uint64_t device, uint64_t inode);

// Looks path up. True when its row's stamp equals stamp: the row is marked
// as seen in this run and *stored (when not null) receives its text in the
// form asked at open. False when there is no such row, the stamp differs or
// the index failed (see index_failed).
bool index_lookup(ScanIndex* index, const std::string& path, const FileStamp& stamp,
                  std::string* stored);

// Writes the row of a file just examined and marks it seen; the writes go in
// batches, each one transaction.
void index_store(ScanIndex* index, const std::string& path, const FileStamp& stamp,
                 const IndexedEntry& entry);

// Deletes the row of path, if any: the file could not be examined in this
// run, so what the row says no longer holds.
void index_forget(ScanIndex* index, const std::string& path);

// Deletes the rows under the given roots (each root itself, and everything
// below it when it is a directory) that were not seen in this run, except
// those under a kept path (a directory that could not be read), and returns
// their paths in byte order.
std::vector<std::string> index_remove_unseen(ScanIndex* index, const std::vector<std::string>& roots,
                                             const std::vector<std::string>& kept);

// True once an SQLite call failed; *error then tells why.
bool index_failed(const ScanIndex* index, std::string* error);

// Commits the last batch (unless the index failed) and closes the index.
// Returns false, with the reason in *error, when that failed.
bool close_scan_index(ScanIndex* index, std::string* error);
