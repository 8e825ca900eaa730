// The library scanner's file services on Linux.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Nanoseconds since 1970, held at the ends of the 64-bit range (years
// beyond 2262 and before 1678).
static int64_t mtime_ns(const struct stat& st) {
    // The limit is INT64_MAX / kNanos = 9223372036. At or above that second count, adding tv_nsec
    // could overflow: 9223372036 s plus 999999999 ns is past INT64_MAX. So the clamp starts at
    // that value and not just above it.
    const int64_t kNanos = 1000000000;
    int64_t seconds = int64_t(st.st_mtim.tv_sec);
    if (seconds >= INT64_MAX / kNanos) return INT64_MAX;
    if (seconds <= INT64_MIN / kNanos) return INT64_MIN;
    return seconds * kNanos + int64_t(st.st_mtim.tv_nsec);
}

// Only the type, size, modification time and device and inode numbers are taken. loop is reset, so
// a caller reusing info never keeps an earlier ELOOP flag.
static void describe(const struct stat& st, EntryInfo* info) {
    info->kind = S_ISREG(st.st_mode)   ? EntryKind::kRegular
                 : S_ISDIR(st.st_mode) ? EntryKind::kDirectory
                 : S_ISLNK(st.st_mode) ? EntryKind::kLink
                                       : EntryKind::kOther;
    info->loop = false;
    info->size = int64_t(st.st_size);
    info->mtime_ns = mtime_ns(st);
    info->device = uint64_t(st.st_dev);
    info->inode = uint64_t(st.st_ino);
}

bool entry_info(const char* path, bool follow_links, EntryInfo* info) {
    struct stat st;
    // stat describes a link's target, while lstat describes the link itself, which is the only way
    // kind can come out as kLink.
    if ((follow_links ? stat(path, &st) : lstat(path, &st)) != 0) {
        *info = EntryInfo();
        // errno is read straight after the failed call, before anything else can change it. This
        // lets a caller tell a link cycle from a missing or unreadable entry.
        info->loop = errno == ELOOP;
        return false;
    }
    describe(st, info);
    return true;
}

bool list_directory(const char* dir, std::vector<std::string>* names) {
    DIR* handle = opendir(dir);
    if (!handle) return false;
    while (struct dirent* entry = readdir(handle)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        // Names are appended in readdir's order, unsorted, and whatever names already held is
        // kept.
        names->push_back(entry->d_name);
    }
    closedir(handle);
    return true;
}

std::string child_path(const std::string& dir, const char* name) {
    // "/" gives "/name", "a/" gives "a/name" and "a" gives "a/name". An empty dir gives "/name".
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

FILE* open_regular_file(const char* path, OpenFailure* failure, EntryInfo* info) {
    struct stat st;
    if (stat(path, &st) != 0) {
        *failure = errno == ELOOP ? OpenFailure::kLinkLoop : OpenFailure::kCantOpen;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *failure = OpenFailure::kNotRegular;
        return nullptr;
    }
    // The stat above refuses FIFOs and devices before open is tried. O_NONBLOCK keeps open from
    // hanging if a FIFO has taken the path meanwhile. O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *failure = errno == ELOOP ? OpenFailure::kLinkLoop : OpenFailure::kCantOpen;
        return nullptr;
    }
    // Checked again on the descriptor, because the path may point elsewhere than it did at the
    // first stat.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *failure = OpenFailure::kNotRegular;
        return nullptr;
    }
    FILE* file = open_block_stream(fd, int64_t(st.st_size));
    if (!file) {
        // No stream was made, so the descriptor is closed here.
        close(fd);
        *failure = OpenFailure::kCantOpen;
        return nullptr;
    }
    *failure = OpenFailure::kNone;
    // info describes the descriptor actually opened, not the earlier stat of the path.
    describe(st, info);
    return file;
}

void lock_stream(FILE* file) { flockfile(file); }
void unlock_stream(FILE* file) { funlockfile(file); }

bool is_terminal(FILE* file) { return isatty(fileno(file)) != 0; }

bool is_regular_stream(FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

bool input_ready(FILE* file) {
    struct pollfd ready = {fileno(file), POLLIN, 0};
    // A zero timeout makes poll return at once, so this never waits for input.
    return poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);
}

// "-" names standard input.
FILE* open_list_file(const char* path) { return strcmp(path, "-") == 0 ? stdin : fopen(path, "r"); }

bool read_list_line(FILE* file, std::string* line) {
    char* text = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&text, &capacity, file);
    if (length < 0) {
        free(text);
        return false;
    }
    // Only the final newline is stripped; a carriage return stays in the line.
    if (length > 0 && text[length - 1] == '\n') --length;
    line->assign(text, size_t(length));
    free(text);
    return true;
}

std::string written_text(void (*write)(FILE*, const void*), const void* context) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return "";
    write(out, context);
    // The memstream's text and size are only final after fclose, so the string is built
    // afterwards.
    fclose(out);
    std::string result(text, size);
    free(text);
    return result;
}
