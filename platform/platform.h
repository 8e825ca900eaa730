// The few operating-system services the program needs, behind one small
// interface: file size and name, 64-bit positions, text conversion,
// text-mode line reading, the program's own path, and what the windowed
// front ends need. One implementation per system: platform/posix/ for Linux,
// platform/windows/ for Windows; the build picks one. The files directly in
// platform/ serve both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Size of the open file in bytes, or -1 when it cannot be had. Does not move
// the stream's position. The single-file front ends refuse files of 2^31
// bytes or more before identifying; the scanner has no such limit.
int64_t file_length(FILE* file);

// True when the open file is 2^31 bytes or larger. A size query that fails
// answers false.
bool is_over_2gb(FILE* file);

// Moves the stream to offset bytes from origin (SEEK_SET, SEEK_CUR or
// SEEK_END) with 64-bit arithmetic, since long is 32 bits on Windows. True on
// success, and then the end-of-file indicator is clear, as it is after any
// successful seek in C: the walks rely on it.
bool seek_file(FILE* file, int64_t offset, int origin);

// The stream's current position as a 64-bit count, or -1 on failure.
int64_t tell_file(FILE* file);

// True when the open stream is a directory (Linux lets fopen open one).
bool is_directory(FILE* file);

// File names. On Linux a name is its bytes as they stand. On Windows the
// programs hold every name as UTF-8 text, taken from the system's UTF-16
// command line, and open files by their UTF-16 names, so that a name in any
// language works whatever the code pages.

// Opens the file that path names for reading, in binary mode; null when it
// cannot be opened. On Linux a regular file opens as a block stream (below).
FILE* open_file_by_name(const char* path);

// Linux: a stream over the regular file open on fd (which the stream owns
// and closes) of size bytes, as the caller found it on the open file: its
// end for seeks from the end. The stream keeps every aligned block it reads,
// so that seeks cost no system call and each block of the file is read at
// most once, and it asks the kernel not to read ahead. Null when the stream
// cannot be made (fd is then still open).
FILE* open_block_stream(int fd, int64_t size);

// Tells the stream that the caller is about to read within bytes [start,
// end) of the file, a window: a block stream then reads a run of reads
// there in fewer, larger reads that stay inside it. Other streams ignore it.
void plan_window(FILE* file, int64_t start, int64_t end);

// A regular file's first bytes seen in place, read-only: the system brings
// in only the pages that are touched, and nothing is copied. The bytes must
// not be used once the file has been cut short by another program (on Linux
// touching a page past the new end faults), so map only a file that keeps its
// length while it is mapped, such as the codec database beside the program.
struct MappedFile {
    const char* data = nullptr;  // null when size is 0
    size_t size = 0;
    void* view = nullptr;        // the system's mapping; null when size is 0
};

// Maps the first limit bytes of the regular file at path (all of it when it
// is shorter). False, with nothing to release, when path names no regular
// file or it cannot be opened or mapped: the caller then reads it as a
// stream, as before.
bool map_file(const char* path, uint64_t limit, MappedFile* map);

// Releases what map_file mapped and empties map; an empty map is left alone.
void unmap_file(MappedFile* map);

// The name of the directory entry that path names, without its directory
// part, as the report prints it (on Windows in the desktop's code page: a
// character that it lacks becomes what the system's conversion makes of it);
// an empty text when no such entry exists. Storage of the calling thread,
// overwritten by its next call.
const char* display_name(const char* path);

// A name as the report prints it: on Linux the text itself, on Windows
// converted from UTF-8 to the desktop's code page like display_name's
// answer. Storage of the calling thread, overwritten by its next call.
const char* report_name(const char* path);

// Makes display_name and report_name answer in UTF-8 on Windows, as the
// scanner writes every path; called before any thread starts.
void use_utf8_names();

// The arguments of a console program as the programs read them: on Linux
// argv itself; on Windows the system's UTF-16 command line split as the C
// runtime splits it, each argument converted to UTF-8, with argv as the
// fallback when that fails. *count receives their number. Lives until the
// process ends.
char** console_arguments(int argc, char** argv, int* count);

// The full path of the running program's executable as the system reports
// it (UTF-8 on Windows), or an empty text when it cannot be had. Storage of
// the calling thread.
const char* own_executable_path();

// Reads one byte of a stream, as getc does, without taking the stream's
// lock: the call is inlined, which makes a scan byte by byte over a large
// stretch of a file several times faster. Only for a stream that no other
// thread uses, as every examined file is (each run, or each scanner thread,
// opens its own).
inline int read_byte_unlocked(FILE* file) {
#ifdef _WIN32
    return _getc_nolock(file);
#else
    return getc_unlocked(file);
#endif
}

// Reads one line of a text file the way a Windows text-mode stream delivers
// it: every carriage-return byte is dropped wherever it stands, and a byte
// 0x1A ends the file. Reads at most size - 1 characters, up to and including
// the line feed, into buf and terminates it. False at the end of the file
// (or on a read error) when nothing was read.
bool read_text_line(FILE* file, char* buf, int size);

// Converts units 16-bit units of UTF-16LE text to a new heap text (release
// with free()) in the console's code page, or the desktop's when
// ansi_code_page is set. Text ends at the first NUL unit.
char* utf16le_to_local(const unsigned char* text, int32_t units, bool ansi_code_page);

// Splits a command line the way the windowed program reads its arguments:
// blanks and tabs separate arguments, a double quote starts or ends a stretch
// in which they do not, and the quotes themselves are removed. A backslash is
// an ordinary character, so "C:\My Files\" stays one argument ending in a
// backslash. A stretch of quotes alone ("") is an empty argument. Returns a
// new heap array of *count texts followed by a null pointer, in one block
// (release with free()); null when memory runs out.
char** split_command_line(const char* line, int* count);

// ---------------------------------------------------------------------------
// Services of the windowed front end on Windows (platform/windows/ only).

// The process's arguments as the windowed program reads them: the system's
// UTF-16 command line converted to UTF-8 and split by split_command_line (the
// characters that split it are all ASCII, which UTF-8 never uses inside a
// longer character), with argument 0 replaced by
// own_executable_path(). There is always an argument 0. Lives until the
// process ends.
char** program_arguments(int* count);

// Writes the user's temporary directory, as the system reports it, into
// dest, at most limit characters with the terminator. Returns its length
// without the terminator; 0 on failure; a result of limit or more is the room
// a longer directory would need, and then nothing usable was written.
uint32_t temp_directory_path(char* dest, uint32_t limit);

// Starts the program named at the start of command_line, with the rest as its
// arguments, in a normal window, without waiting for it. Failure is not
// reported.
void start_program(const char* command_line);

// ---------------------------------------------------------------------------
// Services of the windowed front end on Linux (platform/posix/ only): where
// the report file goes, opening it safely, and showing it in the desktop's
// viewer.

// The user's temporary directory: TMPDIR when set and non-empty, else "/tmp".
const char* temp_directory();

// Creates (or empties) the file at path for writing, readable and writable
// by its owner only. The path usually lies in a directory that every user
// can write, so a symbolic link there is never followed, and an existing
// entry that is not a regular file of this user with a single name is
// refused rather than emptied. Null on refusal or failure.
FILE* create_private_file(const char* path);

// Starts the desktop's viewer ("xdg-open") on path, its one argument, without
// a shell and without waiting for it. A viewer that cannot be started is not
// reported.
void start_viewer(const char* path);

// ---------------------------------------------------------------------------
// Shared by both windowed front ends.

// Suspends the program for the given number of milliseconds.
void sleep_ms(int milliseconds);

// Removes the file at path; a failure is not reported.
void delete_file(const char* path);

// ---------------------------------------------------------------------------
// Services of the library scanner (reelkit-scan): walking directories,
// opening files by name, and what a path names. Paths are UTF-8 on Windows,
// where a path of MAX_PATH characters or more is handed to the system in
// its long form.

enum class EntryKind {
    kMissing,    // nothing there, or it cannot be looked at
    kRegular,    // a regular file
    kDirectory,
    kLink,       // a symbolic link (on Windows also a junction), not followed
    kOther,      // a FIFO, socket or device
};

struct EntryInfo {
    EntryKind kind = EntryKind::kMissing;
    bool loop = false;   // kMissing because links lead round in a circle
    int64_t size = 0;
    int64_t mtime_ns = 0;  // modification time, nanoseconds since 1970 UTC
    // The file's identity: two paths with equal pairs name one file.
    uint64_t device = 0;
    uint64_t inode = 0;
};

// What path names. With follow_links a link stands for its target;
// without, a link is kLink. False (and kMissing) when it cannot be looked at.
bool entry_info(const char* path, bool follow_links, EntryInfo* info);

// The names in the directory dir, without "." and "..", in the order the
// system lists them. False when the directory cannot be read.
bool list_directory(const char* dir, std::vector<std::string>* names);

// The path of the entry name inside dir, with the system's separator
// (none added when dir already ends in one).
std::string child_path(const std::string& dir, const char* name);

enum class OpenFailure { kNone, kCantOpen, kNotRegular, kLinkLoop };

// Opens path for reading only when it names a regular file: a FIFO, socket
// or device is never opened, so it cannot hang the scan. The type is checked
// again on the open file, in case the entry changed in between. *info
// describes the file opened. Null, with the reason in *failure, otherwise.
FILE* open_regular_file(const char* path, OpenFailure* failure, EntryInfo* info);

// Holds the stream's lock for a stretch of reads by this thread alone.
void lock_stream(FILE* file);
void unlock_stream(FILE* file);

// True when the stream is a terminal (a console on Windows).
bool is_terminal(FILE* file);

// True when the stream reads a regular file, which never waits for a
// writer (a pipe, a terminal or a socket may).
bool is_regular_stream(FILE* file);

// True when a pipe, terminal or socket has input to read at this moment.
bool input_ready(FILE* file);

// Opens a list of paths for reading as text; "-" is standard input.
FILE* open_list_file(const char* path);

// Reads one line of a list of paths into *line, without its line feed (on
// Windows also without a carriage return before it). False at the end.
bool read_list_line(FILE* file, std::string* line);

// What write puts into a stream, as a text: a stream kept in memory (or in a
// temporary file that is deleted again), written in binary mode.
std::string written_text(void (*write)(FILE*, const void*), const void* context);
