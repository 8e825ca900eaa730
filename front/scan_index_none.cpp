// The scanner built without its library index (the Windows build: there is
// no SQLite for its compiler here). Opening an index fails with a message
// that says so; nothing else is ever called without an open index.
#include "front/scan_index.h"

ScanIndex* open_scan_index(const char* path, IndexForm, std::string* error) {
    *error = std::string("index ") + path + ": this build of reelkit-scan has no library index";
    return nullptr;
}

bool index_owns(const ScanIndex*, const std::string&, uint64_t, uint64_t) { return false; }

bool index_lookup(ScanIndex*, const std::string&, const FileStamp&, std::string*) { return false; }

void index_store(ScanIndex*, const std::string&, const FileStamp&, const IndexedEntry&) {}

void index_forget(ScanIndex*, const std::string&) {}

std::vector<std::string> index_remove_unseen(ScanIndex*, const std::vector<std::string>&,
                                             const std::vector<std::string>&) {
    return {};
}

bool index_failed(const ScanIndex*, std::string*) { return false; }

bool close_scan_index(ScanIndex*, std::string*) { return true; }
