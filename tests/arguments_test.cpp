// Where the command line's count and --full stand.
#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct arguments_case {
    std::vector<const char*> argv;  // after the program's name
    const char* count;              // null: none
    bool full;
    const char* unit;  // null: the widest
    bool twice;
};

void PrintTo(const arguments_case& c, std::ostream* os)
{
    for (const char* argument : c.argv)
        *os << '"' << argument << "\" ";
}

const arguments_case cases[] = {
    {{}, nullptr, false, nullptr, false},
    {{"8"}, "8", false, nullptr, false},
    {{"8", "9", "--help"}, "8", false, nullptr, false},
    {{"--full"}, nullptr, true, nullptr, false},
    {{"--full", "8"}, "8", true, nullptr, false},
    {{"8", "--full"}, "8", true, nullptr, false},
    {{"8", "abc", "--full=avx"}, "8", true, "avx", false},
    {{"--full=avx512", "3"}, "3", true, "avx512", false},
    {{"--full="}, nullptr, true, "", false},
    {{"--full=sse", "--full"}, nullptr, true, nullptr, true},
    // Only --full itself: anything like it is a count, as before.
    {{"--fullx", "8"}, "--fullx", false, nullptr, false},
    {{"--ful", "--full"}, "--ful", true, nullptr, false},
    {{" --full"}, " --full", false, nullptr, false},
    {{"-full"}, "-full", false, nullptr, false},
};

class command_line : public testing::TestWithParam<arguments_case> {};

TEST_P(command_line, count_and_full)
{
    const arguments_case& c = GetParam();
    std::vector<const char*> argv = {"vecload"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const launch_arguments read = read_arguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(std::string(c.count ? c.count : "(none)"), std::string(read.count ? read.count : "(none)"));
    EXPECT_EQ(c.full, read.full);
    EXPECT_EQ(std::string(c.unit ? c.unit : "(widest)"), std::string(read.unit ? read.unit : "(widest)"));
    EXPECT_EQ(c.twice, read.full_twice);
}

INSTANTIATE_TEST_SUITE_P(cases, command_line, testing::ValuesIn(cases));

}  // namespace
