// The library scanner's file services on Windows: the wide-character calls,
// so that names in any language work, and long paths in their "\\?\" form.
#include "platform/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <climits>
#include <cstring>

#include "platform/windows/wide_names.h"

// FILETIME counts 100 ns steps since 1601; 11644473600 s lie before 1970.
// Held at the ends of the 64-bit range, as on Linux.
static int64_t unix_time_ns(const FILETIME& time) {
    const int64_t kEpochDifference = 116444736000000000;
    uint64_t ticks = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (ticks > uint64_t(INT64_MAX)) return INT64_MAX;
    int64_t since_1970 = int64_t(ticks) - kEpochDifference;
    if (since_1970 > INT64_MAX / 100) return INT64_MAX;
    if (since_1970 < INT64_MIN / 100) return INT64_MIN;
    return since_1970 * 100;
}

// A reparse point that stands for another path: a symbolic link or a
// junction (mount point). Other reparse points (cloud or deduplicated files)
// are the files themselves.
static bool is_name_surrogate(HANDLE handle, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

// Describes the open file; links_as_links: a name surrogate is kLink.
static bool describe(HANDLE handle, bool links_as_links, EntryInfo* info) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle, &data)) return false;
    if (links_as_links && is_name_surrogate(handle, data.dwFileAttributes)) {
        info->kind = EntryKind::kLink;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info->kind = EntryKind::kDirectory;
    } else {
        info->kind = GetFileType(handle) == FILE_TYPE_DISK ? EntryKind::kRegular : EntryKind::kOther;
    }
    info->loop = false;
    info->size = int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    info->mtime_ns = unix_time_ns(data.ftLastWriteTime);
    info->device = data.dwVolumeSerialNumber;
    info->inode = (uint64_t(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    return true;
}

static const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static bool is_loop_error(DWORD error) {
    return error == ERROR_CANT_RESOLVE_FILENAME;
}

bool entry_info(const char* path, bool follow_links, EntryInfo* info) {
    *info = EntryInfo();
    std::wstring name = system_path(path);
    if (name.empty()) return false;
    // Backup semantics open directories too; only attributes are asked for.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        info->loop = is_loop_error(GetLastError());
        return false;
    }
    bool described = describe(handle, !follow_links, info);
    CloseHandle(handle);
    if (!described) *info = EntryInfo();
    return described;
}

bool list_directory(const char* dir, std::vector<std::string>* names) {
    std::wstring pattern = system_path(child_path(dir, "*").c_str());
    if (pattern.empty()) return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
        found.cFileName[MAX_PATH - 1] = L'\0';
        names->push_back(wide_to_utf8(found.cFileName, wcslen(found.cFileName)));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

std::string child_path(const std::string& dir, const char* name) {
    if (dir.empty()) return name;
    char last = dir.back();
    // "C:" names the drive's current folder: "C:name" stays inside it.
    if (last == '\\' || last == '/' || (last == ':' && dir.size() == 2)) return dir + name;
    return dir + "\\" + name;
}

FILE* open_regular_file(const char* path, OpenFailure* failure, EntryInfo* info) {
    *failure = OpenFailure::kCantOpen;
    EntryInfo found;
    if (!entry_info(path, true, &found)) {
        if (found.loop) *failure = OpenFailure::kLinkLoop;
        return nullptr;
    }
    if (found.kind != EntryKind::kRegular) {
        *failure = OpenFailure::kNotRegular;
        return nullptr;
    }
    std::wstring name = system_path(path);
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (is_loop_error(GetLastError())) *failure = OpenFailure::kLinkLoop;
        return nullptr;
    }
    if (!describe(handle, false, info) || info->kind != EntryKind::kRegular) {
        CloseHandle(handle);
        *failure = OpenFailure::kNotRegular;
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "rb");
    if (!file) {
        _close(fd);
        return nullptr;
    }
    *failure = OpenFailure::kNone;
    return file;
}

void lock_stream(FILE* file) { _lock_file(file); }
void unlock_stream(FILE* file) { _unlock_file(file); }

bool is_terminal(FILE* file) {
    if (!_isatty(_fileno(file))) return false;
    // The progress line redraws itself with terminal escapes, which a
    // console takes once asked to.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode;
    if (GetConsoleMode(handle, &mode)) SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

static HANDLE stream_handle(FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

bool is_regular_stream(FILE* file) {
    HANDLE handle = stream_handle(file);
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

bool input_ready(FILE* file) {
    HANDLE handle = stream_handle(file);
    DWORD available = 0;
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE &&
           PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) && available > 0;
}

FILE* open_list_file(const char* path) {
    // Read in binary mode: the lines are UTF-8 as they stand, a carriage
    // return is dropped below and a byte 0x1A is no end of the list.
    if (strcmp(path, "-") == 0) {
        _setmode(_fileno(stdin), _O_BINARY);
        return stdin;
    }
    std::wstring name = system_path(path);
    return name.empty() ? nullptr : _wfopen(name.c_str(), L"rb");
}

bool read_list_line(FILE* file, std::string* line) {
    line->clear();
    int c;
    bool any = false;
    while ((c = getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        *line += char(c);
    }
    if (!any) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // A list saved by a Windows editor may start with a byte order mark.
    if (line->compare(0, 3, "\xEF\xBB\xBF") == 0) line->erase(0, 3);
    return true;
}

// One scratch file per thread, deleted by the system when the process
// ends; each use writes from its start and reads back what was written.
static FILE* scratch_file() {
    thread_local FILE* scratch = nullptr;
    if (scratch) return scratch;
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, dir);
    if (length == 0 || length > MAX_PATH || !GetTempFileNameW(dir, L"rks", 0, name)) return nullptr;
    HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    scratch = _fdopen(fd, "w+b");
    if (!scratch) _close(fd);
    return scratch;
}

std::string written_text(void (*write)(FILE*, const void*), const void* context) {
    FILE* out = scratch_file();
    if (!out || !seek_file(out, 0, SEEK_SET)) return "";
    write(out, context);
    int64_t length = tell_file(out);
    if (length <= 0 || !seek_file(out, 0, SEEK_SET)) return "";
    std::string text(size_t(length), '\0');
    text.resize(fread(&text[0], 1, text.size(), out));
    return text;
}
