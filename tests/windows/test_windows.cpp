// What only the Windows build does: names in their stored letter case, the
// OEM and ANSI code pages, and the windowed program end to end with a
// stand-in for the system text editor.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "containers/asf.h"
#include "front/driver.h"
#include "platform/platform.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "Reelkit, Tapeloupe, Version 1.02\n"
    "Copyright (C) 2026 Tapeloupe. All rights reserved.\n"
    "\n"
    "REELKIT filename\n"
    "REELKIT -T filename    (also lists every track and the chapters)\n";

TEST(WindowsFiles, DisplayNameInTheStoredLetterCase) {
    TempFile file("text\n", "MixedCase.Avi");
    EXPECT_STREQ(display_name((file.dir() + "\\mixedcase.AVI").c_str()), "MixedCase.Avi");
    EXPECT_STREQ(display_name((file.dir() + "/MIXEDCASE.avi").c_str()), "MixedCase.Avi");
    EXPECT_STREQ(display_name((file.dir() + "\\missing.avi").c_str()), "");

    RunResult run = run_driver({file.dir() + "\\MIXEDCASE.AVI"});
    EXPECT_EQ(run.output, "   File Name:  MixedCase.Avi\n\n File Format:  ASCII Text\n");
}

// A name beyond the desktop's code page: Latin letters that code page 1252
// holds, and Japanese that it lacks.
const char kWorldName[] = u8"Gr\u00F6\u00DFe \u65E5\u672C\u8A9E.avi";
// That name as the report prints it in code page 1252.
const char kWorldNameAnsi[] = "Gr\xF6\xDF" "e ???.avi";

// The report with its name line replaced by a marker, for comparing the
// reports of one file under two names.
std::string without_name_line(std::string report, const std::string& name_line) {
    size_t at = report.find(name_line);
    if (at == std::string::npos) return "(no line \"" + name_line + "\") " + report;
    return report.replace(at, name_line.size(), "<name>");
}

// Copies samples/sample.avi into dir as "cafe.avi" and under kWorldName.
void copy_sample_under_both_names(const std::string& dir) {
    fs::path sample = fs::path(REELKIT_SOURCE_DIR) / "samples" / "sample.avi";
    fs::copy_file(sample, fs::u8path(dir) / "cafe.avi");
    fs::copy_file(sample, fs::u8path(dir) / fs::u8path(kWorldName));
}

bool english_code_pages();

TEST(WindowsFiles, NamesInAnyLanguageOpenAndPrintInTheDesktopCodePage) {
    if (!english_code_pages()) GTEST_SKIP() << "expects code pages 437 and 1252 (LC_ALL=C.UTF-8)";
    TempFile anchor("", "anchor");
    copy_sample_under_both_names(anchor.dir());
    std::string world = anchor.dir() + "\\" + kWorldName;
    EXPECT_STREQ(display_name(world.c_str()), kWorldNameAnsi);
    FILE* file = open_file_by_name(world.c_str());
    EXPECT_NE(file, nullptr);
    if (file) fclose(file);

    // In this process, as reelkit-cli and reelkit run the driver.
    RunResult ascii = run_driver({anchor.dir() + "\\cafe.avi"});
    RunResult named = run_driver({world});
    EXPECT_EQ(named.exit_code, 0);
    EXPECT_EQ(without_name_line(named.output, std::string("   File Name:  ") + kWorldNameAnsi + "\n"),
              without_name_line(ascii.output, "   File Name:  cafe.avi\n"));

    // A missing file's name in the message, converted the same way.
    std::string missing = anchor.dir() + u8"\\\u65E5 \u00E9.avi";
    EXPECT_EQ(run_driver({missing}).output,
              "Can't open file \"" + anchor.dir() + "\\? \xE9.avi\".\n");
    fs::remove(fs::u8path(anchor.dir()) / "cafe.avi");
    fs::remove(fs::u8path(world));
}

// reelkit-cli.exe reads its command line in UTF-16: the file opens, and the
// report equals the one of the same file under an ASCII name but for the
// name line.
TEST(WindowsFiles, ConsoleProgramOpensANameInAnyLanguage) {
    if (!english_code_pages()) GTEST_SKIP() << "expects code pages 437 and 1252 (LC_ALL=C.UTF-8)";
    TempFile anchor("", "anchor");
    copy_sample_under_both_names(anchor.dir());
    RunResult ascii = run_program(REELKIT_CLI, {"-T", anchor.dir() + "\\cafe.avi"});
    RunResult named = run_program(REELKIT_CLI, {"-T", anchor.dir() + "\\" + kWorldName});
    EXPECT_EQ(named.exit_code, 0);
    EXPECT_EQ(ascii.output.find("Can't"), std::string::npos);
    EXPECT_EQ(without_name_line(named.output, std::string("   File Name:  ") + kWorldNameAnsi + "\r\n"),
              without_name_line(ascii.output, "   File Name:  cafe.avi\r\n"));
    fs::remove(fs::u8path(anchor.dir()) / "cafe.avi");
    fs::remove(fs::u8path(anchor.dir()) / fs::u8path(kWorldName));
}

// Wine's code pages for an English locale (tools/test.sh runs the suite in
// one): OEM 437 for the console, ANSI 1252 for the desktop.
bool english_code_pages() { return GetOEMCP() == 437 && GetACP() == 1252; }

std::string converted(const std::u16string& text, bool ansi) {
    Bytes units;
    for (char16_t c : text) units += le16(c);
    use_ansi_code_page = ansi ? 1 : 0;
    char* local = wide_to_local(reinterpret_cast<const unsigned char*>(units.data()),
                                int32_t(text.size()));
    use_ansi_code_page = 0;
    EXPECT_NE(local, nullptr);
    std::string result = local ? local : "";
    free(local);
    return result;
}

TEST(WindowsText, Utf16ToTheOemAndAnsiCodePages) {
    if (!english_code_pages()) GTEST_SKIP() << "expects code pages 437 and 1252 (LC_ALL=C.UTF-8)";
    struct Case {
        const char* what;
        std::u16string text;
        std::string oem, ansi;
    } cases[] = {
        {"ASCII", u"Hall B", "Hall B", "Hall B"},
        {"Latin letters", u"Gr\u00FC\u00DFe \u00BD", "Gr\x81\xE1" "e \xAB", "Gr\xFC\xDF" "e \xBD"},
        {"outside both", u"\u2615 \U0001D11E", "? ??", "? ??"},
        {"stops at NUL", std::u16string(u"Caf\u00E9\0rest", 9), "Caf\x82", "Caf\xE9"},
        {"no units", u"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(converted(c.text, false), c.oem);
        EXPECT_EQ(converted(c.text, true), c.ansi);
    }
}

// The real file's title, "Café ☕ 𝄞", in the console's and the desktop's
// code page.
TEST(WindowsText, RealFileTitleInBothCodePages) {
    if (!english_code_pages()) GTEST_SKIP() << "expects code pages 437 and 1252 (LC_ALL=C.UTF-8)";
    std::string file = test_data("asf_wmv2_wma2_meta.wmv");
    EXPECT_NE(run_driver({file}).output.find("       Title:  Caf\x82 ? ??\n"), std::string::npos);
    EXPECT_NE(run_driver({"-A", file}).output.find("       Title:  Caf\xE9 ? ??\n"), std::string::npos);
    use_ansi_code_page = 0;
}

// A test folder holding copies of reelkit.exe and reelkit.cdb beside the
// stand-in editor (notepad.exe): the system starts a program from the
// caller's own folder first. The stand-in writes the command line it got to
// seen\cmdline and a copy of the report to seen\copy.
class WindowedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        root_ = (fs::temp_directory_path() / ("reelkit-win-" + std::to_string(GetCurrentProcessId()) +
                                               "-" + std::to_string(++counter)))
                    .string();
        fs::create_directories(root_ + "\\tmp");
        fs::create_directories(root_ + "\\seen");
        std::string built = REELKIT_WINDOWED;
        fs::copy_file(built, root_ + "\\reelkit.exe");
        fs::copy_file(fs::path(built).parent_path() / "reelkit.cdb", root_ + "\\reelkit.cdb");
        fs::copy_file(REELKIT_STAND_IN_NOTEPAD, root_ + "\\notepad.exe");
    }

    void TearDown() override { fs::remove_all(root_); }

    RunResult run(const std::vector<std::string>& args, const std::string& tmp) {
        return run_program(root_ + "\\reelkit.exe", args,
                           {"TMP=" + tmp, "TEMP=" + tmp, "REELKIT_SEEN=" + root_ + "\\seen"});
    }

    // The editor got "NOTEPAD.EXE " and the report's path (the directory as
    // the system reports it, with its backslash, then "\Reelkit.out"), and
    // saw exactly expected; the report is gone afterwards.
    void expect_shown_then_removed(const std::string& tmp, const std::string& expected) {
        std::string report = tmp + "\\\\Reelkit.out";
        EXPECT_EQ(read_file(root_ + "\\seen\\cmdline"), "NOTEPAD.EXE " + report);
        EXPECT_EQ(read_file(root_ + "\\seen\\copy"), expected);
        EXPECT_FALSE(fs::exists(report));
        EXPECT_TRUE(fs::is_empty(tmp));
    }

    bool editor_started() const { return fs::exists(root_ + "\\seen\\cmdline"); }

    std::string root_;
};

TEST_F(WindowedProgram, WithoutArgumentsShowsTheUsageText) {
    RunResult r = run({}, root_ + "\\tmp");
    EXPECT_EQ(r.exit_code, 0);
    expect_shown_then_removed(root_ + "\\tmp", console_text(kUsage));
}

TEST_F(WindowedProgram, MissingFileShowsTheErrorAndExitsWithOne) {
    std::string missing = root_ + "\\no such file.avi";
    RunResult r = run({missing}, root_ + "\\tmp");
    EXPECT_EQ(r.exit_code, 1);
    expect_shown_then_removed(root_ + "\\tmp", "Can't open file \"" + missing + "\".\r\n");
}

// A quoted name with blanks reaches the driver as one argument, and the
// report file holds the stored report with CR LF line ends.
TEST_F(WindowedProgram, SampleInAFolderWithBlanksShowsItsReport) {
    fs::create_directories(root_ + "\\my clips");
    fs::copy_file(std::string(REELKIT_SOURCE_DIR) + "/samples/sample.wmv", root_ + "\\my clips\\sample.wmv");
    RunResult r = run({"-A", root_ + "\\my clips\\sample.wmv"}, root_ + "\\tmp");
    EXPECT_EQ(r.exit_code, 0);
    expect_shown_then_removed(root_ + "\\tmp",
                              console_text(read_file(test_data("reports/sample.wmv.report"))));
}

// A file named in several languages, dropped on the program: its report,
// as for the file under an ASCII name but for the name line.
TEST_F(WindowedProgram, NameInAnyLanguageShowsItsReport) {
    if (!english_code_pages()) GTEST_SKIP() << "expects code pages 437 and 1252 (LC_ALL=C.UTF-8)";
    fs::create_directories(root_ + "\\clips");
    copy_sample_under_both_names(root_ + "\\clips");
    RunResult r = run({root_ + "\\clips\\" + kWorldName}, root_ + "\\tmp");
    EXPECT_EQ(r.exit_code, 0);
    std::string expected = console_text(read_file(test_data("reports/sample.avi.report")));
    expected = without_name_line(expected, "   File Name:  sample.avi\r\n");
    expected.replace(expected.find("<name>"), 6,
                     std::string("   File Name:  ") + kWorldNameAnsi + "\r\n");
    expect_shown_then_removed(root_ + "\\tmp", expected);
}

// The temporary directory may be 243 characters with its backslash. A longer
// one is refused: nothing is written, not even at the drive's root, and no
// editor is started.
TEST_F(WindowedProgram, TemporaryDirectoryUpToItsLimit) {
    auto folder_of_length = [&](size_t length) {
        // Folders of at most 100 characters, none empty, no backslash at the end.
        std::string dir = root_ + "\\tmp";
        while (dir.size() + 1 < length) {
            size_t room = length - dir.size() - 1;
            size_t part = room <= 100 ? room : room - 100 >= 2 ? 100 : 99;
            dir += "\\" + std::string(part, 'd');
        }
        return dir;
    };
    std::string longest = folder_of_length(242);
    ASSERT_EQ(longest.size(), 242u);
    fs::create_directories(longest);
    RunResult ok = run({}, longest);
    EXPECT_EQ(ok.exit_code, 0);
    expect_shown_then_removed(longest, console_text(kUsage));

    std::string root_report = "\\Reelkit.out";
    ASSERT_FALSE(fs::exists(root_report));
    for (size_t length : {243, 257}) {
        SCOPED_TRACE(length);
        fs::remove_all(root_ + "\\seen");
        fs::create_directories(root_ + "\\seen");
        std::string dir = folder_of_length(length);
        ASSERT_EQ(dir.size(), length);
        fs::create_directories(dir);
        RunResult refused = run({}, dir);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_FALSE(editor_started());
        EXPECT_TRUE(fs::is_empty(dir));
        EXPECT_FALSE(fs::exists(root_report));
    }
}

TEST_F(WindowedProgram, UnusableTemporaryDirectoryExitsWithOne) {
    RunResult r = run({}, root_ + "\\gone");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(editor_started());
    EXPECT_FALSE(fs::exists(root_ + "\\gone"));
}

}  // namespace
