// Where the command line's count and --full stand.
#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct arguments_case {
    std::vector<const char*> argv;  // after the program's name
    const char* count;              // null: none
    // Null and empty differ here: "--full" alone gives null, while "--full=" gives an empty
    // string.
    const char* unit;               // null: the widest
    bool full;
    bool twice;
};

void PrintTo(const arguments_case& c, std::ostream* os)
{
    for (const char* argument : c.argv)
        *os << '"' << argument << "\" ";
}

// The first argument that is not --full counts and later ones are passed over, so "8", "9",
// "--help" gives "8". A later --full replaces the unit of an earlier one: "--full=sse", "--full"
// expects null, with `twice` set.
const arguments_case cases[] = {
    {{}, nullptr, nullptr, false, false},
    {{"8"}, "8", nullptr, false, false},
    {{"8", "9", "--help"}, "8", nullptr, false, false},
    {{"--full"}, nullptr, nullptr, true, false},
    {{"--full", "8"}, "8", nullptr, true, false},
    {{"8", "--full"}, "8", nullptr, true, false},
    {{"8", "abc", "--full=avx"}, "8", "avx", true, false},
    {{"--full=avx512", "3"}, "3", "avx512", true, false},
    {{"--full="}, nullptr, "", true, false},
    {{"--full=sse", "--full"}, nullptr, nullptr, true, true},
    // Only --full itself: anything like it is a count, as before.
    {{"--fullx", "8"}, "--fullx", nullptr, false, false},
    {{"--ful", "--full"}, "--ful", nullptr, true, false},
    {{" --full"}, " --full", nullptr, false, false},
    {{"-full"}, "-full", nullptr, false, false},
};

class command_line : public testing::TestWithParam<arguments_case> {};

TEST_P(command_line, count_and_full)
{
    const arguments_case& c = GetParam();
    // The name fills index 0, as in main. No null pointer follows the last argument, so
    // read_arguments has to stop by the count.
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
