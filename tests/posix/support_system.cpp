// The parts of the test helpers that rest on Linux: temporary directories,
// output captured in memory, and spawned programs.
#include "tests/support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

// The calling process's environment; run_program copies each of its entries into the child's
// environment list after the extra_env entries.
extern char** environ;

// mkdtemp fills in the trailing XXXXXX in place, so the pattern is copied into a writable
// NUL-terminated buffer first. Each instance gets its own new directory under TMPDIR, or under
// /tmp when TMPDIR is unset or empty, so equal names from different tests never clash. Any failure
// aborts the test process.
TempFile::TempFile(const Bytes& contents, const std::string& name) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/reelkit-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) abort();
    dir_ = buf.data();
    path_ = dir_ + "/" + name;
    std::ofstream(path_, std::ios::binary) << contents;
}

// The file is unlinked first because rmdir only removes an empty directory.
TempFile::~TempFile() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
}

// file_ opens the path of the file temp_ has just written, so it depends on temp_ being
// constructed first; a failed open aborts.
OpenBytes::OpenBytes(const Bytes& contents) : temp_(contents), file_(fopen(temp_.path().c_str(), "rb")) {
    if (!file_) abort();
}

OpenBytes::~OpenBytes() { fclose(file_); }

// open_memstream grows a malloc'd buffer as write() prints. text and size are only settled once
// fclose has flushed the stream, so the string is built after fclose, and the buffer is then
// released with free.
std::string capture_output(const std::function<void(FILE*)>& write) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) abort();
    write(out);
    fclose(out);
    std::string result(text, size);
    free(text);
    return result;
}

// The child's standard output is the pipe's write end (dup2 onto descriptor 1), and its copy of
// the read end is closed. extra_env entries come before the inherited ones. A failed spawn gives
// empty output and exit_code -1.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // &a[0] points into each string's own storage, so neither all nor env_strings may change size
    // until the spawn is done.
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e; ++e) env_strings.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid;
    RunResult result{"", -1};
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading. Otherwise read() would never return 0 after
    // the child exits, and the loop below would block.
    close(pipe_fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) result.output.append(buf, size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, rather than by exiting, reports -1, the same value as a failed
    // spawn.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Text goes to the console unchanged on this platform.
std::string console_text(const std::string& text) { return text; }

// truncate can both shorten and lengthen the file; the result is true only when the call succeeds.
bool set_file_size(const std::string& path, int64_t size) {
    return truncate(path.c_str(), off_t(size)) == 0;
}

// Texts are always treated as UTF-8 here.
bool texts_are_utf8() { return true; }
