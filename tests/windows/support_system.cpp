// The parts of the test helpers that rest on Windows: temporary directories,
// output captured in a scratch file, and started programs.
#include "tests/support.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

// A new, empty directory under the user's temporary directory.
static std::string new_temp_directory(const char* prefix) {
    static unsigned counter = 0;
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n > MAX_PATH) abort();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string dir = std::string(base) + prefix + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(++counter);
        if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
    }
    abort();
}

TempFile::TempFile(const Bytes& contents, const std::string& name) {
    dir_ = new_temp_directory("reelkit-test-");
    path_ = dir_ + "\\" + name;
    std::ofstream(path_, std::ios::binary) << contents;
}

TempFile::~TempFile() {
    DeleteFileA(path_.c_str());
    RemoveDirectoryA(dir_.c_str());
}

OpenBytes::OpenBytes(const Bytes& contents) : temp_(contents), file_(fopen(temp_.path().c_str(), "rb")) {
    if (!file_) abort();
}

OpenBytes::~OpenBytes() { fclose(file_); }

std::string capture_output(const std::function<void(FILE*)>& write) {
    // A binary scratch file: it reads back with the line ends written.
    TempFile scratch("", "output.bin");
    FILE* out = fopen(scratch.path().c_str(), "w+b");
    if (!out) abort();
    write(out);
    fclose(out);
    return read_file(scratch.path());
}

// One argument as the C runtime's split reads it back: in double quotes,
// with backslashes doubled where a quote follows them.
static std::string quote_argument(const std::string& arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

static std::wstring wide_text(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], length);
    return wide;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env) {
    std::string line = quote_argument(program);
    for (const std::string& a : args) line += " " + quote_argument(a);

    // The environment block: the extra settings, then those of this
    // process's own that they do not replace.
    std::string block;
    for (const std::string& e : extra_env) block += e + '\0';
    char* own = GetEnvironmentStringsA();
    for (const char* e = own; *e; e += strlen(e) + 1) {
        bool replaced = false;
        for (const std::string& x : extra_env) {
            size_t name = x.find('=');
            replaced = replaced || _strnicmp(e, x.c_str(), name + 1) == 0;
        }
        if (!replaced) block += std::string(e) + '\0';
    }
    FreeEnvironmentStringsA(own);
    block += '\0';

    RunResult result{"", -1};
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return result;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // The program and its arguments are UTF-8 texts, given to the system in
    // UTF-16 so that names in any language arrive as they are.
    std::wstring command = wide_text(line);
    command.push_back(L'\0');
    BOOL started = CreateProcessW(wide_text(program).c_str(), &command[0], nullptr, nullptr, TRUE, 0,
                                  extra_env.empty() ? nullptr : &block[0], nullptr, &startup,
                                  &process);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return result;
    }
    char buf[4096];
    DWORD n;
    while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) result.output.append(buf, n);
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    result.exit_code = int(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return result;
}

std::string console_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool set_file_size(const std::string& path, int64_t size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Marked sparse first, so that Windows too leaves the added bytes
    // unallocated; Wine's files are sparse on Linux anyway.
    DWORD returned;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER position;
    position.QuadPart = size;
    bool done = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return done;
}

bool texts_are_utf8() { return false; }
