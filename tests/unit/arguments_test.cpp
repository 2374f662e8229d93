// Where the command line's count and --full stand.
#include "main/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments after the program's name, read as main reads them.
launch_arguments read_command_line(const std::vector<const char*>& arguments)
{
    // Stands in for argv[0], which a real command line always has. No null follows the last
    // argument, as one would in main's argv, so the count passed with it is the one mark of where
    // the arguments end.
    std::vector<const char*> argv = {"vecload"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The vector is gone once this returns, so the pointers in the result may be used afterwards
    // only where they point at the texts themselves, which the tests give as string literals, and
    // not into the vector.
    return read_arguments(static_cast<int>(argv.size()), argv.data());
}

// One row of the table below, filled by position, so a field added or moved here shifts the
// meaning of the rows. Null and the empty text are different answers: "--full=" expects the unit
// "", plain "--full" expects null.
struct arguments_case {
    std::vector<const char*> argv;  // after the program's name
    const char* count;              // null: none
    const char* unit;               // null: the widest
    const char* duration;           // null: no --for
    bool full;
    const char* twice;    // the first option given twice, which is refused; null: none
    const char* unknown;  // the first argument refused as no option; null: none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// arguments_case. Without it a failing row would be shown as the raw bytes of the struct. The row
// with no arguments prints nothing.
void PrintTo(const arguments_case& c, std::ostream* os)
{
    for (const char* argument : c.argv)
        *os << '"' << argument << "\" ";
}

// GoogleTest numbers the rows from 0 in this order and puts the number in the test's name, so a
// row put in the middle renames those after it.
const arguments_case cases[] = {
    {{}, nullptr, nullptr, nullptr, false, nullptr, nullptr},
    {{"8"}, "8", nullptr, nullptr, false, nullptr, nullptr},
    {{"8", "9", "--help"}, "8", nullptr, nullptr, false, nullptr, nullptr},
    {{"--full"}, nullptr, nullptr, nullptr, true, nullptr, nullptr},
    {{"--full", "8"}, "8", nullptr, nullptr, true, nullptr, nullptr},
    {{"8", "--full"}, "8", nullptr, nullptr, true, nullptr, nullptr},
    {{"8", "abc", "--full=avx"}, "8", "avx", nullptr, true, nullptr, nullptr},
    {{"--full=avx512", "3"}, "3", "avx512", nullptr, true, nullptr, nullptr},
    {{"--full="}, nullptr, "", nullptr, true, nullptr, nullptr},
    {{"--full=sse", "--full"}, nullptr, nullptr, nullptr, true, "--full", nullptr},
    // Only --full itself: anything else that looks like an option is none,
    // and plain arguments are counts.
    {{"--fullx", "8"}, "8", nullptr, nullptr, false, nullptr, "--fullx"},
    {{"--ful", "--full"}, nullptr, nullptr, nullptr, true, nullptr, "--ful"},
    {{" --full"}, " --full", nullptr, nullptr, false, nullptr, nullptr},
    {{"-full"}, nullptr, nullptr, nullptr, false, nullptr, "-full"},
    {{"--lod", "50%", "--x"}, "50%", nullptr, nullptr, false, nullptr, "--lod"},
    {{"-H", "2"}, "2", nullptr, nullptr, false, nullptr, "-H"},
    // "--" ends the options: what follows is plain, whatever it looks like.
    {{"--"}, nullptr, nullptr, nullptr, false, nullptr, nullptr},
    {{"--", "3"}, "3", nullptr, nullptr, false, nullptr, nullptr},
    {{"--full", "--", "--for", "2"}, "--for", nullptr, nullptr, true, nullptr, nullptr},
    {{"--", "-4", "--full"}, "-4", nullptr, nullptr, false, nullptr, nullptr},
    {{"---"}, nullptr, nullptr, nullptr, false, nullptr, "---"},
    {{"--help=x"}, nullptr, nullptr, nullptr, false, nullptr, "--help=x"},
    {{"-4", "-"}, "-4", nullptr, nullptr, false, nullptr, nullptr},
    {{"-", "3"}, "-", nullptr, nullptr, false, nullptr, nullptr},
    {{"2", "-h", "--version"}, "2", nullptr, nullptr, false, nullptr, nullptr},
    // --for takes the next argument, or its value after "=".
    {{"--for", "90m"}, nullptr, nullptr, "90m", false, nullptr, nullptr},
    {{"8", "--for", "10", "--full"}, "8", nullptr, "10", true, nullptr, nullptr},
    {{"--for=1h", "4"}, "4", nullptr, "1h", false, nullptr, nullptr},
    {{"--for", "4"}, nullptr, nullptr, "4", false, nullptr, nullptr},
    {{"4", "--for"}, "4", nullptr, "", false, nullptr, nullptr},
    {{"--for", "--full"}, nullptr, nullptr, "--full", false, nullptr, nullptr},
    {{"--for", "1", "--for=2"}, nullptr, nullptr, "2", false, "--for", nullptr},
    {{"--fore", "3"}, "3", nullptr, nullptr, false, nullptr, "--fore"},
};

// The TEST_P suite runs as "cases/command_line", after its instantiation's prefix, while the plain
// TESTs further down run as "command_line". The shared name therefore does not clash, but a filter
// of command_line.* picks the plain ones alone.
class command_line : public testing::TestWithParam<arguments_case> {};

TEST_P(command_line, count_and_full)
{
    const arguments_case& c = GetParam();
    const launch_arguments read = read_command_line(c.argv);
    // A std::string may not be made from a null pointer, so null becomes a word first; that also
    // keeps null apart from "". The first plain argument is the count: "8 9 --help" expects "8",
    // and the 9 is passed over.
    EXPECT_EQ(std::string(c.count ? c.count : "(none)"), std::string(read.count ? read.count : "(none)"));
    // An option taken as another's value does not act as an option: "--for --full" expects the
    // duration "--full" and full still false.
    EXPECT_EQ(c.full, read.full);
    // A later --full replaces the earlier one whole, its unit too: "--full=sse --full" expects the
    // unit to be back at null, not left at "sse".
    EXPECT_EQ(std::string(c.unit ? c.unit : "(widest)"), std::string(read.unit ? read.unit : "(widest)"));
    // The option is named without its value, whichever way it was written: "--for 1 --for=2"
    // expects "--for" here, while the duration is the later "2".
    EXPECT_EQ(std::string(c.twice ? c.twice : "(none)"), std::string(read.twice ? read.twice : "(none)"));
    EXPECT_EQ(std::string(c.duration ? c.duration : "(none)"), std::string(read.duration ? read.duration : "(none)"));
    // Reading goes on past an unknown option, so the other fields are still filled: "--ful --full"
    // expects "--ful" here and full true. An unknown option takes no value, so in "--lod 50% --x"
    // the 50% becomes the count.
    EXPECT_EQ(std::string(c.unknown ? c.unknown : "(none)"), std::string(read.unknown ? read.unknown : "(none)"));
}

INSTANTIATE_TEST_SUITE_P(cases, command_line, testing::ValuesIn(cases));

TEST(command_line, help_and_version_answer_wherever_they_stand_as_options)
{
    // The earliest of the options that answer wins: "4 --full -h --version" expects "-h", spelled
    // as it was given and not turned into "--help".
    const struct {
        std::vector<const char*> argv;
        const char* answered;  // null: none
    } cases[] = {
        {{"--help"}, "--help"},
        {{"--kinds", "coherence", "--help"}, "--help"},
        {{"4", "--full", "-h", "--version"}, "-h"},
        {{"--lod", "50%", "--version"}, "--version"},
        // A value is no option, and after "--" nothing is.
        {{"--record", "--help"}, nullptr},
        {{"--", "--help"}, nullptr},
        {{"--help=x"}, nullptr},
        {{"2"}, nullptr},
    };
    for (const auto& c : cases) {
        const launch_arguments read = read_command_line(c.argv);
        // The message takes argv[0] with no check for an empty list, so every row here needs at
        // least one argument.
        EXPECT_EQ(std::string(c.answered ? c.answered : "(none)"),
                  std::string(read.answered ? read.answered : "(none)"))
            << c.argv[0];
    }
}

TEST(command_line, load_and_period_take_their_values_anywhere)
{
    // The values are expected as the raw text given. Nothing is parsed or judged at this step,
    // which is why "--full" can stand as a load and a missing value comes back as "".
    const struct {
        std::vector<const char*> argv;
        const char* count;
        const char* load;    // null: no --load
        const char* period;  // null: no --period
        const char* twice;   // null: none
    } cases[] = {
        {{"--load", "50%"}, nullptr, "50%", nullptr, nullptr},
        {{"2", "--load=500m", "--period", "2s"}, "2", "500m", "2s", nullptr},
        {{"--period=10ms", "--load", "1.5", "8"}, "8", "1.5", "10ms", nullptr},
        // The next argument is the value, whatever it is.
        {{"--load", "--full", "3"}, "3", "--full", nullptr, nullptr},
        {{"4", "--load"}, "4", "", nullptr, nullptr},
        {{"--load", "1", "--load=2"}, nullptr, "2", nullptr, "--load"},
        {{"--load", "1", "--period", "1s", "--period=2s"}, nullptr, "1", "2s", "--period"},
        // The first option that stood twice is named.
        {{"--period=1s", "--load", "1", "--load=2", "--period", "2s"}, nullptr, "2", "2s", "--load"},
        // Anything else like them is no option (and refused), not a count.
        {{"--loads", "3"}, "3", nullptr, nullptr, nullptr},
    };
    const auto shown = [](const char* text) { return std::string(text ? text : "(none)"); };
    for (const auto& c : cases) {
        const launch_arguments read = read_command_line(c.argv);
        const std::string name = c.argv.empty() ? "" : c.argv[0];
        EXPECT_EQ(shown(c.count), shown(read.count)) << name;
        EXPECT_EQ(shown(c.load), shown(read.load)) << name;
        EXPECT_EQ(shown(c.period), shown(read.period)) << name;
        // What counts is which repeat is met first, not which option came first: in "--period=1s
        // --load 1 --load=2 --period 2s" the second --load stands before the second --period, so
        // "--load" is expected.
        EXPECT_EQ(shown(c.twice), shown(read.twice)) << name;
        // Holds for the whole table, and matters for the row "--load --full 3", where --full is
        // used up as the load's value.
        EXPECT_FALSE(read.full) << name;
    }
}

TEST(command_line, pin_each_and_record_stand_anywhere)
{
    // Here argv stands after the four texts, unlike in the tables above, so rows cannot be copied
    // across as they are.
    const struct {
        const char* count;
        const char* pin_value;  // what followed --pin=, which is refused
        const char* each;       // null: no --each
        const char* record;     // null: no --record
        std::vector<const char*> argv;
        // Expected true for "--pin=2" as well: the option is noted as given, and its unwanted
        // value is kept beside it in pin_value.
        bool pin;
        // A repeated --pin carries no value that could conflict, and "8 --pin --pin" expects null
        // here; --each and --record given twice are named.
        const char* twice;  // null: none
    } cases[] = {
        {"8", nullptr, nullptr, nullptr, {"--pin", "8"}, true, nullptr},
        {"8", nullptr, nullptr, nullptr, {"8", "--pin", "--pin"}, true, nullptr},
        {nullptr, "2", nullptr, nullptr, {"--pin=2"}, true, nullptr},
        {nullptr, nullptr, "90s", nullptr, {"--each", "90s", "--full"}, false, nullptr},
        {nullptr, nullptr, "2m", nullptr, {"--each=1m", "--each", "2m"}, false, "--each"},
        {"4", nullptr, nullptr, "-", {"--record", "-", "4"}, false, nullptr},
        {nullptr, nullptr, nullptr, "b.json", {"--record=a.json", "--record", "b.json"}, false, "--record"},
        {nullptr, nullptr, nullptr, "", {"--record"}, false, nullptr},
        {nullptr, nullptr, nullptr, "--pin", {"--record", "--pin"}, false, nullptr},
        // Anything else like them is no option (and refused), not a count.
        {"7", nullptr, nullptr, nullptr, {"--pinned", "--eachs", "7"}, false, nullptr},
    };
    const auto shown = [](const char* text) { return std::string(text ? text : "(none)"); };
    for (const auto& c : cases) {
        const launch_arguments read = read_command_line(c.argv);
        const std::string name = c.argv.empty() ? "" : c.argv[0];
        EXPECT_EQ(shown(c.count), shown(read.count)) << name;
        EXPECT_EQ(c.pin, read.pin) << name;
        EXPECT_EQ(shown(c.pin_value), shown(read.pin_value)) << name;
        EXPECT_EQ(shown(c.each), shown(read.each)) << name;
        // A lone "-" after --record is its value and not a count: "--record - 4" expects the
        // record "-" and the count "4".
        EXPECT_EQ(shown(c.record), shown(read.record)) << name;
        EXPECT_EQ(shown(c.twice), shown(read.twice)) << name;
    }
}

// The rows fix the range at 1 to 31536000 seconds, which is 365 days, measured after the unit is
// applied: 8760h is 8760 * 3600 = 31536000 and passes, 8761h is 31539600 and is refused.
TEST(duration, good_and_bad)
{
    // (text, seconds; -1: refused)
    const struct {
        const char* text;
        long long seconds;
    } cases[] = {
        {"90", 90},
        {"90s", 90},
        {"90m", 5400},
        {"1h", 3600},
        {"8760h", 31536000},
        {"525600m", 31536000},
        {"31536000", 31536000},
        {"007", 7},
        {"", -1},
        {"0", -1},
        {"0h", -1},
        {"-5", -1},
        {"+5", -1},
        {"1x", -1},
        {"1.5h", -1},
        {"5 m", -1},
        {" 5", -1},
        {"5ms", -1},
        {"h", -1},
        {"8761h", -1},
        {"31536001", -1},
        {"99999999999999999999999", -1},
    };
    for (const auto& c : cases) {
        // A value that no row expects, so the check below can tell that a refused text left the
        // caller's variable as it was.
        long long seconds = 12345;
        const bool read = read_duration(c.text, &seconds);
        EXPECT_EQ(c.seconds >= 0, read) << '"' << c.text << '"';
        EXPECT_EQ(c.seconds >= 0 ? c.seconds : 12345, seconds) << '"' << c.text << '"';
    }
}

// The same form as a duration, with "ms" added and a result in milliseconds; a bare number still
// means seconds, so "2" gives 2000. The rows fix the range at 10 to 3600000, both ends allowed:
// 60m is 60 * 60000 = 3600000, and 61m is refused.
TEST(period, good_and_bad)
{
    // (text, milliseconds; -1: refused)
    const struct {
        const char* text;
        long long ms;
    } cases[] = {
        {"100ms", 100},
        {"10ms", 10},
        {"2s", 2000},
        {"2", 2000},
        {"1m", 60000},
        {"60m", 3600000},
        {"1h", 3600000},
        {"3600000ms", 3600000},
        {"9ms", -1},
        {"0ms", -1},
        {"0", -1},
        {"61m", -1},
        {"2h", -1},
        {"3600001ms", -1},
        {"1.5s", -1},
        {"ms", -1},
        {"", -1},
        {"5 ms", -1},
        {"5msx", -1},
        {"-100ms", -1},
        {"99999999999999999999ms", -1},
    };
    for (const auto& c : cases) {
        // Again a value that no row expects: a refused period must not write to it.
        long long ms = 12345;
        const bool read = read_period(c.text, &ms);
        EXPECT_EQ(c.ms >= 0, read) << '"' << c.text << '"';
        EXPECT_EQ(c.ms >= 0 ? c.ms : 12345, ms) << '"' << c.text << '"';
    }
}

TEST(seed_and_retests, good_and_bad)
{
    // (text, the seed read; refused where `read` is false)
    const struct {
        const char* text;
        // A flag of its own, since every 64-bit value is a valid seed and none is left over to
        // mean refused, as -1 does in the other tables.
        bool read;
        unsigned long long seed;
    } seeds[] = {
        {"0", true, 0},
        {"12345", true, 12345},
        {"18446744073709551615", true, ~0ULL},
        {"18446744073709551616", false, 0},
        {"0x0", true, 0},
        {"0xDeadBeef", true, 0xdeadbeef},
        {"0xffffffffffffffff", true, ~0ULL},
        {"0x1ffffffffffffffff", false, 0},
        {"0x", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"12a", false, 0},
        {"0x12g", false, 0},
        {" 1", false, 0},
    };
    for (const auto& c : seeds) {
        // No row reads a seed of 7, so finding 7 afterwards shows that nothing was written. This
        // matters for the texts that overflow, such as 18446744073709551616, one past the largest
        // seed.
        unsigned long long seed = 7;
        EXPECT_EQ(c.read, read_seed(c.text, &seed)) << '"' << c.text << '"';
        EXPECT_EQ(c.read ? c.seed : 7, seed) << '"' << c.text << '"';
    }
    // Zero is a valid number of retests, unlike a duration or a period of zero, so the range runs
    // from 0 to 1000. The last row is too large for a 32-bit int and must be refused, not wrapped
    // into the range.
    const struct {
        const char* text;
        int retests;  // -1: refused
    } retests[] = {{"0", 0}, {"10", 10}, {"1000", 1000}, {"1001", -1},
                   {"", -1}, {"-1", -1}, {"3x", -1},     {"99999999999", -1}};
    for (const auto& c : retests) {
        int count = 7;
        EXPECT_EQ(c.retests >= 0, read_retests(c.text, &count)) << '"' << c.text << '"';
        EXPECT_EQ(c.retests >= 0 ? c.retests : 7, count) << '"' << c.text << '"';
    }
}

TEST(command_line, seed_retests_and_metrics_take_their_values_anywhere)
{
    const char* const argv[] = {"vecload", "--seed=0x2a", "4", "--retests", "3", "--metrics", "m.prom"};
    // The 7 is the program's name and six arguments, and has to follow the array's length.
    // "--seed=0x2a" holds its own value, so the 4 after it is the count, while the 3 belongs to
    // --retests.
    const launch_arguments arguments = read_arguments(7, argv);
    // The seed is still text here; turning it into a number is left to read_seed, tested above.
    EXPECT_STREQ("0x2a", arguments.seed);
    EXPECT_STREQ("3", arguments.retests);
    EXPECT_STREQ("m.prom", arguments.metrics);
    EXPECT_STREQ("4", arguments.count);
    const char* const twice[] = {"vecload", "--seed", "1", "--seed", "2"};
    EXPECT_STREQ("--seed", read_arguments(5, twice).twice);
}

}  // namespace
