// reelkit.exe: the identification report shown in the system text editor.
// The report goes into "Reelkit.out" in the user's temporary directory, the
// editor is started on it, and the file is removed two seconds later.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "front/driver.h"
#include "platform/platform.h"

// The editor's command line: the editor's name, then the report file's path
// (not quoted), in one buffer of fixed size.
static const char kEditor[] = "NOTEPAD.EXE ";
static const char kReportName[] = "\\Reelkit.out";
static const size_t kEditorLength = sizeof kEditor - 1;
// The temporary directory with its terminator; with the editor's name in
// front and the report's name behind, the buffer always has room.
static const uint32_t kTempDirectoryLimit = 244;
static const size_t kCommandLineSize = 276;
static_assert(kEditorLength + kTempDirectoryLimit - 1 + sizeof kReportName <= kCommandLineSize,
              "the command line buffer holds the longest report path");
// How long the editor is given to read the report before it is removed.
static const int kViewerGraceMs = 2000;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char command_line[kCommandLineSize];
    memcpy(command_line, kEditor, kEditorLength);
    char* report_path = command_line + kEditorLength;

    // A directory too long for the limit is not written at all: the query
    // then answers with the room it would need, and the buffer holds no
    // path. Using it anyway would put the report at the drive's root.
    uint32_t length = temp_directory_path(report_path, kTempDirectoryLimit);
    if (length == 0 || length >= kTempDirectoryLimit) return 1;
    report_path[length] = '\0';
    // The report's name goes after the directory as it stands, whether or
    // not the directory already ends in a backslash.
    memcpy(report_path + strlen(report_path), kReportName, sizeof kReportName);

    FILE* report = fopen(report_path, "w");
    if (!report) return 1;

    // UTF-16 texts are converted for the desktop, whatever the options say.
    use_ansi_code_page = 1;
    int argc = 0;
    char** argv = program_arguments(&argc);
    int result = identify_and_report(argc, argv, report);
    fclose(report);

    start_program(command_line);
    sleep_ms(kViewerGraceMs);
    delete_file(report_path);
    return result;
}
