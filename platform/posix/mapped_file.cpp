// Files mapped into memory on Linux.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool map_file(const char* path, uint64_t limit, MappedFile* map) {
    *map = MappedFile();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
    uint64_t length = regular && uint64_t(st.st_size) < limit ? uint64_t(st.st_size) : limit;
    void* view = nullptr;
    // An empty file has nothing to map (mmap refuses a length of 0).
    if (regular && length > 0) {
        view = mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd, 0);
        if (view == MAP_FAILED) regular = false;
    }
    // The mapping keeps the file's bytes reachable without the descriptor.
    close(fd);
    if (!regular) return false;
    if (length > 0) {
        map->data = static_cast<const char*>(view);
        map->size = size_t(length);
        map->view = view;
    }
    return true;
}

void unmap_file(MappedFile* map) {
    if (map->view) munmap(map->view, map->size);
    *map = MappedFile();
}
