// The web page's WebAssembly module: the worker mounts a dropped file, makes
// its folder the current directory and asks for the file by its path there.
// The identification is the library's: one pass over the stream gives the
// report that reelkit-cli -T prints and the object that reelkit-scan --json
// writes. The page reads both texts after each call.
#include <emscripten/emscripten.h>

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

// What the programs write when the file cannot be examined: the scanner's
// error object, and reelkit-cli's line (which names every failure to open
// alike).
void set_error(const std::string& path, EntryError error, int64_t size) {
    EntryFacts facts;
    facts.error = error;
    facts.size = size;
    std::unique_ptr<IdentResult> none(new IdentResult());
    last_json = json_entry(path, facts, *none);
    if (!last_json.empty() && last_json.back() == '\n') last_json.pop_back();
    last_report = error == EntryError::kCantRead ? error_text(error, path) + "\n"
                                                 : "Can't open file \"" + path + "\".\n";
}

EntryError open_error(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::kNone: break;
        case OpenFailure::kCantOpen: return EntryError::kCantOpen;
        case OpenFailure::kNotRegular: return EntryError::kNotRegular;
        case OpenFailure::kLinkLoop: return EntryError::kLinkLoop;
    }
    return EntryError::kCantOpen;
}

}  // namespace

extern "C" {

// Identifies the file at path (relative to the current directory, as the
// page shows it) with the codec database at database. Returns the library's
// status; the texts are ready in either case.
EMSCRIPTEN_KEEPALIVE int web_identify(const char* path, const char* database) {
    last_report.clear();
    last_json.clear();
    OpenFailure failure = OpenFailure::kNone;
    EntryInfo info;
    FILE* file = open_regular_file(path, &failure, &info);
    if (!file) {
        set_error(path, open_error(failure), -1);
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
    int status = identify_stream(file, info.size, path, report_file_name_line(shown.c_str()), &options,
                                 [](FILE* f, void*) { return ferror(f) != 0; }, nullptr, &result);
    fclose(file);
    if (status == REELKIT_OK) {
        last_json = reelkit_result_json(result);
        // reelkit-cli refuses a file of 2 GiB or more before reading it; the
        // scanner's object describes it all the same.
        last_report = info.size >= (int64_t(1) << 31) ? too_big_text() : reelkit_result_report(result, 1);
    } else {
        EntryError error = status == REELKIT_ERROR_READ ? EntryError::kCantRead : EntryError::kCantOpen;
        set_error(path, error, info.size);
    }
    reelkit_result_free(result);
    return status;
}

// The report of the last call, as reelkit-cli -T prints it.
EMSCRIPTEN_KEEPALIVE const char* web_report() { return last_report.c_str(); }

// The JSON object of the last call, without its line feed.
EMSCRIPTEN_KEEPALIVE const char* web_json() { return last_json.c_str(); }

}  // extern "C"
