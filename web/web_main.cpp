// The web page's WebAssembly module: the worker mounts a dropped file, makes
// its folder the current directory and asks for the file by its path there.
// The identification is the library's: one pass over the stream gives the
// report that reelkit-cli -T prints and the object that reelkit-scan --json
// writes. The page reads both texts after each call.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "api/identify_stream.h"
#include "front/driver.h"
#include "front/json_entry.h"
#include "platform/platform.h"
#include "reelkit/reelkit.h"

namespace {

std::string last_report;
std::string last_json;

std::string too_big_text() {
    return written_text([](FILE* out, const void*) { write_too_big(out); }, nullptr);
}

// What the programs write when the file cannot be examined at all.
void set_error(const std::string& path, EntryError error, int64_t size) {
    EntryFacts facts;
    facts.error = error;
    facts.size = size;
    std::unique_ptr<IdentResult> none(new IdentResult());
    last_json = json_entry(path, facts, *none);
    if (!last_json.empty() && last_json.back() == '\n') last_json.pop_back();
    last_report = error == EntryError::kCantOpen ? "Can't open file \"" + path + "\".\n"
                                                 : error_text(error, path) + "\n";
}

}  // namespace

extern "C" {

// Identifies the file at path (relative to the current directory, as the
// page shows it) with the codec database at database. Returns the library's
// status; the texts are ready in either case.
EMSCRIPTEN_KEEPALIVE int web_identify(const char* path, const char* database) {
    last_report.clear();
    last_json.clear();
    struct stat st;
    if (stat(path, &st) != 0) {
        set_error(path, EntryError::kCantOpen, -1);
        return REELKIT_ERROR_OPEN;
    }
    FILE* file = fopen(path, "rb");
    if (!file) {
        set_error(path, EntryError::kCantOpen, int64_t(st.st_size));
        return REELKIT_ERROR_OPEN;
    }
    // Unbuffered: every read the identifiers make reaches the worker as it
    // is, without the C library's read-ahead, so the worker reads the parts
    // of the file they ask for and no more.
    setvbuf(file, nullptr, _IONBF, 0);
    reelkit_options options;
    reelkit_options_init(&options);
    options.database_path = database;
    std::string shown = path;
    size_t slash = shown.find_last_of('/');
    if (slash != std::string::npos) shown = shown.substr(slash + 1);
    reelkit_result* result = nullptr;
    int status = identify_stream(file, int64_t(st.st_size), path, report_file_name_line(shown.c_str()),
                                 &options, [](FILE* f, void*) { return ferror(f) != 0; }, nullptr, &result);
    fclose(file);
    if (status == REELKIT_OK) {
        last_json = reelkit_result_json(result);
        // reelkit-cli refuses a file of 2 GiB or more before reading it; the
        // scanner's object describes it all the same.
        last_report = int64_t(st.st_size) >= (int64_t(1) << 31) ? too_big_text()
                                                                  : reelkit_result_report(result, 1);
    } else {
        set_error(path, status == REELKIT_ERROR_READ ? EntryError::kCantRead : EntryError::kCantOpen,
                  int64_t(st.st_size));
    }
    reelkit_result_free(result);
    return status;
}

// The report of the last call, as reelkit-cli -T prints it.
EMSCRIPTEN_KEEPALIVE const char* web_report() { return last_report.c_str(); }

// The JSON object of the last call, without its line feed.
EMSCRIPTEN_KEEPALIVE const char* web_json() { return last_json.c_str(); }

}  // extern "C"
