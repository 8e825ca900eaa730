// Streams over regular files that read each aligned block of the file once.
//
// The identifiers walk a file with seeks and short reads, often back to a
// place they have read before (a chunk's header, a window searched again
// from its start). A plain C stream forgets its buffer on every seek and
// asks the system again, once for the position and once for the bytes; here
// every block of the file that has been read stays in memory for the life of
// the stream, so a seek is arithmetic and a block is read from the file at
// most once (unless more blocks are read than the cache holds). The stream
// reads with pread, at the positions asked for and no further, and tells the
// kernel not to read ahead: the identifiers read headers, not whole files.
// Inside a window that an identifier announces (plan_window), reads that
// follow one another grow, so that a long window costs a few system calls.
#include "platform/platform.h"

#ifdef __EMSCRIPTEN__
// The web page's worker keeps blocks of the chosen file itself and counts
// what the identifiers ask for: its streams stay plain and unbuffered.
FILE* open_block_stream(int fd, int64_t) { return fdopen(fd, "rb"); }
void plan_window(FILE*, int64_t, int64_t) {}
#else

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// The file system's usual block, and the C library's buffer over the
// stream: a short read costs one block, as it did with a plain stream.
constexpr int64_t kBlock = 4096;
// The blocks one stream keeps, 1 MiB: more than every window an identifier
// reads together. Past that the oldest block gives its place up.
constexpr size_t kCacheBlocks = 256;
// Blocks are allocated in groups of this many, as a stream needs them.
constexpr size_t kGroupBlocks = 16;
// The largest read, in blocks (64 KiB): reads inside a window double up to
// this size as they follow one another.
constexpr int64_t kLargestRun = 16;
// The last block a read may start at: the blocks of its largest read still
// have positions below 2^63.
constexpr int64_t kLastBlock = INT64_MAX / kBlock - 2 * kLargestRun;

struct Slot {
    int64_t block = -1;    // which block of the file; -1: free
    int64_t length = 0;    // bytes held: less than kBlock at the file's end
    unsigned char* bytes = nullptr;
};

struct BlockStream {
    int fd = -1;
    FILE* file = nullptr;
    int64_t size = 0;  // the file's length when it was opened: its end
    int64_t position = 0;
    std::unordered_map<int64_t, size_t> index;  // block number to slot
    std::vector<Slot> slots;
    std::vector<std::unique_ptr<unsigned char[]>> groups;
    size_t next_victim = 0;  // the slot given up next once all are in use
    // The window announced last ([window_first, window_end) in blocks), and
    // the blocks the last read within it fetched.
    int64_t window_first = 0;
    int64_t window_end = 0;
    int64_t last_first = -1;
    int64_t last_end = -1;
    BlockStream* next_open = nullptr;  // the thread's other open streams
    // The C library's buffer over the stream: one block, so that it never
    // asks for more than the block a read begins in.
    char buffer[kBlock];
};

// A closed stream kept for the thread's next open: its blocks' storage and
// its index are used again without allocating. It keeps at most this many
// groups of blocks (256 KiB), so that a thread that once read a long window
// does not hold on to the whole cache; released when the thread ends.
constexpr size_t kSpareGroups = 4;
struct SpareStream {
    BlockStream* stream = nullptr;
    ~SpareStream() { delete stream; }
};

// The streams this thread has open, so that plan_window finds a FILE's own
// state.
thread_local BlockStream* open_streams = nullptr;
thread_local SpareStream spare;

// Keeps a closed stream as the thread's spare, or releases it when there
// is one already.
void keep_or_release(BlockStream* s) {
    if (spare.stream) {
        delete s;
        return;
    }
    s->index.clear();
    s->slots.clear();
    if (s->groups.size() > kSpareGroups) s->groups.resize(kSpareGroups);
    spare.stream = s;
}

BlockStream* find_open(FILE* file) {
    for (BlockStream* s = open_streams; s; s = s->next_open)
        if (s->file == file) return s;
    return nullptr;
}

void forget_open(BlockStream* stream) {
    for (BlockStream** link = &open_streams; *link; link = &(*link)->next_open) {
        if (*link == stream) {
            *link = stream->next_open;
            return;
        }
    }
}

// A slot for a new block: a free one, a new one while the cache is below its
// size, else the one that has been in use longest.
Slot* take_slot(BlockStream* s) {
    if (s->slots.size() < kCacheBlocks) {
        if (s->slots.size() == s->groups.size() * kGroupBlocks)
            s->groups.emplace_back(new unsigned char[kGroupBlocks * kBlock]);
        Slot slot;
        size_t n = s->slots.size();
        slot.bytes = s->groups[n / kGroupBlocks].get() + (n % kGroupBlocks) * kBlock;
        s->slots.push_back(slot);
        return &s->slots.back();
    }
    Slot* slot = &s->slots[s->next_victim];
    s->next_victim = (s->next_victim + 1) % kCacheBlocks;
    if (slot->block >= 0) s->index.erase(slot->block);
    slot->block = -1;
    return slot;
}

bool is_cached(const BlockStream* s, int64_t block) { return s->index.count(block) != 0; }

// Reads blocks [first, end) of the file, none of them cached, with one
// pread (more only when the system returns less than asked before the end).
// Blocks past the file's end are kept as empty. The end is the length the
// file had when it was opened, as for seeks from the end: no read is made
// from there on, so a small file takes one read and not a second that finds
// nothing. (A length of 0, as some system files give whatever they hold,
// reads on until the system has no more.) False on a read error.
bool fetch(BlockStream* s, int64_t first, int64_t end) {
    Slot* taken[kLargestRun];
    struct iovec parts[kLargestRun];
    const int count = int(end - first);
    for (int i = 0; i < count; ++i) {
        taken[i] = take_slot(s);
        parts[i].iov_base = taken[i]->bytes;
        parts[i].iov_len = size_t(kBlock);
    }
    int64_t want = int64_t(count) * kBlock;
    if (s->size > 0) {
        const int64_t left = s->size - first * kBlock;
        want = left <= 0 ? 0 : left < want ? left : want;
    }
    int64_t got = 0;
    while (got < want) {
        // Moves past the parts already filled; a short read leaves the
        // next part partly filled. The parts end where the file did.
        int part = int(got / kBlock);
        struct iovec rest[kLargestRun];
        int parts_left = count - part;
        memcpy(rest, parts + part, sizeof(struct iovec) * size_t(parts_left));
        rest[0].iov_base = static_cast<unsigned char*>(rest[0].iov_base) + got % kBlock;
        rest[0].iov_len -= size_t(got % kBlock);
        size_t room = size_t(want - got);
        for (int i = 0; i < parts_left; ++i) {
            if (rest[i].iov_len >= room) {
                rest[i].iov_len = room;
                parts_left = i + 1;
                break;
            }
            room -= rest[i].iov_len;
        }
        ssize_t n = preadv(s->fd, rest, parts_left, off_t(first * kBlock + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            for (int i = 0; i < count; ++i) taken[i]->block = -1;
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    for (int i = 0; i < count; ++i) {
        int64_t held = got - int64_t(i) * kBlock;
        taken[i]->block = first + i;
        taken[i]->length = held <= 0 ? 0 : held < kBlock ? held : kBlock;
        s->index[first + i] = size_t(taken[i] - s->slots.data());
    }
    return true;
}

// Brings block into the cache together with the blocks the same read
// should take: the rest of what the caller asked for (up to need_end), and
// inside the announced window, when this read carries on from the last one
// there in either direction, twice as many blocks as that one took.
bool fetch_for(BlockStream* s, int64_t block, int64_t need_end) {
    int64_t first = block;
    int64_t end = block + 1;
    while (end < need_end && end - first < kLargestRun && !is_cached(s, end)) ++end;
    const bool in_window = block >= s->window_first && block < s->window_end;
    if (in_window && s->last_first >= 0) {
        int64_t grown = 2 * (s->last_end - s->last_first);
        if (grown > kLargestRun) grown = kLargestRun;
        if (block == s->last_end) {
            while (end - first < grown && end < s->window_end && !is_cached(s, end)) ++end;
        } else if (block + 1 == s->last_first) {
            while (end - first < grown && first > s->window_first && !is_cached(s, first - 1)) --first;
        }
    }
    if (!fetch(s, first, end)) return false;
    if (in_window) {
        s->last_first = first;
        s->last_end = end;
    }
    return true;
}

ssize_t stream_read(void* cookie, char* buf, size_t size) {
    BlockStream* s = static_cast<BlockStream*>(cookie);
    size_t done = 0;
    while (done < size) {
        const int64_t block = s->position / kBlock;
        const int64_t offset = s->position % kBlock;
        auto found = s->index.find(block);
        // The C library fills its buffer from wherever the stream stands, a
        // block's worth: the next block is read only when a read begins in
        // it, as the identifier asks for it, not to fill the buffer's rest.
        if (found == s->index.end() && done > 0) break;
        if (found == s->index.end()) {
            // A block this far out lies past the end of any file; it is not
            // read, and the reads it would take cannot overflow a position.
            if (block > kLastBlock) break;
            // The same read takes the blocks that the request covers whole
            // (a large read goes straight to the caller's memory).
            int64_t request_end;
            if (__builtin_add_overflow(s->position, int64_t(size - done), &request_end)) request_end = INT64_MAX;
            const int64_t need_end = request_end / kBlock;
            if (!fetch_for(s, block, need_end)) return done > 0 ? ssize_t(done) : -1;
            found = s->index.find(block);
        }
        const Slot& slot = s->slots[found->second];
        if (offset >= slot.length) break;  // the end of the file
        size_t n = size_t(slot.length - offset);
        if (n > size - done) n = size - done;
        memcpy(buf + done, slot.bytes + offset, n);
        done += n;
        s->position += int64_t(n);
        if (slot.length < kBlock && s->position >= block * kBlock + slot.length) break;
    }
    return ssize_t(done);
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
    BlockStream* s = static_cast<BlockStream*>(cookie);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = s->position;
    } else if (whence == SEEK_END) {
        base = s->size;
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    int64_t target;
    if (__builtin_add_overflow(base, int64_t(*offset), &target) || target < 0) {
        errno = EINVAL;
        return -1;
    }
    s->position = target;
    *offset = off64_t(target);
    return 0;
}

int stream_close(void* cookie) {
    BlockStream* s = static_cast<BlockStream*>(cookie);
    forget_open(s);
    int status = close(s->fd);
    keep_or_release(s);
    return status;
}

}  // namespace

FILE* open_block_stream(int fd, int64_t size) {
    BlockStream* s = spare.stream ? spare.stream : new BlockStream;
    spare.stream = nullptr;
    s->fd = fd;
    s->size = size;
    s->position = 0;
    s->index.clear();
    for (Slot& slot : s->slots) slot.block = -1;
    s->slots.clear();
    // Slots are handed out by address: the vector never moves them.
    s->slots.reserve(kCacheBlocks);
    s->next_victim = 0;
    s->window_first = s->window_end = 0;
    s->last_first = s->last_end = -1;
    cookie_io_functions_t functions{stream_read, nullptr, stream_seek, stream_close};
    FILE* file = fopencookie(s, "rb", functions);
    if (!file) {
        keep_or_release(s);
        return nullptr;
    }
    setvbuf(file, s->buffer, _IOFBF, sizeof s->buffer);
    // The identifiers read headers; the kernel's read-ahead would read
    // whole small files and more of large ones than they look at.
    posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    s->file = file;
    s->next_open = open_streams;
    open_streams = s;
    return file;
}

void plan_window(FILE* file, int64_t start, int64_t end) {
    BlockStream* s = find_open(file);
    if (!s) return;
    if (start < 0) start = 0;
    s->window_first = start / kBlock;
    s->window_end = end <= start ? s->window_first : (end - 1) / kBlock + 1;
    s->last_first = s->last_end = -1;
}

#endif  // __EMSCRIPTEN__
