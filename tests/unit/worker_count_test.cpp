/*
 * Checks how an optional text argument and a processor count settle into a number of workers. A
 * table drives settle_worker_count through one parameterized test, and a separate test calls
 * convert_count directly, since the settled result hides the exact converted value.
 */
#include "main/worker_count.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct count_case {
    const char* argument;  // nullptr: no argument given
    int processors;
    int workers;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in count_case's namespace.
void PrintTo(const count_case& c, std::ostream* os)
{
    if (c.argument)
        *os << '"' << c.argument << '"';
    else
        *os << "no argument";
    *os << " with P=" << c.processors;
}

// Both strings must stay above the table, which keeps their c_str() pointers; initialization
// within a file follows definition order.
const std::string many_digits(300, '9');
const std::string many_zeros = std::string(300, '0') + "5";

// Expected results run from 1 to 16 per processor: 129 with P=8 gives 128. With P=200000000 that
// product exceeds int, so INT_MAX is expected.
const count_case count_cases[] = {
    {nullptr, 8, 8},
    {nullptr, 1, 1},
    {"3", 8, 3},
    {"1", 8, 1},
    {"8", 8, 8},
    {"0", 8, 1},
    {"-4", 8, 1},
    {"abc", 8, 1},
    {"", 8, 1},
    {"   ", 8, 1},
    {"1000", 8, 128},
    {"128", 8, 128},
    {"129", 8, 128},
    {"17", 1, 16},
    {"12abc", 8, 12},
    {"  5", 8, 5},
    {"\t\n\v\f\r7", 8, 7},
    {"+6", 8, 6},
    {"2.9", 8, 2},
    {"0x10", 8, 1},
    {"+-3", 8, 1},
    {"- 3", 8, 1},
    {"3 4", 8, 3},
    {"4294967297", 8, 128},
    {"2147483648", 8, 128},
    {"99999999999999999999", 8, 128},
    {"-99999999999999999999", 8, 1},
    {"-4294967295", 8, 1},
    {many_digits.c_str(), 8, 128},
    {many_zeros.c_str(), 8, 5},
    {"99999999999", 200000000, INT_MAX},
    {nullptr, 0, 1},
};

class worker_count : public testing::TestWithParam<count_case> {};

TEST_P(worker_count, settles)
{
    const count_case& c = GetParam();
    EXPECT_EQ(c.workers, settle_worker_count(c.argument, c.processors));
}

INSTANTIATE_TEST_SUITE_P(cases, worker_count, testing::ValuesIn(count_cases));

TEST(convert_count, saturates_instead_of_wrapping)
{
    EXPECT_EQ(INT_MAX, convert_count("2147483647"));
    EXPECT_EQ(INT_MAX, convert_count("2147483648"));
    // This is 2^32 + 1, which would become 1 if cut to 32 bits.
    EXPECT_EQ(INT_MAX, convert_count("4294967297"));
    EXPECT_EQ(INT_MAX, convert_count(many_digits.c_str()));
    EXPECT_EQ(INT_MIN, convert_count("-2147483648"));
    EXPECT_EQ(INT_MIN, convert_count("-2147483649"));
    EXPECT_EQ(INT_MIN, convert_count(("-" + many_digits).c_str()));
    EXPECT_EQ(-12, convert_count("  -12x"));
    EXPECT_EQ(0, convert_count(""));
}

}  // namespace
