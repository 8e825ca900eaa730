#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

int64_t file_length(FILE* file) {
    int fd = fileno(file);
    if (fd < 0) {
        // A stream with no descriptor (the library's reader streams, the
        // fuzz targets' memory streams): its length is where its end is,
        // and the position is put back where it was.
        off_t here = ftello(file);
        if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
        off_t end = ftello(file);
        if (fseeko(file, here, SEEK_SET) != 0) return -1;
        return int64_t(end);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool is_over_2gb(FILE* file) {
    return file_length(file) >= (int64_t(1) << 31);
}

bool is_directory(FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* display_name(const char* path) {
    // Linux stores names exactly as typed, so the entry's name is the last
    // component of the path; a path naming nothing gives an empty text.
    thread_local std::string name;
    name.clear();
    struct stat st;
    if (stat(path, &st) != 0) return "";
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.find_last_of('/');
    name = slash == std::string::npos ? p : p.substr(slash + 1);
    return name.c_str();
}

const char* own_executable_path() {
    thread_local char path[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    path[n > 0 ? n : 0] = '\0';
    return path;
}

bool seek_file(FILE* file, int64_t offset, int origin) {
    // off_t is 64 bits on the Linux systems this builds for; fseeko clears
    // the end-of-file indicator on success.
    return fseeko(file, off_t(offset), origin) == 0;
}

int64_t tell_file(FILE* file) { return int64_t(ftello(file)); }

FILE* open_file_by_name(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // A directory, FIFO or device stays a plain stream, as fopen gives it
    // (the callers tell a directory by its descriptor).
    struct stat st;
    FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? open_block_stream(fd, int64_t(st.st_size)) : nullptr;
    if (!file) file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

const char* report_name(const char* path) { return path; }

void use_utf8_names() {}

char** console_arguments(int argc, char** argv, int* count) {
    *count = argc;
    return argv;
}
