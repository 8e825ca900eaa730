// End-to-end runs of reelkit-scan --index: what the index holds after a
// first run, which files a later run opens, runs killed or run at the same
// time, and databases the scanner must refuse without touching them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/reelkit-index-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name, const Bytes& contents) const {
        std::string p = path_ + "/" + name;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << contents;
        return p;
    }

private:
    std::string path_;
};

struct Outcome {
    std::string out;
    std::string err;
    int exit_code = -1;
};

// A run of reelkit-scan in the background: its standard output and error go
// to files; its standard input is a pipe the test writes to, or nothing.
class ScanRun {
public:
    ScanRun(const TempDir& dir, const std::vector<std::string>& args, bool with_input = false,
            bool as_nobody = false)
        : out_(dir.path() + "/run.out." + std::to_string(++count_)), err_(out_ + ".err") {
        std::vector<std::string> all{REELKIT_SCAN};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int fds[2] = {-1, -1};
        if (with_input && pipe(fds) != 0) abort();
        pid_ = fork();
        if (pid_ == 0) {
            int in = with_input ? fds[0] : open("/dev/null", O_RDONLY);
            int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (with_input) close(fds[1]);
            if (as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (with_input) {
            close(fds[0]);
            input_ = fds[1];
        }
    }
    ~ScanRun() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void write_input(const std::string& text) {
        ASSERT_EQ(write(input_, text.data(), text.size()), ssize_t(text.size()));
    }
    void close_input() {
        close(input_);
        input_ = -1;
    }
    void kill_now() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        waited_ = true;
    }
    Outcome wait() {
        Outcome o;
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = read_file(out_);
        o.err = read_file(err_);
        return o;
    }

private:
    static inline int count_ = 0;
    std::string out_, err_;
    pid_t pid_ = -1;
    int input_ = -1;
    bool waited_ = false;
};

Outcome scan(const TempDir& dir, const std::vector<std::string>& args) { return ScanRun(dir, args).wait(); }

// The rows a query gives, each column as text ("NULL" for null).
std::vector<std::vector<std::string>> query(const std::string& db_path, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row.push_back(text ? std::string(text, size_t(sqlite3_column_bytes(stmt, i))) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

std::string one_value(const std::string& db_path, const std::string& sql) {
    auto rows = query(db_path, sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// What a query on a database that may not be ready yet gives: the first
// value, or "" while the database or the table is missing.
std::string poll_value(const std::string& db_path, const std::string& sql) {
    std::string value;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

const std::string kSamples = std::string(REELKIT_SOURCE_DIR) + "/samples/";

// A small library: two folders of samples and a text file.
std::vector<std::string> make_library(const TempDir& dir) {
    std::vector<std::string> files;
    for (const char* name : {"sample.avi", "sample.wmv", "h264_aac.mp4"})
        files.push_back(dir.file(std::string("lib/a/") + name, read_file(kSamples + name)));
    files.push_back(dir.file("lib/b/hello.txt", read_file(kSamples + "hello.txt")));
    files.push_back(dir.file("lib/b/sample.mpg", read_file(kSamples + "mpeg1_sample.mpg")));
    std::sort(files.begin(), files.end());
    return files;
}

// The files under dir that a run opened, from strace's log: the opens of
// anything but a directory.
std::vector<std::string> files_opened(const TempDir& dir, const std::vector<std::string>& args) {
    std::string log = dir.path() + "/strace.log";
    std::vector<std::string> all{"-f", "-qq", "-e", "trace=open,openat", "-o", log, REELKIT_SCAN};
    all.insert(all.end(), args.begin(), args.end());
    // LeakSanitizer cannot run under ptrace: a sanitizer build leaves it off here.
    RunResult r = run_program("/usr/bin/strace", all, {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> opened;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(dir.path() + "/lib/") == std::string::npos || line.find("O_DIRECTORY") != std::string::npos)
            continue;
        opened.push_back(line);
    }
    return opened;
}

TEST(Scan, IndexFirstRunHoldsWhatThePlainScanWrites) {
    TempDir dir;
    std::vector<std::string> files = make_library(dir);
    std::string db = dir.path() + "/library.db";
    Outcome plain = scan(dir, {"--json", dir.path() + "/lib"});
    Outcome first = scan(dir, {"--json", "--index", db, dir.path() + "/lib"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, plain.out);

    auto rows = query(db, "SELECT path, size, mtime_ns, inode, json || char(10) FROM files ORDER BY path");
    ASSERT_EQ(rows.size(), files.size());
    std::string jsons;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(files[i]);
        struct stat st;
        ASSERT_EQ(stat(files[i].c_str(), &st), 0);
        EXPECT_EQ(rows[i][0], files[i]);
        EXPECT_EQ(rows[i][1], std::to_string(st.st_size));
        EXPECT_EQ(rows[i][2], std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec));
        EXPECT_EQ(rows[i][3], std::to_string(st.st_ino));
        jsons += rows[i][4];
    }
    EXPECT_EQ(jsons, plain.out);  // the walk order is the byte order here
    EXPECT_EQ(one_value(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(one_value(db, "PRAGMA user_version"), "1");
    // The JSON functions of SQLite read the stored objects.
    EXPECT_EQ(one_value(db, "SELECT count(*) FROM files WHERE json_extract(json, '$.format.short_name') = 'AVI'"), "1");
}

// A second run opens no file and writes nothing; with --all it writes every
// file from the index exactly as a plain scan does, in each form.
TEST(Scan, IndexSecondRunOpensNoFile) {
    TempDir dir;
    make_library(dir);
    std::string db = dir.path() + "/library.db";
    std::string lib = dir.path() + "/lib";
    ASSERT_EQ(scan(dir, {"--index", db, lib}).exit_code, 0);
    Outcome second = scan(dir, {"--index", db, lib});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, "");
    if (access("/usr/bin/strace", X_OK) == 0) {
        EXPECT_EQ(files_opened(dir, {"--index", db, lib}), std::vector<std::string>());
        // The check itself sees the opens of a run that examines the files.
        EXPECT_EQ(files_opened(dir, {lib}).size(), 5u);
    }
    const std::vector<std::string> forms[] = {{}, {"--json"}, {"--report"}};
    for (const auto& form : forms) {
        std::vector<std::string> args = form;
        args.push_back(lib);
        Outcome plain = scan(dir, args);
        args.insert(args.begin(), {"--all", "--index", db});
        Outcome all = scan(dir, args);
        EXPECT_EQ(all.out, plain.out) << (form.empty() ? "summary" : form[0]);
        EXPECT_EQ(all.exit_code, 0);
    }
}

TEST(Scan, IndexChangedNewAndRemovedFiles) {
    TempDir dir;
    std::vector<std::string> f = make_library(dir);  // a/mp4, a/avi, a/wmv, b/txt, b/mpg
    std::string db = dir.path() + "/library.db";
    std::string lib = dir.path() + "/lib";
    ASSERT_EQ(scan(dir, {"--index", db, lib}).exit_code, 0);

    std::string changed = dir.file("lib/b/hello.txt", "longer text than before\n");
    std::string added = dir.file("lib/a/new.wav", read_file(kSamples + "sample.wav"));
    std::string removed = f[2];  // lib/a/sample.wmv
    ASSERT_EQ(unlink(removed.c_str()), 0);
    // The same size and modification time, new content: rewritten in place
    // it is taken as unchanged (the documented limit); put in place by a
    // rename (a new inode) it is examined.
    struct stat st;
    ASSERT_EQ(stat(f[1].c_str(), &st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    dir.file("lib/a/sample.avi", Bytes(size_t(st.st_size), 'x'));
    ASSERT_EQ(utimensat(AT_FDCWD, f[1].c_str(), times, 0), 0);
    std::string renamed = f[4];  // lib/b/sample.mpg
    ASSERT_EQ(stat(renamed.c_str(), &st), 0);
    const struct timespec mpg_times[2] = {st.st_atim, st.st_mtim};
    std::string temp = dir.file("elsewhere", Bytes(size_t(st.st_size), 'y'));
    ASSERT_EQ(utimensat(AT_FDCWD, temp.c_str(), mpg_times, 0), 0);
    ASSERT_EQ(rename(temp.c_str(), renamed.c_str()), 0);

    Outcome run = scan(dir, {"--json", "--index", db, lib});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, scan(dir, {"--json", added, changed, renamed}).out +
                           "{\"path\":\"" + removed + "\",\"removed\":true}\n");
    EXPECT_EQ(query(db, "SELECT path FROM files WHERE path = '" + removed + "'").size(), 0u);
    EXPECT_EQ(one_value(db, "SELECT json_extract(json, '$.format.short_name') FROM files WHERE path = '" + f[1] + "'"),
              "AVI");
    EXPECT_EQ(scan(dir, {"--index", db, lib}).out, "");

    // The one-line and report forms of a removed file.
    ASSERT_EQ(unlink(added.c_str()), 0);
    Outcome line = scan(dir, {"--index", db, lib + "/a"});
    EXPECT_EQ(line.out, added + ": removed\n");
    ASSERT_EQ(unlink(changed.c_str()), 0);
    Outcome report = scan(dir, {"--report", "--index", db, lib + "/b/"});
    EXPECT_EQ(report.out, "File \"" + changed + "\" is gone: removed from the index.\n");
    EXPECT_EQ(one_value(db, "SELECT count(*) FROM files"), "3");  // mp4, avi, mpg
}

// A folder that cannot be walked (a drive not mounted) is reported and
// keeps its rows; only rows under the paths given are looked at.
TEST(Scan, IndexKeepsRowsOfPathsThatCannotBeWalked) {
    TempDir dir;
    make_library(dir);
    std::string db = dir.path() + "/library.db";
    ASSERT_EQ(scan(dir, {"--index", db, dir.path() + "/lib"}).exit_code, 0);
    fs::rename(dir.path() + "/lib", dir.path() + "/away");
    Outcome missing = scan(dir, {"--index", db, dir.path() + "/lib"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, dir.path() + "/lib: Can't open file \"" + dir.path() + "/lib\".\n");
    EXPECT_EQ(one_value(db, "SELECT count(*) FROM files"), "5");
    std::string other = dir.file("other/x.txt", "text\n");
    Outcome elsewhere = scan(dir, {"--index", db, dir.path() + "/other"});
    EXPECT_EQ(elsewhere.out, other + ": ASCII Text\n");
    EXPECT_EQ(one_value(db, "SELECT count(*) FROM files"), "6");
}

// An index kept inside the library it describes is not part of it.
TEST(Scan, IndexInsideTheLibrary) {
    TempDir dir;
    make_library(dir);
    std::string db = dir.path() + "/lib/library.db";
    Outcome plain = scan(dir, {dir.path() + "/lib"});
    EXPECT_EQ(scan(dir, {"--index", db, dir.path() + "/lib"}).out, plain.out);
    EXPECT_EQ(scan(dir, {"--index", db, dir.path() + "/lib"}).out, "");
    EXPECT_EQ(one_value(db, "SELECT count(*) FROM files WHERE path LIKE '%library.db%'"), "0");
}

// SIGKILL in the middle of a run of a tree of 3,000 files: the paths come
// through a pipe, so the kill lands while the run is sure to be under way,
// after its first batches are committed. The next run completes, and the
// index then equals one made from scratch.
TEST(Scan, IndexKilledMidScanIsWholeAfterTheNextRun) {
    TempDir dir;
    const int kFiles = 3000;
    std::string list;
    Bytes avi = read_file(kSamples + "sample.avi");
    for (int i = 0; i < kFiles; ++i) {
        std::string name = "lib/d" + std::to_string(i / 100) + "/f" + std::to_string(i % 100);
        list += i % 10 == 0 ? dir.file(name + ".avi", avi) : dir.file(name + ".txt", "file " + std::to_string(i) + "\n");
        list += "\n";
    }
    std::string db = dir.path() + "/library.db";
    {
        ScanRun killed(dir, {"--json", "-j", "2", "--index", db, "--files-from", "-"}, true);
        size_t cut = 0;
        for (int i = 0; i < 2500; ++i) cut = list.find('\n', cut) + 1;
        killed.write_input(list.substr(0, cut));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (std::chrono::steady_clock::now() < deadline &&
               std::atoi(poll_value(db, "SELECT count(*) FROM files").c_str()) < 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        killed.kill_now();
    }
    int kept = std::atoi(one_value(db, "SELECT count(*) FROM files").c_str());
    EXPECT_GE(kept, 2000);
    EXPECT_LE(kept, 2500);  // the rows of the unfinished batch, if any, are lost
    EXPECT_EQ(one_value(db, "PRAGMA integrity_check"), "ok");

    Outcome next = scan(dir, {"--json", "--index", db, dir.path() + "/lib"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(std::count(next.out.begin(), next.out.end(), '\n'), kFiles - kept);
    std::string fresh = dir.path() + "/fresh.db";
    ASSERT_EQ(scan(dir, {"--index", fresh, dir.path() + "/lib"}).exit_code, 0);
    const std::string rows = "SELECT path, size, mtime_ns, inode, json, summary, report FROM files ORDER BY path";
    auto a = query(db, rows), b = query(fresh, rows);
    EXPECT_EQ(a.size(), size_t(kFiles));
    EXPECT_TRUE(a == b);
}

// A second run on the same index waits for the first, then gives up with a
// clear message; the first run is not disturbed.
TEST(Scan, IndexInUseByAnotherRun) {
    TempDir dir;
    std::string file = dir.file("lib/hello.txt", "text\n");
    std::string db = dir.path() + "/library.db";
    ScanRun first(dir, {"--index", db, "--files-from", "-"}, true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && poll_value(db, "PRAGMA user_version") != "1")
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Outcome second = scan(dir, {"--index", db, dir.path() + "/lib"});
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_EQ(second.err, "reelkit-scan: index " + db +
                              ": in use by another reelkit-scan run (waited 5 s); try again when it has ended\n");
    EXPECT_EQ(second.out, "");
    first.write_input(file + "\n");
    first.close_input();
    Outcome done = first.wait();
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(done.out, file + ": ASCII Text\n");
    EXPECT_EQ(scan(dir, {"--index", db, dir.path() + "/lib"}).out, "");
}

void make_database(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Files that are not an index of this schema: exit code 2, a message that
// names the file and the reason, no entries, and the file as it was.
TEST(Scan, IndexThatCannotBeUsedIsLeftAsItIs) {
    TempDir dir;
    make_library(dir);
    std::string lib = dir.path() + "/lib";
    std::string good = dir.path() + "/good.db";
    ASSERT_EQ(scan(dir, {"--index", good, lib}).exit_code, 0);
    Bytes index = read_file(good);
    ASSERT_GT(index.size(), 8192u);

    std::string text = dir.file("text.db", "path,size\nfoo,1\n");
    std::string foreign = dir.path() + "/foreign.db";
    make_database(foreign, "CREATE TABLE files (path TEXT, size INTEGER); INSERT INTO files VALUES ('x', 1)");
    std::string newer = dir.path() + "/newer.db";
    make_database(newer, "PRAGMA application_id = 1380668233; PRAGMA user_version = 2; CREATE TABLE files (x)");
    std::string truncated = dir.file("truncated.db", index.substr(0, index.size() / 2));
    std::string header_only = dir.file("header.db", index.substr(0, 50));
    std::string folder = dir.path() + "/folder.db";
    fs::create_directory(folder);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {text, "not a reelkit-scan index (not an SQLite database); left as it is"},
        {foreign, "an SQLite database of another program, not a reelkit-scan index; left as it is"},
        {newer, "schema version 2, newer than the version 1 this reelkit-scan writes; left as it is"},
        {truncated, "the database is damaged (database disk image is malformed); left as it is"},
        {header_only, "an SQLite database of another program, not a reelkit-scan index; left as it is"},
        {folder, "cannot be opened: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Bytes before = fs::is_regular_file(c.path) ? read_file(c.path) : "";
        Outcome run = scan(dir, {"--json", "--index", c.path, lib});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "reelkit-scan: index " + c.path + ": " + c.reason + "\n");
        EXPECT_EQ(run.out, "");
        if (fs::is_regular_file(c.path)) {
            EXPECT_TRUE(read_file(c.path) == before);
        }
        EXPECT_FALSE(fs::exists(c.path + "-wal"));
    }
}

// An index the user may not write. Root writes any file, so the run is made
// as the user nobody then.
TEST(Scan, IndexReadOnlyIsLeftAsItIs) {
    TempDir dir;
    std::string file = dir.file("lib/hello.txt", "text\n");
    std::string db = dir.path() + "/library.db";
    ASSERT_EQ(scan(dir, {"--index", db, dir.path() + "/lib"}).exit_code, 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(db.c_str(), 0444), 0);
    std::string other = dir.file("lib/new.txt", "more text\n");
    Bytes before = read_file(db);
    Outcome run = ScanRun(dir, {"--index", db, dir.path() + "/lib"}, false, geteuid() == 0).wait();
    if (run.exit_code == 125) GTEST_SKIP() << "cannot run as the user nobody";
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "reelkit-scan: index " + db + ": cannot be written (read-only); left as it is\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(read_file(db) == before);
}

TEST(Scan, IndexUsage) {
    TempDir dir;
    Outcome all = scan(dir, {"--all", dir.path()});
    EXPECT_EQ(all.exit_code, 2);
    EXPECT_NE(all.err.find("--all needs --index"), std::string::npos);
    Outcome help = scan(dir, {"--help"});
    EXPECT_NE(help.out.find("--index FILE"), std::string::npos);
}

}  // namespace
