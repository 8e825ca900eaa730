// Files mapped into memory on Windows: a read-only view of a file mapping
// object. The view keeps the file and the mapping open, so both handles are
// closed at once.
#include "platform/platform.h"

#include <windows.h>

#include <string>

#include "platform/windows/wide_names.h"

bool map_file(const char* path, uint64_t limit, MappedFile* map) {
    *map = MappedFile();
    std::wstring wide = system_path(path);
    if (wide.empty()) return false;
    // Others may read, write and rename the file meanwhile, as with a file
    // opened by the C runtime.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart >= 0;
    uint64_t length = regular && uint64_t(size.QuadPart) < limit ? uint64_t(size.QuadPart) : limit;
    void* view = nullptr;
    // An empty file has nothing to map (the system refuses a mapping of it).
    if (regular && length > 0) {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, SIZE_T(length)) : nullptr;
        if (mapping) CloseHandle(mapping);
        if (!view) regular = false;
    }
    CloseHandle(file);
    if (!regular) return false;
    if (length > 0) {
        map->data = static_cast<const char*>(view);
        map->size = size_t(length);
        map->view = view;
    }
    return true;
}

void unmap_file(MappedFile* map) {
    if (map->view) UnmapViewOfFile(map->view);
    *map = MappedFile();
}
