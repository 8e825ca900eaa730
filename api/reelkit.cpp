// libreelkit: the public functions of include/reelkit/reelkit.h over the
// chain of identifiers. A file given by path is opened as the scanner opens
// it; a reader becomes a C stream through fopencookie, so the identifiers
// ask it for the same bytes as from a local file.
#include "reelkit/reelkit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "api/identify_stream.h"
#include "front/driver.h"
#include "front/json_entry.h"
#include "front/track_report.h"
#include "model/codec_db.h"
#include "model/ident_record.h"
#include "platform/platform.h"

#ifndef REELKIT_DATABASE_FROM_LIBRARY
// Where the installed database lies, relative to the library's directory.
#define REELKIT_DATABASE_FROM_LIBRARY ""
#endif

// Holds everything one identification produced; the accessors below hand out pointers into these
// strings, so those pointers stay valid until reelkit_result_free.
struct reelkit_result {
    bool recognised = false;
    std::string json;
    std::string report;
    // Equal to report unless the file was recognised; then the Tracks section follows the report's
    // text.
    std::string report_with_tracks;
};

namespace {

const char kVersion[] = "1.02";
const char kDatabaseName[] = "reelkit.cdb";

// ---------------------------------------------------------------------------
// Codec databases: each path is read once and kept until the library is
// unloaded; the identifying threads only read them.

struct Databases {
    std::mutex mutex;
    // Each entry's deleter is free_codec_database, so a database is released through the same
    // module that loaded it.
    std::map<std::string, std::unique_ptr<const LoadedDatabase, void (*)(const LoadedDatabase*)>> by_path;
};

Databases& databases() {
    static Databases* all = new Databases();  // never destroyed: threads may still use it at exit
    return *all;
}

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// reelkit.cdb beside the library; failing that, where the installation puts
// it relative to the library (the programs' directory).
std::string default_database_path() {
    Dl_info info;
    // Without the library's own file name, the bare database name is returned and looked up
    // relative to the working directory.
    if (!dladdr(reinterpret_cast<void*>(&reelkit_version), &info) || !info.dli_fname) return kDatabaseName;
    std::string library = info.dli_fname;
    size_t slash = library.find_last_of('/');
    // The directory keeps its trailing slash, so a library at /usr/lib/libreelkit.so gives
    // "/usr/lib/" and then "/usr/lib/reelkit.cdb".
    std::string dir = slash == std::string::npos ? "" : library.substr(0, slash + 1);
    std::string beside = dir + kDatabaseName;
    if (readable(beside)) return beside;
    std::string installed = dir + REELKIT_DATABASE_FROM_LIBRARY + "/" + kDatabaseName;
    // The installed location is tried only when the macro names a directory; if neither file is
    // readable, the path beside the library is returned so the load reports the failure there.
    if (REELKIT_DATABASE_FROM_LIBRARY[0] && readable(installed)) return installed;
    return beside;
}

const LoadedDatabase* database_for(const char* asked) {
    static std::once_flag once;
    static std::string* fallback = nullptr;
    if (!asked) {
        // The default path is worked out once per process; if that allocation fails, every later
        // call without a path returns null.
        std::call_once(once, [] { fallback = new (std::nothrow) std::string(default_database_path()); });
        if (!fallback) return nullptr;
        asked = fallback->c_str();
    }
    Databases& all = databases();
    std::lock_guard<std::mutex> lock(all.mutex);
    // Entries are keyed by the path string as given, so two spellings of the same file load two
    // copies.
    auto found = all.by_path.find(asked);
    if (found != all.by_path.end()) return found->second.get();
    const LoadedDatabase* db = load_codec_database_file(asked);
    // A failed load is not cached, so the next call tries the file again; identify_stream maps the
    // null to REELKIT_ERROR_MEMORY.
    if (!db) return nullptr;
    all.by_path.emplace(asked, std::unique_ptr<const LoadedDatabase, void (*)(const LoadedDatabase*)>(
                                   db, free_codec_database));
    return db;
}

// ---------------------------------------------------------------------------
// The reader as a C stream.

struct ReaderStream {
    reelkit_read_fn read;
    void* context;
    uint64_t size;
    uint64_t position = 0;
    bool failed = false;  // the reader failed or gave fewer bytes than it should
};

ssize_t stream_read(void* cookie, char* buffer, size_t length) {
    ReaderStream* s = static_cast<ReaderStream*>(cookie);
    // Once the reader has failed, every later read fails too, so the check made after
    // identification still sees it.
    if (s->failed) return -1;
    // Reading stops at the stated size even if the reader could give more; 0 is end of file to
    // stdio.
    if (s->position >= s->size) return 0;
    uint64_t left = s->size - s->position;
    // With size 100, position 90 and a 4096-byte request, only 10 bytes are asked for.
    size_t wanted = left < length ? size_t(left) : length;
    size_t got = 0;
    // A reader may give less than asked; only nothing at all before the
    // size it stated is a failure.
    while (got < wanted) {
        int64_t n = s->read(s->context, s->position + got, buffer + got, wanted - got);
        // A reader that claims more bytes than were asked for is treated like one that failed.
        if (n <= 0 || uint64_t(n) > wanted - got) {
            s->failed = true;
            return -1;
        }
        got += size_t(n);
    }
    // The position moves only after the whole count arrived, so a failed read leaves it where it
    // was.
    s->position += got;
    return ssize_t(got);
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
    ReaderStream* s = static_cast<ReaderStream*>(cookie);
    int64_t base = 0;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = int64_t(s->position); break;
        case SEEK_END: base = int64_t(s->size); break;
        default: return -1;
    }
    int64_t to = 0;
    // SEEK_END with offset -10 on a 100-byte reader lands at 90; a negative or overflowing target
    // is refused and the position is kept; a target past the end is allowed and later reads return
    // 0.
    if (__builtin_add_overflow(base, int64_t(*offset), &to) || to < 0) return -1;
    s->position = uint64_t(to);
    *offset = to;
    return 0;
}

// The ReaderStream lives on the caller's stack, so closing has nothing to free.
int stream_close(void*) { return 0; }

// ---------------------------------------------------------------------------
// Identification.

ChainSettings settings_of(const reelkit_options* options) {
    ChainSettings settings = default_chain_settings();
    // Given options replace all three settings; nothing is merged with the defaults.
    if (options) settings = ChainSettings{options->end_budget, options->embedded_limit, options->atom_limit};
    return settings;
}

// Runs a writer that prints to a FILE and returns what it printed; the memory stream's text and
// size are complete only after fclose, and an unopenable stream gives an empty string.
std::string stream_text(void (*write)(FILE*, const void*), const void* data) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return "";
    write(out, data);
    fclose(out);
    std::string result(text, size);
    free(text);
    return result;
}

// Carries the report's inputs through the single pointer that a captureless lambda, used as a
// plain function pointer, can receive.
struct ReportParts {
    const std::string* file_name_line;
    IdentifyOutcome outcome;
    const IdentResult* record;
};

}  // namespace

int identify_stream(FILE* file, int64_t size, const std::string& path, const std::string& file_name_line,
                    const reelkit_options* options, bool (*failed)(FILE*, void*), void* failed_context,
                    reelkit_result** out) {
    // The database is resolved before the stream is touched, so a missing database fails the call
    // without reading anything.
    const LoadedDatabase* db = database_for(options ? options->database_path : nullptr);
    if (!db) return REELKIT_ERROR_MEMORY;
    std::unique_ptr<IdentResult> record(new (std::nothrow) IdentResult());
    if (!record) return REELKIT_ERROR_MEMORY;
    // What the record owns (tracks, chapters) is released on every return.
    struct Release {
        IdentResult* record;
        ~Release() { clear_ident_result(record); }
    } release{record.get()};
    // The identifiers and the output writers look codecs up in the database set here; every path
    // that returns after this point resets it to null.
    use_codec_database(db);
    // The stream's lock is taken once for the whole identification pass.
    flockfile(file);
    IdentifyOutcome outcome = identify_file(file, record.get(), settings_of(options));
    funlockfile(file);
    // The identifiers take a read error for the end of the file; the
    // library reports it instead of what was collected.
    if (failed(file, failed_context)) {
        use_codec_database(nullptr);
        return REELKIT_ERROR_READ;
    }

    std::unique_ptr<reelkit_result> result(new (std::nothrow) reelkit_result());
    if (!result) {
        use_codec_database(nullptr);
        return REELKIT_ERROR_MEMORY;
    }
    // The outputs look the tracks' codecs up too, in the same database.
    EntryFacts facts;
    facts.size = size;
    facts.outcome = outcome;
    result->recognised = outcome == kRecognised;
    result->json = options && options->ffprobe ? ffprobe_entry(path, facts, *record) : json_entry(path, facts, *record);
    // The JSON writers end with a newline; the stored object has none.
    if (!result->json.empty() && result->json.back() == '\n') result->json.pop_back();
    ReportParts parts{&file_name_line, outcome, record.get()};
    result->report = stream_text(
        [](FILE* f, const void* data) {
            const ReportParts* p = static_cast<const ReportParts*>(data);
            fputs(p->file_name_line->c_str(), f);
            write_outcome(f, p->outcome, *p->record);
        },
        &parts);
    result->report_with_tracks = result->report;
    // Only a recognised file gets the Tracks section, so otherwise both reports are identical.
    if (outcome == kRecognised)
        result->report_with_tracks += stream_text(
            [](FILE* f, const void* data) { write_track_section(f, *static_cast<const IdentResult*>(data)); },
            record.get());
    use_codec_database(nullptr);
    *out = result.release();
    return REELKIT_OK;
}

std::string report_file_name_line(const char* shown) {
    std::string line = "   File Name:  ";
    return line + shown + "\n";
}

extern "C" {

const char* reelkit_version(void) { return kVersion; }

// A status outside the known codes gives "unknown status" rather than a null pointer.
const char* reelkit_status_message(int status) {
    switch (status) {
        case REELKIT_OK: return "no error";
        case REELKIT_ERROR_ARGUMENT: return "invalid argument";
        case REELKIT_ERROR_OPEN: return "can't open file";
        case REELKIT_ERROR_NOT_REGULAR: return "not a regular file";
        case REELKIT_ERROR_LINK_LOOP: return "symbolic link loop";
        case REELKIT_ERROR_READ: return "can't read file";
        case REELKIT_ERROR_MEMORY: return "out of memory";
        case REELKIT_ERROR_UNSUPPORTED: return "not supported by this build";
    }
    return "unknown status";
}

// Fills the same defaults that a null options pointer gives identify_stream.
void reelkit_options_init(reelkit_options* options) {
    if (!options) return;
    ChainSettings defaults = default_chain_settings();
    options->end_budget = defaults.end_budget;
    options->embedded_limit = defaults.embedded_limit;
    options->atom_limit = defaults.atom_limit;
    options->database_path = nullptr;
    options->ffprobe = 0;
}

int reelkit_identify_path(const char* path, const reelkit_options* options, reelkit_result** result) {
    if (!result) return REELKIT_ERROR_ARGUMENT;
    *result = nullptr;
    if (!path) return REELKIT_ERROR_ARGUMENT;
    // Only a regular file is opened, so a FIFO or device cannot hang the
    // call; the type is checked again on the open descriptor.
    struct stat st;
    // stat follows symbolic links, so a loop shows up here as ELOOP.
    if (stat(path, &st) != 0) return errno == ELOOP ? REELKIT_ERROR_LINK_LOOP : REELKIT_ERROR_OPEN;
    if (!S_ISREG(st.st_mode)) return REELKIT_ERROR_NOT_REGULAR;
    // O_NONBLOCK keeps the open from waiting if the path was replaced by a FIFO after stat; fstat
    // then checks the type of what was actually opened.
    int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? REELKIT_ERROR_LINK_LOOP : REELKIT_ERROR_OPEN;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return REELKIT_ERROR_NOT_REGULAR;
    }
    FILE* file = open_block_stream(fd, int64_t(st.st_size));
    if (!file) {
        close(fd);
        return REELKIT_ERROR_MEMORY;
    }
    std::string shown = path;
    size_t slash = shown.find_last_of('/');
    // "videos/a.mkv" is shown as "a.mkv"; a path without a slash is shown whole.
    if (slash != std::string::npos) shown = shown.substr(slash + 1);
    int status = identify_stream(
        file, int64_t(st.st_size), path, report_file_name_line(shown.c_str()), options,
        [](FILE* f, void*) { return ferror(f) != 0; }, nullptr, result);
    fclose(file);
    return status;
}

int reelkit_identify_reader(reelkit_read_fn read, void* context, uint64_t size, const char* name,
                            const reelkit_options* options, reelkit_result** result) {
    if (!result) return REELKIT_ERROR_ARGUMENT;
    *result = nullptr;
    // The size must fit the int64_t that identify_stream and the seek positions use.
    if (!read || size > uint64_t(INT64_MAX)) return REELKIT_ERROR_ARGUMENT;
    // The cookie points at this local, so the stream is closed before the function returns.
    ReaderStream stream{read, context, size};
    // No write function: the stream is read-only.
    cookie_io_functions_t functions{stream_read, nullptr, stream_seek, stream_close};
    FILE* file = fopencookie(&stream, "rb", functions);
    if (!file) return REELKIT_ERROR_MEMORY;
    std::string path = name ? name : "";
    std::string shown = path;
    size_t slash = shown.find_last_of('/');
    if (slash != std::string::npos) shown = shown.substr(slash + 1);
    int status = identify_stream(
        file, int64_t(size), path, report_file_name_line(shown.c_str()), options,
        [](FILE* f, void* s) { return ferror(f) != 0 || static_cast<ReaderStream*>(s)->failed; }, &stream,
        result);
    fclose(file);
    return status;
}

// A null result gives an empty string rather than a null pointer, as the report accessor below
// does too.
const char* reelkit_result_json(const reelkit_result* result) { return result ? result->json.c_str() : ""; }

const char* reelkit_result_report(const reelkit_result* result, int with_tracks) {
    if (!result) return "";
    return with_tracks ? result->report_with_tracks.c_str() : result->report.c_str();
}

// A null result counts as not recognised.
int reelkit_result_recognised(const reelkit_result* result) { return result && result->recognised ? 1 : 0; }

void reelkit_result_free(reelkit_result* result) { delete result; }

}  // extern "C"
