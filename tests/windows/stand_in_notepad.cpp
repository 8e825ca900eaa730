// A stand-in for the system text editor, for the windowed program's tests.
// Started as "NOTEPAD.EXE <path>", it writes the command line it received to
// cmdline and a copy of the file at <path> to copy, both in the folder that
// REELKIT_SEEN names.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char seen[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("REELKIT_SEEN", seen, sizeof seen);
    if (n == 0 || n >= sizeof seen) return 2;
    const char* line = GetCommandLineA();
    std::string folder(seen);
    if (FILE* out = fopen((folder + "\\cmdline").c_str(), "wb")) {
        fputs(line, out);
        fclose(out);
    }
    // Like the editor, take everything after the first blank as the path.
    const char* blank = strchr(line, ' ');
    if (!blank) return 3;
    return CopyFileA(blank + 1, (folder + "\\copy").c_str(), FALSE) ? 0 : 4;
}
