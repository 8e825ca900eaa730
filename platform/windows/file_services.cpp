// File services of the Windows build: sizes from the file's handle, names as
// the file system stores them, 64-bit positions.
#include "platform/platform.h"

#include <windows.h>
#include <io.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/windows/wide_names.h"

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

// Set once, before any thread starts, by the scanner.
static bool utf8_names = false;

FILE* open_file_by_name(const char* path) {
    std::wstring wide = system_path(path);
    if (wide.empty()) return nullptr;
    return _wfopen(wide.c_str(), L"rb");
}

// The C runtime's streams read as they are asked; there is nothing to plan.
void plan_window(FILE*, int64_t, int64_t) {}

const char* display_name(const char* path) {
    // The directory entry's own name, in the letter case it was stored with,
    // whatever case the path was typed in.
    thread_local std::string name;
    name.clear();
    std::wstring wide = system_path(path);
    if (wide.empty()) return name.c_str();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return name.c_str();
    FindClose(search);
    found.cFileName[MAX_PATH - 1] = L'\0';
    size_t length = wcslen(found.cFileName);
    name = utf8_names ? wide_to_utf8(found.cFileName, length) : wide_to_ansi(found.cFileName, length);
    return name.c_str();
}

const char* report_name(const char* path) {
    if (utf8_names) return path;
    thread_local std::string name;
    std::wstring wide = utf8_to_wide(path);
    name = wide_to_ansi(wide.data(), wide.size());
    return name.c_str();
}

void use_utf8_names() { utf8_names = true; }

// The C runtime's own split of the UTF-16 command line (msvcrt.dll), the one
// a wmain program gets; wildcards are not expanded, as for main.
struct StartupInfo {
    int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              StartupInfo* info);

char** console_arguments(int argc, char** argv, int* count) {
    *count = argc;
    int wide_count = 0;
    wchar_t** wide_argv = nullptr;
    wchar_t** wide_env = nullptr;
    StartupInfo info{0};
    if (__wgetmainargs(&wide_count, &wide_argv, &wide_env, 0, &info) < 0 || !wide_argv ||
        wide_count <= 0) {
        return argv;
    }
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    texts.clear();
    for (int i = 0; i < wide_count; ++i) {
        texts.push_back(wide_to_utf8(wide_argv[i], wcslen(wide_argv[i])));
    }
    pointers.clear();
    for (std::string& text : texts) pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    *count = wide_count;
    return pointers.data();
}

const char* own_executable_path() {
    static const DWORD kLimit = 32768;
    std::vector<wchar_t> wide(kLimit);
    thread_local std::string path;
    DWORD n = GetModuleFileNameW(nullptr, wide.data(), kLimit);
    // A full buffer means the path was cut short: no path is better.
    if (n == 0 || n >= kLimit) n = 0;
    path = wide_to_utf8(wide.data(), n);
    return path.c_str();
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
