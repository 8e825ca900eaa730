// reelkit-scan: examines whole media libraries, one entry per file.
#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/scan.h"
#include "model/settings.h"
#include "platform/platform.h"

// Written to stderr by usage_error after its message, and to stdout ahead of kHelp for -h/--help.
static const char kUsage[] =
    "Usage: reelkit-scan [--json|--ffprobe] [--report] [-j N] [--files-from FILE|-] [--follow-symlinks]\n"
    "                    [--index FILE [--all]] PATH...\n";

// Printed only by -h/--help, after kUsage, and the program then exits with 0.
static const char kHelp[] =
    "Examines every file under the given paths (directories are walked recursively, in name\n"
    "order) and writes one entry per file, in the order the paths were given and walked.\n"
    "\n"
    "  --json              JSON Lines: one object per file\n"
    "  --ffprobe           JSON Lines in ffprobe's shape (streams, chapters, format)\n"
    "  --report            the full report of reelkit-cli for each file, separated by an\n"
    "                      empty line\n"
    "                      (default: one line per file, the path, a colon and a summary)\n"
    "  -j, --jobs N        examine N files at once (default: the number of processors)\n"
    "  --files-from FILE   also examine the paths listed in FILE, one a line; - reads them\n"
    "                      from standard input\n"
    "  --follow-symlinks   follow symbolic links met while walking directories (links named\n"
    "                      as paths are always followed)\n"
    "  --index FILE        keep a library index in the SQLite database FILE (made when\n"
    "                      missing): files whose size, modification time and inode match\n"
    "                      their row are not opened again; only the files examined in this\n"
    "                      run are written, then those gone since, as \"PATH: removed\"\n"
    "                      (JSON: {\"path\":PATH,\"removed\":true})\n"
    "  --all               with --index: write every file, unchanged ones from the index\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was examined (unknown formats included), 1 when any\n"
    "could not be opened or read, 2 for a usage error or an index that cannot be used.\n";

static const char kVersion[] = "reelkit-scan (Reelkit) 1.02\n";

// Codes that getopt_long returns for options with no short letter. They lie above every character
// in the short-option string ":j:hV" and the ':' and '?' codes, so no case in the switch can
// collide. kJson starts at 256 and the rest follow from it, so kReport is 257 through kAll at 262.
enum LongOnly { kFfprobe = 250, kJson = 256, kReport, kFilesFrom, kFollowSymlinks, kIndex, kAll };

// Prints "reelkit-scan: " with the message and detail (an absent detail prints as nothing), then
// the usage and a hint, all to stderr. It returns 2 so that main can return the call directly as
// the usage-error exit status.
static int usage_error(const char* message, const char* detail) {
    if (message) fprintf(stderr, "reelkit-scan: %s%s\n", message, detail ? detail : "");
    fputs(kUsage, stderr);
    fputs("Try 'reelkit-scan --help' for more.\n", stderr);
    return 2;
}

int main(int argc, char** argv) {
    // getopt_long needs the table to end with an all-zero entry.
    static const struct option kOptions[] = {
        {"json", no_argument, nullptr, kJson},
        {"ffprobe", no_argument, nullptr, kFfprobe},
        {"report", no_argument, nullptr, kReport},
        {"jobs", required_argument, nullptr, 'j'},
        {"files-from", required_argument, nullptr, kFilesFrom},
        {"follow-symlinks", no_argument, nullptr, kFollowSymlinks},
        {"index", required_argument, nullptr, kIndex},
        {"all", no_argument, nullptr, kAll},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // On Windows the arguments as UTF-8, and every path written as UTF-8.
    argv = console_arguments(argc, argv, &argc);
    use_utf8_names();
    ScanOptions options;
    bool json = false, report = false, ffprobe = false;
    // With opterr at 0, getopt prints nothing itself. The leading ':' in the short-option string
    // makes a missing value return ':' instead of '?', so both errors are reported below in this
    // program's own words.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":j:hV", kOptions, nullptr)) != -1) {
        switch (c) {
            case kJson: json = true; break;
            case kFfprobe: ffprobe = true; break;
            case kReport: report = true; break;
            case kFilesFrom: options.files_from = optarg; break;
            case kFollowSymlinks: options.follow_symlinks = true; break;
            case kIndex: options.index = optarg; break;
            case kAll: options.all = true; break;
            case 'j': {
                char* end = nullptr;
                errno = 0;
                // The checks reject an empty or non-numeric value (end == optarg) and trailing
                // text such as "4x" (*end set). They also reject overflow of long (errno) and
                // anything outside 1..INT_MAX, so the int cast below loses nothing. For example,
                // "0" is refused and "8" gives 8 jobs.
                long jobs = strtol(optarg, &end, 10);
                if (end == optarg || *end != '\0' || errno != 0 || jobs < 1 || jobs > INT_MAX)
                    return usage_error("-j wants a whole number of at least 1, not ", optarg);
                options.jobs = int(jobs);
                break;
            }
            case 'h': fputs(kUsage, stdout); fputs(kHelp, stdout); return 0;
            case 'V': fputs(kVersion, stdout); return 0;
            // By this point getopt has moved optind past the argument it just read, so argv[optind
            // - 1] names it in the message.
            case ':': return usage_error("missing value for ", argv[optind - 1]);
            default: return usage_error("unknown option ", argv[optind - 1]);
        }
    }
    // Counts how many output forms were named: --json with --report gives 2 and is refused.
    if (int(json) + int(report) + int(ffprobe) > 1)
        return usage_error("--json, --report and --ffprobe exclude each other", nullptr);
    // The index stores only the JSON, summary and report forms of an entry, so it has no ffprobe
    // form to return.
    if (ffprobe && options.index) return usage_error("--ffprobe and --index exclude each other", nullptr);
    if (options.all && !options.index) return usage_error("--all needs --index", nullptr);
    // When no form was named, the one-line summary is used. The earlier checks leave at most one
    // flag set, so the order of the tests does not change the result.
    options.output = ffprobe ? ScanOutput::kFfprobe : json ? ScanOutput::kJson : report ? ScanOutput::kReport : ScanOutput::kSummary;
    for (int i = optind; i < argc; ++i) options.paths.push_back(argv[i]);
    // A --files-from list is enough on its own; only a run with neither the list nor operands is
    // refused.
    if (options.paths.empty() && !options.files_from) return usage_error("no path given", nullptr);

    // The codec database lies beside the executable.
    program_path = own_executable_path();
    // The buffer is static so that it outlives main while stdout is flushed at exit. Full
    // buffering writes entries in 64 KiB blocks rather than line by line. setvbuf has to come
    // before anything is written to stdout, and only the help and version paths write earlier, and
    // they have already returned.
    static char buffer[1 << 16];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    // run_scan's result becomes the exit status: 0, 1 or 2, as the help text describes.
    return run_scan(options, stdout, stderr);
}
