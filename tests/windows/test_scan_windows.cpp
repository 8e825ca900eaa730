// reelkit-scan.exe end to end under Windows: names in any language, paths
// beyond MAX_PATH, junctions, and JSON that equals the Linux scanner's.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A fresh folder under the temporary folder, removed with everything in it.
class ScanFolder {
public:
    ScanFolder() {
        static int counter = 0;
        path_ = (fs::temp_directory_path() / ("reelkit-scan-" + std::to_string(GetCurrentProcessId()) + "-" +
                                               std::to_string(++counter)))
                    .u8string();
        fs::create_directories(fs::u8path(path_));
    }
    ~ScanFolder() {
        std::error_code ignored;
        fs::remove_all(fs::path(L"\\\\?\\" + fs::u8path(path_).wstring()), ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::wstring wide(const std::string& utf8) { return fs::u8path(utf8).wstring(); }

// Writes contents to the file at the UTF-8 path, in its long form, so that
// a path beyond MAX_PATH works too.
bool write_file(const std::string& path, const std::string& contents) {
    HANDLE file = CreateFileW((L"\\\\?\\" + wide(path)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, contents.data(), DWORD(contents.size()), &written, nullptr) &&
              written == contents.size();
    CloseHandle(file);
    return ok;
}

bool make_folder(const std::string& path) {
    return CreateDirectoryW((L"\\\\?\\" + wide(path)).c_str(), nullptr) != 0;
}

// The console program's output with CR LF line ends made LF, cut into lines.
std::vector<std::string> output_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
        if (output[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += output[i];
        }
    }
    EXPECT_EQ(line, "") << "output does not end with a line feed";
    return lines;
}

std::vector<Json> json_lines(const std::string& output) {
    std::vector<Json> objects;
    for (const std::string& line : output_lines(output)) {
        objects.push_back(Json::parse(line, nullptr, false));
        EXPECT_FALSE(objects.back().is_discarded()) << line;
    }
    return objects;
}

const char kText[] = "plain text\n";

// Greek, Russian, Japanese and an emoji (beyond the 16-bit range), and a
// file whose path is longer than 260 characters: every path comes out in
// UTF-8, in name order (UTF-8 byte order, as on Linux).
TEST(WindowsScan, NamesInAnyLanguageAndLongPaths) {
    ScanFolder root;
    const std::vector<std::string> names = {
        u8"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC.txt",  // Ελληνικά
        u8"\u0420\u0443\u0441\u0441\u043A\u0438\u0439.txt",        // Русский
        u8"\u65E5\u672C\u8A9E.txt",                                // 日本語
        u8"\U0001F3AC.txt",                                        // clapper board
    };
    for (const std::string& name : names) ASSERT_TRUE(write_file(root.path() + "\\" + name, kText)) << name;
    std::string deep = root.path();
    for (int level = 0; level < 3; ++level) {
        deep += "\\" + std::string(100, char('a' + level));
        ASSERT_TRUE(make_folder(deep));
    }
    std::string long_file = deep + "\\" + u8"l\u00E4ng.txt";
    ASSERT_GT(wide(long_file).size(), 260u);
    ASSERT_TRUE(write_file(long_file, kText));

    RunResult scan = run_program(REELKIT_SCAN, {"--json", "-j", "2", root.path()});
    EXPECT_EQ(scan.exit_code, 0) << scan.output;
    std::vector<Json> entries = json_lines(scan.output);
    std::vector<std::string> expected = {long_file};
    for (const std::string& name : names) expected.push_back(root.path() + "\\" + name);
    ASSERT_EQ(entries.size(), expected.size()) << scan.output;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i]["path"], expected[i]);
        EXPECT_EQ(entries[i]["size"], sizeof kText - 1);
        EXPECT_EQ(entries[i]["format"]["name"], "ASCII Text") << entries[i].dump();
    }

    // The one-line form and a list read from a file, as UTF-8 too; the
    // list's CR LF line ends and byte order mark are not part of the names.
    std::string list = root.path() + "\\list.txt";
    ASSERT_TRUE(write_file(list, "\xEF\xBB\xBF" + expected[2] + "\r\n" + long_file + "\r\n"));
    RunResult listed = run_program(REELKIT_SCAN, {"--files-from", list, "-j", "1"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(output_lines(listed.output),
              (std::vector<std::string>{expected[2] + ": ASCII Text", long_file + ": ASCII Text"}));

    // --report names the file in UTF-8 as well.
    RunResult report = run_program(REELKIT_SCAN, {"--report", expected[4]});
    EXPECT_EQ(output_lines(report.output)[0], "   File Name:  " + names[3]);
}

// A mount point (junction) inside the tree that leads back to its top: not
// followed unless asked, and then reported as a loop.
struct MountPointBuffer {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD target_offset;
    WORD target_length;
    WORD print_offset;
    WORD print_length;
    wchar_t path[1024];
};

bool make_junction(const std::string& link, const std::string& target) {
    if (!make_folder(link)) return false;
    HANDLE handle = CreateFileW(wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::wstring nt_target = L"\\??\\" + wide(target);
    MountPointBuffer buffer{};
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    WORD bytes = WORD(nt_target.size() * sizeof(wchar_t));
    buffer.target_offset = 0;
    buffer.target_length = bytes;
    buffer.print_offset = WORD(bytes + sizeof(wchar_t));
    buffer.print_length = 0;
    memcpy(buffer.path, nt_target.c_str(), bytes + sizeof(wchar_t));
    buffer.path[nt_target.size() + 1] = L'\0';
    buffer.data_length = WORD(8 + bytes + 2 * sizeof(wchar_t));
    DWORD returned = 0;
    BOOL done = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &buffer, DWORD(8 + buffer.data_length),
                                nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    return done != 0;
}

TEST(WindowsScan, JunctionLoop) {
    ScanFolder root;
    std::string top = root.path() + "\\top";
    ASSERT_TRUE(make_folder(top));
    ASSERT_TRUE(write_file(top + "\\a.txt", kText));
    std::string back = top + "\\back";
    if (!make_junction(back, top)) GTEST_SKIP() << "this system cannot make a junction";
    EntryInfo seen;
    ASSERT_TRUE(entry_info(back.c_str(), false, &seen));
    EXPECT_EQ(seen.kind, EntryKind::kLink);

    RunResult plain = run_program(REELKIT_SCAN, {top});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(output_lines(plain.output), std::vector<std::string>{top + "\\a.txt: ASCII Text"});

    RunResult followed = run_program(REELKIT_SCAN, {"--json", "--follow-symlinks", top});
    EXPECT_EQ(followed.exit_code, 1);
    std::vector<Json> entries = json_lines(followed.output);
    ASSERT_EQ(entries.size(), 2u) << followed.output;
    EXPECT_EQ(entries[0]["path"], top + "\\a.txt");
    EXPECT_EQ(entries[1]["error"], "Can't open file \"" + back + "\": symbolic link loop.");
}

// The JSON of the bundled samples equals what the Linux scanner wrote
// (tests/data/scan/samples.jsonl, checked against the Linux build by the
// Linux suite) but for the path separators.
TEST(WindowsScan, JsonEqualsTheLinuxScannersButForSeparators) {
    std::string stored = read_file(test_data("scan/samples.jsonl"));
    ASSERT_FALSE(stored.empty());
    RunResult scan = run_program(REELKIT_SCAN, {"--json", "samples"});
    EXPECT_EQ(scan.exit_code, 0);
    std::vector<Json> entries = json_lines(scan.output);
    std::vector<std::string> linux_lines = output_lines(stored);
    ASSERT_EQ(entries.size(), linux_lines.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string path = entries[i]["path"];
        for (char& c : path)
            if (c == '\\') c = '/';
        entries[i]["path"] = path;
        EXPECT_EQ(entries[i], Json::parse(linux_lines[i])) << entries[i].dump();
    }
}

// --index needs SQLite, which this build lacks: a clear message, code 2.
TEST(WindowsScan, IndexIsRefused) {
    RunResult scan = run_program(REELKIT_SCAN, {"--index", "library.db", "samples"});
    EXPECT_EQ(scan.exit_code, 2);
    EXPECT_EQ(scan.output, "");
    EXPECT_FALSE(fs::exists("library.db"));
}

}  // namespace
