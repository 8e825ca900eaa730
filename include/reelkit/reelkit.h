/* libreelkit: tells what an audio or video file is from its headers, for
 * programs. A file is identified by its path or through a reader that the
 * caller gives; the result is the JSON object reelkit-scan --json writes for
 * the file (or, on request, the one of reelkit-scan --ffprobe), or the text
 * report of reelkit-cli.
 *
 * Every function may be called from any number of threads at once. The codec
 * database of each path is read once, on first use, and then shared
 * read-only. No function exits or aborts the process: failures come back as
 * a status code, which reelkit_status_message() describes. */
#ifndef REELKIT_REELKIT_H
#define REELKIT_REELKIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define REELKIT_VERSION_MAJOR 1
#define REELKIT_VERSION_MINOR 2

typedef enum reelkit_status {
    REELKIT_OK = 0,
    REELKIT_ERROR_ARGUMENT = 1,    /* a required pointer is null, or an option is unknown */
    REELKIT_ERROR_OPEN = 2,        /* the file cannot be opened */
    REELKIT_ERROR_NOT_REGULAR = 3, /* the path names a directory, device, FIFO or socket */
    REELKIT_ERROR_LINK_LOOP = 4,   /* the path runs into a loop of symbolic links */
    REELKIT_ERROR_READ = 5,        /* a read failed, or the reader gave fewer bytes than the size */
    REELKIT_ERROR_MEMORY = 6,      /* memory ran out */
    REELKIT_ERROR_UNSUPPORTED = 7  /* asked for something this build cannot do (kept for
                                      callers; no option of this version gives it) */
} reelkit_status;

/* The library's version as text, "1.02". */
const char* reelkit_version(void);

/* An English sentence for a status code; never null. */
const char* reelkit_status_message(int status);

/* The settings of an identification: those of the programs' options, and
 * the codec database. Fill with reelkit_options_init() first, then change
 * what differs; a null options pointer means the defaults. */
typedef struct reelkit_options {
    int32_t end_budget;         /* -D: bytes scanned back from the end of an MPEG file */
    int32_t embedded_limit;     /* -M: how far an embedded MPEG-1 stream is searched for */
    int32_t atom_limit;         /* -Q: top-level QuickTime atoms examined */
    const char* database_path;  /* reelkit.cdb to read; null: the one beside the library */
    int ffprobe;                /* nonzero: reelkit_result_json() gives ffprobe's form */
} reelkit_options;

void reelkit_options_init(reelkit_options* options);

/* A positional read: up to length bytes at offset into buffer. Returns the
 * number of bytes read (fewer only at the end of the data), or -1 on
 * failure. Called on the identifying thread, never at once for one call. */
typedef int64_t (*reelkit_read_fn)(void* context, uint64_t offset, void* buffer, size_t length);

/* What an identification found. Opaque; release with reelkit_result_free(). */
typedef struct reelkit_result reelkit_result;

/* Identifies the file at path (UTF-8). On success stores a new result in
 * *result and returns REELKIT_OK; otherwise stores null. */
int reelkit_identify_path(const char* path, const reelkit_options* options, reelkit_result** result);

/* Identifies the size bytes that read delivers. name is the file's name as
 * the JSON "path" and the report's first line show it (null: ""). */
int reelkit_identify_reader(reelkit_read_fn read, void* context, uint64_t size, const char* name,
                            const reelkit_options* options, reelkit_result** result);

/* The scanner's JSON object for the file, one line without a line feed:
 * the line of reelkit-scan --json, or with the ffprobe option that of
 * reelkit-scan --ffprobe ({streams, chapters, format}, or ffprobe's error
 * object with "path" for a file it would not open as media). Belongs to the
 * result. */
const char* reelkit_result_json(const reelkit_result* result);

/* The text report of reelkit-cli, from the "File Name" line on; with
 * with_tracks nonzero, followed by the Tracks section of -T. Belongs to the
 * result. */
const char* reelkit_result_report(const reelkit_result* result, int with_tracks);

/* 1 when the format was recognised, 0 for an unknown format or an empty file. */
int reelkit_result_recognised(const reelkit_result* result);

void reelkit_result_free(reelkit_result* result);

#ifdef __cplusplus
}
#endif

#endif
