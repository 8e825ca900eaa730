// The windowed program's split of its command line into arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::vector<std::string> split(const char* line) {
    int count = -1;
    char** argv = split_command_line(line, &count);
    EXPECT_NE(argv, nullptr);
    if (!argv) return {};
    std::vector<std::string> args(argv, argv + count);
    EXPECT_EQ(argv[count], nullptr);
    free(argv);
    return args;
}

TEST(CommandLine, SplitAtBlanksAndTabsOutsideQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"reelkit.exe", {"reelkit.exe"}},
        {"  reelkit.exe \t a.avi  ", {"reelkit.exe", "a.avi"}},
        {"\"C:\\Program Files\\Reelkit\\reelkit.exe\" \"C:\\My Files\\clip one.avi\"",
         {"C:\\Program Files\\Reelkit\\reelkit.exe", "C:\\My Files\\clip one.avi"}},
        // A backslash is an ordinary character, before a quote too.
        {"reelkit \"C:\\My Files\\\" -A", {"reelkit", "C:\\My Files\\", "-A"}},
        {"reelkit C:\\a\\\\b\\ x", {"reelkit", "C:\\a\\\\b\\", "x"}},
        // Quotes start and end stretches anywhere in an argument.
        {"reelkit C:\\\"My Files\"\\a\" b\".avi", {"reelkit", "C:\\My Files\\a b.avi"}},
        {"reelkit \"\" x", {"reelkit", "", "x"}},
        // An unclosed quote runs to the end of the line.
        {"reelkit \"tail with\tblanks ", {"reelkit", "tail with\tblanks "}},
        {"a b c d e f", {"a", "b", "c", "d", "e", "f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split(c.line), c.args);
    }
}

}  // namespace
