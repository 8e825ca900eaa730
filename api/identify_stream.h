// The library's identification of an open stream, for the library's own
// functions and for front ends that open the file themselves (the web
// page's module): one pass over the stream gives both the JSON object and
// the report with and without the Tracks section.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "reelkit/reelkit.h"

// Identifies the open stream, which belongs to this call alone, and fills
// *out. size is the file's size, path the "path" of the JSON object, and
// file_name_line the report's first line. failed tells, after the
// identification, whether the stream failed to read; then the status is
// REELKIT_ERROR_READ and *out is not set.
int identify_stream(FILE* file, int64_t size, const std::string& path, const std::string& file_name_line,
                    const reelkit_options* options, bool (*failed)(FILE*, void*), void* failed_context,
                    reelkit_result** out);

// The report's file-name line for the name shown.
std::string report_file_name_line(const char* shown);
