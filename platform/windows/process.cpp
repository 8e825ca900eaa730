// Process services of the Windows build's windowed program.
#include "platform/platform.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/windows/wide_names.h"

char** program_arguments(int* count) {
    static char empty[] = "";
    static char* fallback[] = {empty, nullptr};
    const wchar_t* line = GetCommandLineW();
    std::string text = line ? wide_to_utf8(line, wcslen(line)) : std::string();
    char** argv = split_command_line(text.c_str(), count);
    if (!argv || *count == 0) {
        argv = fallback;
        *count = 1;
    }
    // Argument 0 as the system reports the executable's path, so that the
    // codec database is found beside the program however it was started.
    const char* self = own_executable_path();
    if (self[0]) argv[0] = const_cast<char*>(self);
    return argv;
}

uint32_t temp_directory_path(char* dest, uint32_t limit) {
    return uint32_t(GetTempPathA(DWORD(limit), dest));
}

void start_program(const char* command_line) { WinExec(command_line, SW_SHOWNORMAL); }

void sleep_ms(int milliseconds) { Sleep(DWORD(milliseconds)); }

void delete_file(const char* path) { DeleteFileA(path); }
