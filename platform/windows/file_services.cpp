// File services of the Windows build: sizes from the file's handle, names as
// the file system stores them, 64-bit positions.
#include "platform/platform.h"

#include <windows.h>
#include <io.h>

#include <climits>
#include <cstring>

static HANDLE handle_of(FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// The 64-bit size of the open file, or -1 when the system cannot report it.
static int64_t file_size64(FILE* file) {
    HANDLE handle = handle_of(file);
    LARGE_INTEGER size;
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size)) return -1;
    return int64_t(size.QuadPart);
}

int64_t file_length(FILE* file) { return file_size64(file); }

bool is_over_2gb(FILE* file) {
    int64_t size = file_size64(file);
    return size >= (int64_t(1) << 31);
}

bool is_directory(FILE* file) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE handle = handle_of(file);
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

const char* display_name(const char* path) {
    // The directory entry's own name, in the letter case it was stored with,
    // whatever case the path was typed in.
    static char name[MAX_PATH];
    name[0] = '\0';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return name;
    memcpy(name, found.cFileName, sizeof name);
    name[sizeof name - 1] = '\0';
    FindClose(search);
    return name;
}

const char* own_executable_path() {
    static char path[32768];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A full buffer means the path was cut short: no path is better.
    if (n == 0 || n >= sizeof path) n = 0;
    path[n] = '\0';
    return path;
}

bool seek_file(FILE* file, int64_t offset, int origin) {
    if (_fseeki64(file, offset, origin) != 0) return false;
    // Some C runtimes (Wine's among them) leave the end-of-file indicator
    // set after a successful seek; C clears it, and a walk that tests it
    // after seeking back from the end would stop early.
    clearerr(file);
    return true;
}

int64_t tell_file(FILE* file) { return int64_t(_ftelli64(file)); }
