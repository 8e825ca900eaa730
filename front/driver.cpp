#include "front/driver.h"

#include <climits>
#include <cstring>

#include "containers/aiff.h"
#include "containers/amr.h"
#include "containers/ape.h"
#include "containers/asf.h"
#include "containers/au.h"
#include "containers/avi.h"
#include "containers/caf.h"
#include "containers/dsd.h"
#include "containers/dv.h"
#include "containers/flac.h"
#include "containers/flv.h"
#include "containers/ivf.h"
#include "containers/matroska.h"
#include "containers/musepack.h"
#include "containers/mxf.h"
#include "containers/ogg.h"
#include "containers/quicktime.h"
#include "containers/realmedia.h"
#include "containers/text.h"
#include "containers/tta.h"
#include "containers/wave.h"
#include "containers/wave64.h"
#include "containers/wavpack.h"
#include "containers/y4m.h"
#include "front/report.h"
#include "front/track_report.h"
#include "mpeg/audio_file.h"
#include "mpeg/mpeg.h"
#include "mpeg/raw_video.h"
#include "mpeg/transport_stream.h"
#include "model/ident_record.h"
#include "model/tracks.h"
#include "platform/platform.h"

// Settings of the identification running on this thread: -D, bytes scanned
// back from the end of an MPEG file; -M, how far an embedded MPEG-1 stream
// is searched for; -Q, top-level QuickTime atoms examined.
static thread_local ChainSettings chain_settings;

static const int32_t kDefaultEndBudget = 262144;
static const int32_t kDefaultEmbeddedLimit = 131072;
static const int32_t kDefaultAtomLimit = 4;

using Identifier = bool (*)(FILE*, IdentResult*);

static bool identify_quicktime_with_limit(FILE* file, IdentResult* record) {
    return identify_quicktime(file, record, chain_settings.atom_limit);
}

static bool identify_mpeg_with_settings(FILE* file, IdentResult* record) {
    return identify_mpeg(file, record, chain_settings.embedded_limit, chain_settings.end_budget) !=
           kMpegNone;
}

// The chain of identifiers, in the order they are offered the file; the
// first that recognises it ends the chain. Identifiers that take settings
// are reached through a small adapter. IVF, Y4M and the raw video streams
// come after the MPEG identifier and take only what it leaves unknown.
static const Identifier kChain[] = {
    identify_text,
    identify_avi,
    identify_asf,
    identify_realmedia,
    identify_quicktime_with_limit,
    identify_matroska,
    identify_ogg,
    identify_flv,
    identify_transport_stream,
    identify_wave,
    identify_aiff,
    identify_flac,
    identify_audio_file,
    // Audio files known by a fixed signature at their start. None of these
    // signatures begins with "ID3", an MPEG audio, ADTS or AC-3 sync word
    // or the signature of any identifier above, nor with the 00 00 01 by
    // which the MPEG identifier knows a stream from its first bytes. That
    // identifier's other way, a system stream embedded in the first 128 KiB,
    // would in these files be a chance pattern inside coded audio: they come
    // first, and such a file is reported as what its header says.
    identify_caf,
    identify_wave64,
    identify_wavpack,
    identify_ape,
    identify_musepack,
    identify_tta,
    identify_dsd,
    identify_au,
    identify_amr,
    identify_mpeg_with_settings,
    // MXF and DV come after MPEG: the MPEG identifier also takes a file that
    // holds an MPEG-1 pack header anywhere in its first 128 KiB (with -M,
    // further), and an MXF file whose essence is an MPEG program stream has
    // one there, as DV's coded data may by chance. Placed here, they see only
    // what was unknown before, and no earlier report changes. Between the
    // two, the order does not matter in practice: an MXF file starts with
    // the key 06 0E 2B 34 of its header partition (or a run-in before it),
    // a DV file with its header DIF block 1F 07 00 and the first sequence's
    // subcode and auxiliary blocks.
    identify_mxf,
    identify_dv,
    identify_ivf,
    identify_y4m,
    identify_raw_video,
};

static bool is_ascii_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A decimal integer as the option values are written: leading white space,
// one sign, then digits up to the first non-digit; no digits give 0. Values
// beyond the signed 32-bit range are held at its ends.
static int32_t parse_option_value(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return int32_t(value);
}

// An argument is an option when it starts with "-" or "/", has a second
// character, and its third character is not a letter.
static bool is_option(const char* arg) {
    return (arg[0] == '-' || arg[0] == '/') && arg[1] != '\0' &&
           !is_ascii_letter(static_cast<unsigned char>(arg[2]));
}

static void write_usage(FILE* out) {
    fputs("Reelkit, Tapeloupe, Version 1.02\n", out);
    fputs("Copyright (C) 2026 Tapeloupe. All rights reserved.\n\n", out);
    fputs("REELKIT filename\n", out);
    fputs("REELKIT -T filename    (also lists every track and the chapters)\n", out);
}

ChainSettings default_chain_settings() {
    return ChainSettings{kDefaultEndBudget, kDefaultEmbeddedLimit, kDefaultAtomLimit};
}

IdentifyOutcome identify_file(FILE* file, IdentResult* record, const ChainSettings& settings) {
    if (file_length(file) == 0) return kEmptyFile;
    chain_settings = settings;
    for (Identifier identify : kChain) {
        if (identify(file, record)) {
            // Formats whose identifiers name no tracks list their picture
            // and sound as tracks.
            add_record_tracks(record);
            return kRecognised;
        }
    }
    return kUnknownFormat;
}

void write_file_name_line(FILE* out, const char* file_name) {
    fprintf(out, "   File Name:  %s\n", display_name(file_name));
}

void write_outcome(FILE* out, IdentifyOutcome outcome, const IdentResult& record) {
    switch (outcome) {
        case kEmptyFile: fputs("\n File Format:  empty file\n", out); break;
        case kUnknownFormat: fputs("\n File Format:  unknown\n", out); break;
        case kRecognised: write_report(out, record); break;
    }
}

void write_too_big(FILE* out) { fputs("File is too big.  Can't handle files over 2GB.\n", out); }

CommandLine scan_arguments(int argc, char** argv) {
    ChainSettings defaults = default_chain_settings();
    CommandLine line{nullptr, false, defaults.end_budget, defaults.embedded_limit, defaults.atom_limit, false};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!is_option(arg)) {
            line.file_name = arg;
            continue;
        }
        char letter = arg[1];
        if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
        const char* value = arg[2] == ':' ? arg + 3 : arg + 2;
        switch (letter) {
            case 'A': use_ansi_code_page = 1; break;
            case 'D': line.end_budget = parse_option_value(value); break;
            case 'M': line.embedded_limit = parse_option_value(value); break;
            case 'Q': line.atom_limit = parse_option_value(value); break;
            case 'T': line.show_tracks = true; break;
            default: line.show_usage = true; return line;
        }
    }
    if (!line.file_name) line.show_usage = true;
    return line;
}

int identify_and_report(int argc, char** argv, FILE* out) {
    program_path = argc > 0 && argv[0] ? argv[0] : "";
    CommandLine line = scan_arguments(argc, argv);
    if (line.show_usage) {
        write_usage(out);
        return 0;
    }
    const char* file_name = line.file_name;
    ChainSettings settings{line.end_budget, line.embedded_limit, line.atom_limit};

    // A directory opens on Linux but is no file to examine.
    FILE* file = open_file_by_name(file_name);
    if (file && is_directory(file)) {
        fclose(file);
        file = nullptr;
    }
    if (!file) {
        fprintf(out, "Can't open file \"%s\".\n", report_name(file_name));
        return 1;
    }
    if (is_over_2gb(file)) {
        write_too_big(out);
        fclose(file);
        return 1;
    }
    write_file_name_line(out, file_name);
    IdentifyOutcome outcome = identify_file(file, &ident_result, settings);
    write_outcome(out, outcome, ident_result);
    if (line.show_tracks && outcome == kRecognised) write_track_section(out, ident_result);
    fclose(file);
    return 0;
}
