// End-to-end runs of the built reelkit-cli. Its standard output is a text
// stream: on Windows every line ends in CR LF.
#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

// Each expected output goes through console_text before it is compared, so it matches the
// program's text-stream line endings on every platform. A report and the usage screen exit with 0,
// and a file that can't be opened exits with 1.
TEST(Cli, ReportsOnStandardOutputWithExitCodes) {
    TempFile text("Hello\r\nworld\n", "hello.txt");
    // The input mixes a CR LF line ending with a bare LF and must still be reported as ASCII Text;
    // the report names only the file's base name, not its temporary directory.
    RunResult ok = run_program(REELKIT_CLI, {text.path()});
    EXPECT_EQ(ok.output, console_text("   File Name:  hello.txt\n\n File Format:  ASCII Text\n"));
    EXPECT_EQ(ok.exit_code, 0);

    RunResult missing = run_program(REELKIT_CLI, {"/no/such/file"});
    EXPECT_EQ(missing.output, console_text("Can't open file \"/no/such/file\".\n"));
    EXPECT_EQ(missing.exit_code, 1);

    RunResult usage = run_program(REELKIT_CLI, {});
    // rfind(x, 0) == 0 only checks that the usage text begins with the version banner, so the rest
    // of the usage screen can change freely.
    EXPECT_EQ(usage.output.rfind(console_text("Reelkit, Tapeloupe, Version 1.02\n"), 0), 0u);
    EXPECT_EQ(usage.exit_code, 0);
}

TEST(Cli, BundledSample) {
    // The run uses the sample kept in the source tree, and its report must match the one for the
    // temporary copy above.
    RunResult sample = run_program(REELKIT_CLI, {std::string(REELKIT_SOURCE_DIR) + "/samples/hello.txt"});
    EXPECT_EQ(sample.output, console_text("   File Name:  hello.txt\n\n File Format:  ASCII Text\n"));
}

// -T appends the tracks and chapters of a many-track Matroska file.
TEST(Cli, TracksOfAMatroskaFile) {
    RunResult run = run_program(REELKIT_CLI, {"-T", test_data("tracks_mkvmerge_multi.mkv")});
    EXPECT_EQ(run.exit_code, 0);
    const std::string lines[] = {
        "      Tracks:  5\n",
        "     Track 3:  audio #3, de, \"Deutsch 5.1\", FLAC (\"fLaC\"), 8000 Hz, 5.1, 16 bit\n",
        "     Track 4:  subtitle #4, en, \"English\", default, S_TEXT/UTF8\n",
        "     Track 5:  subtitle #5, ja, \"Signs\", forced, S_TEXT/UTF8\n",
        "    Chapters:  2 (0:00:00.000 \"Opening\"; 0:00:00.250 \"Zweiter Teil \xE2\x80\x93 Schluss\")\n",
    };
    // Each line is searched for anywhere in the output, so the other report lines and their order
    // don't matter; a failure prints the line that was missing.
    for (const std::string& line : lines)
        EXPECT_NE(run.output.find(console_text(local_text(line))), std::string::npos) << line;
    // This summary holds no line ending, so it is searched as written, without console_text or
    // local_text.
    EXPECT_NE(run.output.find("HDR10, mastering 0.005-1000 cd/m2, MaxCLL 1000, MaxFALL 400"), std::string::npos);
}

}  // namespace
