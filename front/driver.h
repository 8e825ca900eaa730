// The identification driver: reads the command line, opens the file and
// offers it to the chain of identifiers, then prints the report.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"
#include "model/settings.h"

// What the command line asks for. Options are "-" or "/", a letter, then a
// value directly or after ":"; every other argument is a file name, the last
// one wins.
struct CommandLine {
    const char* file_name;   // null when none was given
    bool show_usage;         // an unknown option letter, or no file name
    int32_t end_budget;      // -D
    int32_t embedded_limit;  // -M
    int32_t atom_limit;      // -Q
    bool show_tracks;        // -T: the Tracks section after the report
};

// The settings the identifiers of the chain take.
struct ChainSettings {
    int32_t end_budget;      // -D
    int32_t embedded_limit;  // -M
    int32_t atom_limit;      // -Q
};

// The settings of a command line without options.
ChainSettings default_chain_settings();

// What offering an open file to the chain came to.
enum IdentifyOutcome { kEmptyFile, kUnknownFormat, kRecognised };

// Offers the open file to the chain of identifiers in order, with the given
// settings, and leaves the findings of the one that recognises it in record
// (which must be zero or left by an earlier call). An empty file is offered
// to none. Safe to call from several threads at once, each with its own
// file and record.
IdentifyOutcome identify_file(FILE* file, IdentResult* record, const ChainSettings& settings);

// The file-name line that starts every report.
void write_file_name_line(FILE* out, const char* file_name);

// Writes what follows the file-name line for an outcome: the empty-file
// line, the unknown-format line, or the report of record.
void write_outcome(FILE* out, IdentifyOutcome outcome, const IdentResult& record);

// The line written instead of a report for a file of 2^31 bytes or more.
void write_too_big(FILE* out);

// Scans arguments 1 to argc - 1; -A sets use_ansi_code_page. The scan stops
// at the first unknown option letter.
CommandLine scan_arguments(int argc, char** argv);

// Writes the usage text, an error message, or the file-name line and the
// report to out. Returns 0, or 1 when the file cannot be opened or is too big.
int identify_and_report(int argc, char** argv, FILE* out);
