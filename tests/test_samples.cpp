// reelkit-cli on every bundled sample gives the report stored under
// tests/data/reports/ (made by the Linux build with make_sample_reports.sh):
// the same bytes on every system, with the console's own line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support.h"

namespace {

TEST(Samples, EveryBundledSampleGivesTheStoredReport) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(REELKIT_SOURCE_DIR) + "/samples"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 7u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Bytes expected = read_file(test_data("reports/" + name + ".report"));
        ASSERT_NE(expected, "") << "no stored report; see tests/data/make_sample_reports.sh";
        RunResult run = run_program(REELKIT_CLI, {std::string(REELKIT_SOURCE_DIR) + "/samples/" + name});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, console_text(expected));
    }
}

}  // namespace
