// The line a worker writes for a wrong result, whatever the check, from the
// fields each check names; and how often it writes one.
#include "report/finding.h"

#include <gtest/gtest.h>

#include "checks/agreed_vote.h"
#include "checks/coherence_check.h"
#include "checks/copy_check.h"
#include "checks/crypto_check.h"
#include "checks/lanes_check.h"
#include "checks/round_finding.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
// Appears in the lines below with the bits 0x7fc00000.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The worker's start value, as the line shows it.
const float due[4] = {5952210.5f, -1673155.375f, 14309979.0f, -3885860.75f};

// Where the test's processors sit: 0, 1 and 5 of group 0 are not in the set,
// and are named by their number alone, as a processor whose topology the
// system does not give.
const processor_place places[] = {{{-1, 7}, 0, 6, 0, -1},
                                  {{-1, 3}, 0, 3, 1, -1},
                                  {{-1, 12}, 1, 0, 0, -1},
                                  {{1, 5}, 1, 2, 1, -1},
                                  {{-1, 9}, -1, 4, 0, -1}};
// The count has to follow the number of rows in places, 5.
const processor_places machine = {places, 5};

// A failed stretch as the lanes' check sees it, and the machine then.
struct wrong_result {
    // Both point at chains * lanes values of `kind`, one chain after the other, and stay the
    // caller's.
    const void* found;
    const void* due;
    value_kind kind;
    // Whether the line starts the place with the kind, as in "int32 chain 0, lane 2".
    bool names_kind;
    int chains;
    int lanes;
    // The processor the stretch began on and the one it ended on; the line names both where they
    // differ.
    processor_number before;
    processor_number after;
    // Put into the line only where it is not 0.
    unsigned failed_checks;
    // 0 leaves the clock out of the line.
    long long clock_khz;
    // A flag of its own, since 0 millidegrees is a temperature like any other.
    bool has_temperature;
    long long millicelsius;
};

// Its line, through the lanes' check's finding.
size_t format_wrong_result(char* line, size_t size, const wrong_result& result)
{
    // Only the shape of the work matters here: the chains, the lanes of each and the kind tell how
    // to walk the two arrays.
    const worker_stretch stretch = {nullptr, "", result.chains, result.lanes, shape_default, result.kind};
    finding found =
        describe_wrong_lanes({result.found, result.due, &stretch, result.before, result.after, result.names_kind});
    // The check describes what was wrong and where; the count of checks, the clock and the
    // temperature are put into the head afterwards, and have to be there before the line is
    // formatted.
    found.head.failed_checks = result.failed_checks;
    found.head.clock_khz = result.clock_khz;
    found.head.has_temperature = result.has_temperature;
    found.head.millicelsius = result.millicelsius;
    return format_finding(line, size, found, machine);
}

// One wrong stretch of a single chain of four floats, and the whole line it should give.
struct line_case {
    const char* name;
    // Set against `due`, lane by lane; a lane equal to it does not appear in the line.
    float found[4];
    processor_number before, after;
    unsigned failed_checks;
    const char* line;
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages, in
// place of the bytes of the struct.
void PrintTo(const line_case& c, std::ostream* os)
{
    *os << c.name;
}

// The bits tell apart what the decimals may not. Floats are written with nine significant digits,
// so -1673155.375 shows as -1673155.38. Near 14309979 neighbouring floats are 1 apart, so a result
// 2 too high ends in 5d where 5b is due; near 5952210.5 they are 0.5 apart, so one that is 1 too
// high ends in a7 where a5 is due.
const line_case line_cases[] = {
    {"one_lane",
     {5952210.5f, -1673155.375f, 14309981.0f, -3885860.75f},
     {-1, 7},
     {-1, 7},
     0,
     "vecload: wrong result on processor 7 (package 0, core 6): lane 2 is 14309981 (0x4b5a5a5d), due 14309979 "
     "(0x4b5a5a5b)\n"},
    {"moved_between_processors",
     {5952211.5f, -1673155.375f, 14309979.0f, -3885860.75f},
     {-1, 3},
     {-1, 12},
     0,
     "vecload: wrong result on processor 3 (package 0, core 3), then processor 12 (package 1, core 0): lane 0 is "
     "5952211.5 (0x4ab5a5a7), due 5952210.5 "
     "(0x4ab5a5a5)\n"},
    {"every_lane_and_what_is_not_a_number",
     {nan, inf, -inf, 0.0f},
     {-1, 0},
     {-1, 0},
     0,
     "vecload: wrong result on processor 0: lane 0 is nan (0x7fc00000), due 5952210.5 (0x4ab5a5a5); lane 1 is inf "
     "(0x7f800000), due -1673155.38 (0xc9cc3e1b); lane 2 is -inf (0xff800000), due 14309979 (0x4b5a5a5b); lane 3 is "
     "0 (0x00000000), due -3885860.75 (0xca6d2c93)\n"},
    {"sign",
     {5952210.5f, 1673155.375f, 14309979.0f, -3885860.75f},
     {-1, 1},
     {-1, 1},
     0,
     "vecload: wrong result on processor 1: lane 1 is 1673155.38 (0x49cc3e1b), due -1673155.38 (0xc9cc3e1b)\n"},
    {"processor_groups",
     {5952210.5f, -1673155.375f, 14309979.0f, -3885860.5f},
     {1, 5},
     {0, 5},
     0,
     "vecload: wrong result on processor 5 of group 1 (package 1, core 2), then processor 5 of group 0: lane 3 is "
     "-3885860.5 "
     "(0xca6d2c92), due -3885860.75 (0xca6d2c93)\n"},
    {"package_unknown",
     {5952210.5f, -1673155.375f, 14309979.0f, -3885860.5f},
     {-1, 9},
     {-1, 9},
     0,
     "vecload: wrong result on processor 9 (core 4): lane 3 is -3885860.5 (0xca6d2c92), due -3885860.75 "
     "(0xca6d2c93)\n"},
    {"unknown_processor",
     {5952210.5f, -1673155.375f, 14309979.0f, -3885860.5f},
     {-1, -1},
     {-1, -1},
     0,
     "vecload: wrong result on an unknown processor: lane 3 is -3885860.5 (0xca6d2c92), due -3885860.75 "
     "(0xca6d2c93)\n"},
    {"one_check_since_the_last_line",
     {5952210.5f, -1673155.375f, 14309981.0f, -3885860.75f},
     {-1, 7},
     {-1, 7},
     1,
     "vecload: wrong result on processor 7 (package 0, core 6): lane 2 is 14309981 (0x4b5a5a5d), due 14309979 "
     "(0x4b5a5a5b); 1 check "
     "failed since the last line\n"},
    {"checks_since_the_last_line",
     {5952210.5f, -1673155.375f, 14309981.0f, -3885860.75f},
     {-1, 7},
     {-1, 7},
     37,
     "vecload: wrong result on processor 7 (package 0, core 6): lane 2 is 14309981 (0x4b5a5a5d), due 14309979 "
     "(0x4b5a5a5b); 37 checks "
     "failed since the last line\n"},
};

// Empty, as the cases share no set-up; it ties the tests to their type of parameter.
class wrong_result_line : public testing::TestWithParam<line_case> {};

// Compares the whole line, so a change of wording, order or punctuation in the formatter shows up
// here.
TEST_P(wrong_result_line, says_where_and_what)
{
    const line_case& c = GetParam();
    // One chain of four lanes, so the line speaks of lanes alone and names no chain. No clock or
    // temperature is given, so the line ends after the values or the count of checks.
    const wrong_result result = {c.found,  due,     kind_float,      false, 1,     4,
                                 c.before, c.after, c.failed_checks, 0,     false, 0};
    char line[512];
    const size_t length = format_wrong_result(line, sizeof line, result);
    EXPECT_EQ(std::string(c.line), std::string(line));
    // The length returned counts the newline but not the terminating null.
    EXPECT_EQ(std::strlen(c.line), length);
}

// The case's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores alone.
INSTANTIATE_TEST_SUITE_P(cases, wrong_result_line, testing::ValuesIn(line_cases),
                         [](const testing::TestParamInfo<line_case>& info) { return std::string(info.param.name); });

// The suite above is registered with the prefix "cases/", so this plain test can carry the same
// suite name without using its fixture. The clock is rounded to hundredths of a GHz, with 3194999
// kHz giving 3.19 and 3195000 giving 3.20, and the temperature to whole degrees, with 70500 giving
// 71 and 45200 giving 45.
TEST(wrong_result_line, ends_with_the_clock_and_temperature_then)
{
    const float found[4] = {5952210.5f, -1673155.375f, 14309981.0f, -3885860.75f};
    // (clock in kHz, whether a temperature is known, millidegrees, the line's end)
    const struct {
        long long clock;
        bool hot;
        long long millicelsius;
        // The literals are split before the C because a hexadecimal escape takes in every
        // hexadecimal digit that follows: "\xb0C" in one piece would be read as a single, too
        // large character. The two bytes are the degree sign in UTF-8.
        const char* end;
    } cases[] = {
        {3194999, true, 70500,
         "; at 3.19 GHz, 71 \xc2\xb0"
         "C\n"},
        {3195000, false, 0, "; at 3.20 GHz\n"},
        {0, true, 45200,
         "; at 45 \xc2\xb0"
         "C\n"},
        {0, false, 0, "(0x4b5a5a5b)\n"},
    };
    for (const auto& c : cases) {
        const wrong_result result = {found,   due,     kind_float, false,   1,     4,
                                     {-1, 7}, {-1, 7}, 0,          c.clock, c.hot, c.millicelsius};
        char line[512];
        format_wrong_result(line, sizeof line, result);
        // As strings, the start and the end can be compared apart from the values between them,
        // which the table of lines already covers.
        const std::string text = line, end = c.end;
        // Searching backwards from position 0 can match only at the very start, so 0 means that
        // the line begins with this text.
        EXPECT_EQ(0u, text.rfind("vecload: wrong result on processor 7 (package 0, core 6): lane 2 is ", 0)) << text;
        EXPECT_EQ(end, text.substr(text.size() - end.size())) << text;
    }
}

// A line too long for its buffer loses its tail, but still ends in a newline and a null, so the
// next line written starts on its own.
TEST(wrong_result_line_cut, short_buffer_still_ends_the_line)
{
    const float found[4] = {nan, inf, -inf, 0.0f};
    const wrong_result result = {found, due, kind_float, false, 1, 4, {-1, 3}, {-1, 4}, 12, 0, false, 0};
    char line[40];
    // Filled with something other than zeros, so that a null the formatter failed to write is not
    // there by chance.
    std::memset(line, 'x', sizeof line);
    const size_t length = format_wrong_result(line, sizeof line, result);
    // Of the 40 bytes, the last is the null and the one before it the newline, which leaves 38 for
    // text: just the start of the line up to and including the bracket checked below.
    EXPECT_EQ(sizeof line - 1, length);
    EXPECT_EQ(length, std::strlen(line));
    EXPECT_EQ('\n', line[length - 1]);
    EXPECT_EQ(0u, std::string(line).rfind("vecload: wrong result on processor 3 (", 0)) << line;
}

TEST(wrong_result_line_bits, bit_for_bit)
{
    // -0 is not +0, and a NaN is never right, not even where one is due.
    const float found[4] = {5952210.5f, -0.0f, nan, -3885860.75f};
    // Lane 1 differs from what was found in its sign bit alone, and lane 3 in its lowest bit. Lane
    // 2 has the same NaN on both sides and does not appear in the expected line: the bits are
    // compared, not the numbers, by which a NaN would differ from itself and -0 would equal 0.
    const float expected[4] = {5952210.5f, 0.0f, nan, -3885860.5f};
    const wrong_result result = {found, expected, kind_float, false, 1, 4, {-1, 2}, {-1, 2}, 0, 0, false, 0};
    char line[512];
    format_wrong_result(line, sizeof line, result);
    EXPECT_EQ(std::string("vecload: wrong result on processor 2: lane 1 is -0 (0x80000000), due 0 (0x00000000); lane 3 "
                          "is -3885860.75 (0xca6d2c93), due -3885860.5 (0xca6d2c92)\n"),
              line);
}

// The full-unit worker's chains of 16 lanes: a line names the chain beside
// the lane, lists the first few wrong lanes and counts the rest.
struct chains_case {
    const char* name;
    // With 29 chains the index runs from 0 to 463; 100 is chain 6, lane 4, and 463 is chain 28,
    // lane 15.
    std::vector<int> wrong;  // chain * 16 + lane of each wrong value
    const char* line;
};

// Serves the same end as the one for line_case, which GoogleTest cannot use for this type.
void PrintTo(const chains_case& c, std::ostream* os)
{
    *os << c.name;
}

// The line lists four wrong lanes, in the order of chain and lane. Seven wrong ones leave "3 more
// lanes wrong", and five leave "1 more lane wrong", in the singular.
const chains_case chains_cases[] = {
    {"one_lane_of_one_chain",
     {5 * 16 + 13},
     "vecload: wrong result on processor 4: chain 5, lane 13 is 1 (0x3f800000), due 1.5 (0x3fc00000)\n"},
    {"lanes_of_two_chains",
     {0, 28 * 16 + 15},
     "vecload: wrong result on processor 4: chain 0, lane 0 is 1 (0x3f800000), due 1.5 (0x3fc00000); chain 28, lane 15 "
     "is 1 (0x3f800000), due 1.5 (0x3fc00000)\n"},
    {"more_than_are_listed",
     {16, 17, 18, 19, 20, 100, 463},
     "vecload: wrong result on processor 4: chain 1, lane 0 is 1 (0x3f800000), due 1.5 (0x3fc00000); chain 1, lane 1 "
     "is 1 (0x3f800000), due 1.5 (0x3fc00000); chain 1, lane 2 is 1 (0x3f800000), due 1.5 (0x3fc00000); chain 1, lane "
     "3 is 1 (0x3f800000), due 1.5 (0x3fc00000); 3 more lanes wrong\n"},
    {"one_more",
     {16, 17, 18, 19, 20},
     "vecload: wrong result on processor 4: chain 1, lane 0 is 1 (0x3f800000), due 1.5 (0x3fc00000); chain 1, lane 1 "
     "is 1 (0x3f800000), due 1.5 (0x3fc00000); chain 1, lane 2 is 1 (0x3f800000), due 1.5 (0x3fc00000); chain 1, lane "
     "3 is 1 (0x3f800000), due 1.5 (0x3fc00000); 1 more lane wrong\n"},
};

class wrong_result_chains : public testing::TestWithParam<chains_case> {};

// With more than one chain, the line names the chain before the lane, even where a single lane is
// wrong.
TEST_P(wrong_result_chains, names_chain_and_lane)
{
    const chains_case& c = GetParam();
    // Both start out alike at 1.5 in all 464 values, so the indices of the case are the only
    // differences. The parentheses matter: braces would make a vector of two elements.
    std::vector<float> found(size_t{29} * 16, 1.5f), expected(size_t{29} * 16, 1.5f);
    for (const int index : c.wrong)
        found[index] = 1.0f;
    // The vectors own the values and outlive the formatting; the result holds just pointers into
    // them.
    const wrong_result result = {found.data(), expected.data(), kind_float, false, 29,    16,
                                 {-1, 4},      {-1, 4},         0,          0,     false, 0};
    char line[512];
    format_wrong_result(line, sizeof line, result);
    EXPECT_EQ(std::string(c.line), std::string(line));
}

INSTANTIATE_TEST_SUITE_P(cases, wrong_result_chains, testing::ValuesIn(chains_cases),
                         [](const testing::TestParamInfo<chains_case>& info) { return std::string(info.param.name); });

// Every kind of arithmetic: a line names the kind where the run has other
// kinds than float alone, a double as a number with its 64 bits, an integer
// in hexadecimal of its width.
TEST(wrong_result_kinds, each_kind_in_its_own_terms)
{
    // 3.0000000000000004 is the double right after 3, one bit higher. It takes 17 significant
    // digits to show, so a formatter that used a float's nine would print 3.
    const double doubles_found[2] = {1.5, -0.0}, doubles_due[2] = {1.5, 3.0000000000000004};
    // Integers are padded with zeros to their full width, so 0x0000beef shows that the upper half
    // was lost. There is no decimal beside them.
    const std::uint32_t int32_found[4] = {1, 2, 0xdeadbeef, 4}, int32_due[4] = {1, 2, 0x0000beef, 4};
    const std::uint64_t int64_found[2] = {0xffffffffffffffffu, 7}, int64_due[2] = {0x8000000000000000u, 7};
    const float float_found[4] = {1.0f, 2.0f, 3.0f, 4.5f}, float_due[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const struct {
        const void* found;
        const void* due;
        // Decides the size of a lane and how the values are written, since the two pointers carry
        // no type.
        value_kind kind;
        const char* line;
    } cases[] = {
        {doubles_found, doubles_due, kind_double,
         "vecload: wrong result on processor 2: double chain 1, lane 1 is -0 (0x8000000000000000), due "
         "3.0000000000000004 (0x4008000000000001)\n"},
        {int32_found, int32_due, kind_int32,
         "vecload: wrong result on processor 2: int32 chain 0, lane 2 is 0xdeadbeef, due 0x0000beef\n"},
        {int64_found, int64_due, kind_int64,
         "vecload: wrong result on processor 2: int64 chain 0, lane 0 is 0xffffffffffffffff, due "
         "0x8000000000000000\n"},
        {float_found, float_due, kind_float,
         "vecload: wrong result on processor 2: float chain 0, lane 3 is 4.5 (0x40900000), due 4 (0x40800000)\n"},
    };
    for (const auto& c : cases) {
        // Two chains of one 16-byte register each; the double case is wrong
        // in the second, the others in the first.
        unsigned char found[32], expected[32];
        // An offset in bytes, 16 being the start of the second chain. With double there, the line
        // has to say chain 1, which shows that the chain is counted in lanes of 8 bytes.
        const int wrong = c.kind == kind_double ? 16 : 0;
        // Both registers get the due values first, and then one of them is overwritten with the
        // found ones, so the other chain is right and must not be listed.
        std::memcpy(found, c.due, 16);
        std::memcpy(found + 16, c.due, 16);
        std::memcpy(found + wrong, c.found, 16);
        std::memcpy(expected, c.due, 16);
        std::memcpy(expected + 16, c.due, 16);
        // Two lanes for the 8-byte kinds and four for the 4-byte ones.
        const int lanes = 16 / find_lane_bytes(c.kind);
        // Names the kind in all four cases, float included, as in a run of several kinds.
        const wrong_result result = {found, expected, c.kind, true, 2, lanes, {-1, 2}, {-1, 2}, 0, 0, false, 0};
        char line[512];
        format_wrong_result(line, sizeof line, result);
        EXPECT_EQ(std::string(c.line), std::string(line));
    }
}

// The check between processors: each wrong value by its check, where in
// the lines, both processors and how far apart they are.
const processor_place shared_places[] = {{{-1, 0}, 0, 0, 0, 1}, {{-1, 1}, 0, 1, 0, 1}, {{-1, 8}, 1, 0, 0, 2}};
// The count has to follow the number of rows in shared_places, 3.
const processor_places shared_machine = {shared_places, 3};

// One wrong value in plain terms, which line_of turns into what the coherence check reports.
struct coherence_wrong {
    const char* check;  // "slot", "counter", "lock" or "message"
    // The line for a slot and the box for a message; the counter's and the lock's text leave it
    // out.
    int line;
    // Written as "slot" for the slot check and "word" for the lock and the message; the counter's
    // text leaves it out.
    int slot;
    std::uint64_t found;
    std::uint64_t due;
    processor_number reader;
    // An index into shared_places, not a processor's number: 2 is processor 8. With -1 no
    // processor is named, and the slot check writes "no known processor".
    int writer;
    const char* distance;
    // This and the fields below describe the whole line, so line_of takes them from the first
    // wrong value alone.
    unsigned failed_checks;
    long long clock_khz;
    bool has_temperature;
    long long millicelsius;
};

// Looks the check up by the name the report itself gives it, so the table can use the words that
// appear in the lines.
coherence_check find_check(const char* name)
{
    for (const coherence_check check : {check_slot, check_counter, check_lock, check_message})
        if (std::string(name) == name_coherence_check(check))
            return check;
    // A name that matches none falls back to the slot check; the line expected for such a row
    // would then not match its text.
    return check_slot;
}

// Makes one finding of all the wrong values of a round and returns its line. The list must not be
// empty, and the reader is taken from its first entry, so the entries should share one.
std::string line_of(const std::vector<coherence_wrong>& wrongs)
{
    // The finding starts with the reader alone; each value is then noted in it, and the order of
    // noting is the order in the line.
    finding found = start_coherence_finding(wrongs[0].reader);
    for (const coherence_wrong& wrong : wrongs)
        note_coherence_fault(found, {find_check(wrong.check), wrong.line, wrong.slot, wrong.found, wrong.due},
                             wrong.writer, wrong.distance);
    found.head.failed_checks = wrongs[0].failed_checks;
    found.head.clock_khz = wrongs[0].clock_khz;
    found.head.has_temperature = wrongs[0].has_temperature;
    found.head.millicelsius = wrongs[0].millicelsius;
    // Larger than the other tests' buffers, as a line here may carry two values with their
    // processors.
    char text[1024];
    format_finding(text, sizeof text, found, shared_machine);
    return text;
}

// Slot, lock and message values are patterns and come as 16 hexadecimal digits, while the counter
// is a number and comes in decimal: "is 809, due 808". The reader opens the line, and the writer
// and the distance stand beside each value.
TEST(coherence_finding, names_the_check_the_place_both_processors_and_the_values)
{
    const struct {
        std::vector<coherence_wrong> wrongs;  // found in one round
        const char* line;
    } cases[] = {
        {{{"slot", 5, 2, 0x0123456789abcdefULL, 0x0123456789abc000ULL, {-1, 1}, 0, "cache", 0, 0, false, 0}},
         "vecload: wrong result on processor 1 (package 0, core 1): coherence slot check, line 5, slot 2, value of "
         "processor 0 (package 0, core 0), cache distance: is 0x0123456789abcdef, due 0x0123456789abc000\n"},
        // The counter is every sharer's adds, and a count.
        {{{"counter", 0, 0, 809, 808, {-1, 8}, -1, "machine", 3, 3190000, true, 70600}},
         "vecload: wrong result on processor 8 (package 1, core 0): coherence counter check, the sharers' adds, "
         "machine distance: is 809, due 808; 3 checks failed since the last line; at 3.19 GHz, 71 \xc2\xb0"
         "C\n"},
        {{{"lock", 0, 6, 1, 2, {-1, 0}, 2, "machine", 1, 0, false, 0}},
         "vecload: wrong result on processor 0 (package 0, core 0): coherence lock check, word 6, value of processor "
         "8 (package 1, core 0), machine distance: is 0x0000000000000001, due 0x0000000000000002; 1 check failed "
         "since the last line\n"},
        {{{"message", 3, 4, 0xff, 0xfe, {-1, 8}, 1, "package", 0, 0, false, 0}},
         "vecload: wrong result on processor 8 (package 1, core 0): coherence message check, box 3, word 4, value "
         "of processor 1 (package 0, core 1), package distance: is 0x00000000000000ff, due 0x00000000000000fe\n"},
        // A reader outside the set, a writer the value does not name.
        {{{"slot", 0, 7, 0, 1, {-1, 30}, -1, "core", 0, 0, false, 0}},
         "vecload: wrong result on processor 30: coherence slot check, line 0, slot 7, value of no known processor, "
         "core distance: is 0x0000000000000000, due 0x0000000000000001\n"},
        // Two in one round: one line, each value after the other.
        {{{"slot", 5, 2, 0x10, 0x11, {-1, 1}, 0, "cache", 0, 0, false, 0},
          {"counter", 0, 0, 9, 8, {-1, 1}, -1, "cache", 0, 0, false, 0}},
         "vecload: wrong result on processor 1 (package 0, core 1): coherence slot check, line 5, slot 2, value of "
         "processor 0 (package 0, core 0), cache distance: is 0x0000000000000010, due 0x0000000000000011; coherence "
         "counter check, the sharers' adds, cache distance: is 9, due 8\n"},
    };
    // The expected line is a plain pointer and the other side a std::string, so the texts are
    // compared, not the addresses.
    for (const auto& c : cases)
        EXPECT_EQ(c.line, line_of(c.wrongs));
}

// The copy check: the way, the level, the first wrong word's offset and how
// many were wrong.
TEST(copy_finding, names_the_way_the_level_and_the_first_wrong_word)
{
    const struct {
        const char* way;
        int level;
        // The offset is in bytes and the other a count of words, which is written "1 word" or
        // "4096 words".
        long long offset, wrong_words;
        const char* line;
    } cases[] = {
        {"split", 2, 8000, 1,
         "vecload: wrong result on processor 3 (package 0, core 3): copy, split way, level 2 buffer, byte 8000 (1 word "
         "wrong): is 0x0123456789abcdef, due 0x0123456789abcdee\n"},
        {"gather", 3, 0, 4096,
         "vecload: wrong result on processor 3 (package 0, core 3): copy, gather way, level 3 buffer, byte 0 (4096 "
         "words wrong): is 0x0123456789abcdef, due 0x0123456789abcdee\n"},
    };
    for (const auto& c : cases) {
        // The braces hold the first wrong word: its offset, what was found and what was due. The
        // two differ in the last bit, f against e, so the line must show all 16 digits.
        finding found = describe_copy_fault(c.way, c.level, {c.offset, 0x0123456789abcdefULL, 0x0123456789abcdeeULL},
                                            c.wrong_words, {-1, 3});
        char text[512];
        format_finding(text, sizeof text, found, machine);
        EXPECT_EQ(std::string(c.line), text);
    }
}

// An x87 group's agreed values, as the launch names an input.
void name_agreed_input(int index, round_fault* fault)
{
    fault->instruction = "fsin";
    // The bits of the double 1.0 with the index added at the low end, so each input is a different
    // operand: input 9 is 0x3ff0000000000009, as the lines below show.
    fault->operands[0] = 0x3ff0000000000000ULL + static_cast<unsigned>(index);
    // The line writes this one operand after "of".
    fault->operand_count = 1;
}
const agreed_values agreed = {64, nullptr, name_agreed_input};
// Points to `agreed`, and through it to name_agreed_input, from which the finding gets the
// instruction and operand it names. Both objects last as long as the program.
const instruction_group x87 = {.name = "x87", .check = group_fpu, .agreed = &agreed};

// A chain of two blocks, as the plain cipher made it (`due`), and the bytes
// of a wrong one: the first word of its second block.
struct chain_bytes {
    std::uint8_t due[32], plain[32];
};
// The bytes count up, from 0xa0 in `due` and from 0 in `plain`, so a word in a line tells by its
// digits which chain and which offset it came from.
chain_bytes make_chain_bytes()
{
    chain_bytes chain = {};
    for (int i = 0; i < 32; ++i) {
        chain.due[i] = static_cast<std::uint8_t>(0xa0 + i);
        chain.plain[i] = static_cast<std::uint8_t>(i);
    }
    return chain;
}

// Whom each check's finding blames: where it was found, but for a chain
// that another processor encrypted wrong, the processor that encrypted it;
// and for agreed values two processors gave unalike, the one a third
// settled as odd, or neither. The line names the blamed first, and the
// record keeps both processors and the blamed.
TEST(finding_blame, each_check_blames_the_processor_that_computed_wrong)
{
    // Both are in `places`, in package 0 on cores 3 and 6, so each line can show the two apart
    // with their places.
    const processor_number three = {-1, 3}, seven = {-1, 7};
    const chain_bytes chain = make_chain_bytes();
    std::uint8_t wrong[32];
    std::memcpy(wrong, chain.due, sizeof wrong);
    // Byte 16 opens block 1 and goes from 0xb0 to 0xb2. Words are read with the lowest byte first,
    // so the change shows in the last digits: 0xb7b6b5b4b3b2b1b2 where ...b1b0 is due.
    wrong[16] ^= 0x02;
    std::uint8_t back[32];
    std::memcpy(back, chain.plain, sizeof back);
    // Byte 24 lies in the second word of block 1 and goes from 0x18 to 0x98, so the word at fault
    // is 0x1f1e1d1c1b1a1998, and the line still says block 1.
    back[24] ^= 0x80;
    // A wrong `div` that gave 5 where 4 was due; the fields not set here stay zero.
    round_fault div = {};
    div.instruction = "div";
    div.found = 5;
    div.due = 4;
    div.wrong = 1;
    // One bit apart. Whichever is taken as odd is written as found and the other as due, so the
    // two settled rows show them the other way round.
    const std::uint64_t fsin_first = 0x3fe0000000000001ULL, fsin_second = 0x3fe0000000000000ULL;
    const worker_stretch stretch = {nullptr, "", 1, 4, shape_default, kind_float};
    // Lane 2 is wrong by 2, as in one_lane above, and the rest are copied from `due`.
    const float lanes_found[4] = {due[0], due[1], 14309981.0f, due[3]};
    const struct {
        const char* what;
        finding found;
        // May differ from the processor in the record: a chain encrypted on 3 and decrypted on 7
        // is recorded with processor 7 but blamed on 3. It is {-1, -1} where neither can be
        // blamed.
        processor_number blamed;
        // True only where no third value settled two unlike ones; the record then lists both under
        // "blamed", as [7,3].
        bool unsettled;
        // Where this ends in a newline, it covers the whole line and not just its start.
        const char* line;    // its start
        const char* record;  // what its kept value holds, in part
    } cases[] = {
        {"a stretch that moved is blamed where its check failed",
         describe_wrong_lanes({lanes_found, due, &stretch, three, seven, false}), seven, false,
         "vecload: wrong result on processor 3 (package 0, core 3), then processor 7 (package 0, core 6): ",
         "\"processor\":7,\"group\":null,\"blamed\":[7],\"began_on\":3,"},
        {"a shared value read wrong is blamed on its reader", start_coherence_finding(three), three, false,
         "vecload: wrong result on processor 3 (package 0, core 3)", "\"blamed\":[3]"},
        {"a copy is blamed where it was checked",
         describe_copy_fault("split", 2, {8, 0x0123456789abcdefULL, 0x0123456789abcdeeULL}, 1, seven), seven, false,
         "vecload: wrong result on processor 7 (package 0, core 6): copy, ", "\"blamed\":[7]"},
        {"a round that moved is blamed where its check failed",
         describe_round_fault("scalar, ", "bmi2", div, three, seven), seven, false,
         "vecload: wrong result on processor 3 (package 0, core 3), then processor 7 (package 0, core 6): "
         "scalar, bmi2 div: is 0x0000000000000005",
         "\"processor\":7,\"group\":null,\"blamed\":[7],\"group\":\"bmi2\",\"instruction\":\"div\",\"made_on\":3,"},
        {"a chain encrypted wrong is blamed on the processor that encrypted it, not the one that decrypted it",
         describe_wrong_chain({"aes", 0x5eed, wrong, chain.due, chain.plain, chain.plain, 32, three, seven}), three,
         false,
         "vecload: wrong result on processor 3 (package 0, core 3), decrypted on processor 7 (package 0, core 6): "
         "crypto, aes encrypted the chain of seed 0x0000000000005eed, block 1: is 0xb7b6b5b4b3b2b1b2, due "
         "0xb7b6b5b4b3b2b1b0\n",
         "\"processor\":7,\"group\":null,\"blamed\":[3],\"group\":\"aes\",\"instruction\":\"encrypted\",\"made_on\":"
         "3,"},
        {"a chain encrypted right and decrypted wrong is blamed where it was decrypted",
         describe_wrong_chain({"aes", 0x5eed, chain.due, chain.due, chain.plain, back, 32, three, seven}), seven, false,
         "vecload: wrong result on processor 7 (package 0, core 6): crypto, aes decrypted the chain of seed "
         "0x0000000000005eed, block 1: is 0x1f1e1d1c1b1a1998, due 0x1f1e1d1c1b1a1918\n",
         "\"processor\":7,\"group\":null,\"blamed\":[7],\"group\":\"aes\",\"instruction\":\"decrypted\",\"made_on\":"
         "3,"},
        {"a chain its own worker made and decrypted on one processor is blamed there",
         describe_wrong_chain({"aes", 0x5eed, wrong, chain.due, chain.plain, chain.plain, 32, seven, seven}), seven,
         false, "vecload: wrong result on processor 7 (package 0, core 6): crypto, aes encrypted ", "\"blamed\":[7]"},
        {"an agreed value a third settles as the first's odd one is blamed on the first",
         describe_agreed_disagreement("fpu, ", x87, 9, agreed_first_odd, fsin_first, fsin_second, three, seven), three,
         false,
         "vecload: wrong result on processor 3 (package 0, core 3): fpu, x87 fsin of 0x3ff0000000000009, input 9: is "
         "0x3fe0000000000001, due 0x3fe0000000000000\n",
         "\"processor\":3,\"group\":null,\"blamed\":[3],"},
        {"an agreed value a third settles as the second's odd one is blamed on the second",
         describe_agreed_disagreement("fpu, ", x87, 9, agreed_second_odd, fsin_first, fsin_second, three, seven), seven,
         false,
         "vecload: wrong result on processor 7 (package 0, core 6): fpu, x87 fsin of 0x3ff0000000000009, input 9: is "
         "0x3fe0000000000000, due 0x3fe0000000000001\n",
         "\"processor\":7,\"group\":null,\"blamed\":[7],"},
        {"an agreed value no third settles names both and blames neither",
         describe_agreed_disagreement("fpu, ", x87, 9, agreed_unsettled, fsin_first, fsin_second, three, seven),
         {-1, -1},
         true,
         "vecload: wrong result on processor 7 (package 0, core 6), gave another than processor 3 (package 0, core "
         "3): fpu, x87 fsin",
         "\"processor\":3,\"group\":null,\"blamed\":[7,3],"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.unsettled, c.found.head.unsettled) << c.what;
        // Compares group and number together, as a number alone does not tell a processor where
        // there are groups.
        EXPECT_EQ(std::make_pair(c.blamed.group, c.blamed.number),
                  std::make_pair(c.found.head.blamed.group, c.found.head.blamed.number))
            << c.what;
        char text[768];
        format_finding(text, sizeof text, c.found, machine);
        // Matches at position 0 only, so the blamed processor has to be named first.
        EXPECT_EQ(0u, std::string(text).rfind(c.line, 0)) << c.what << "\n" << text;
        char kept[1024];
        // The record is built in a buffer of its own, apart from the line, out of the same head
        // and the finding's first value.
        line_buffer record = start_line(kept, sizeof kept);
        append_kept_value(record, keep_value(c.found.head, c.found.values[0], 1500), machine);
        end_line(record);
        // A search anywhere in the record, as it has other fields before and after the part given.
        EXPECT_NE(std::string::npos, std::string(kept).find(c.record)) << c.what << "\n" << kept;
    }
}

// The launch's three makings of an agreed value settle which processor
// was odd, where a third agrees with one of the two.
TEST(finding_blame, a_third_settles_which_of_two_agreed_values_was_odd)
{
    // `other` differs from `one` in the last word alone, and `third` in the first, so a comparison
    // that stopped early or looked at one word would take unlike values for the same.
    const std::uint64_t one[value_words] = {1, 2, 3, 4}, other[value_words] = {1, 2, 3, 5},
                        third[value_words] = {9, 2, 3, 4};
    const struct {
        const char* what;
        // Null as the third means that there was none.
        const std::uint64_t *first, *second, *third;
        // The third is asked about only where the first two differ: in the second row it is unlike
        // both and the answer is still agreed_alike. Where it matches one of them, the odd one is
        // the other.
        agreed_settling settling;
    } cases[] = {
        {"alike", one, one, nullptr, agreed_alike},
        {"alike, the third not asked", one, one, other, agreed_alike},
        {"the third gives the first's: the second was odd", one, other, one, agreed_second_odd},
        {"the third gives the second's: the first was odd", other, one, one, agreed_first_odd},
        {"no third", one, other, nullptr, agreed_unsettled},
        {"a third unlike either", one, other, third, agreed_unsettled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.settling, settle_agreed_value(c.first, c.second, c.third)) << c.what;
}

// Past the values a finding notes, every one is counted: the line tells
// those it does not list, and the record those it does not keep.
TEST(finding, every_wrong_value_is_counted)
{
    // All 31 * 16 = 496 values are wrong, which is more than a finding has room to note.
    std::vector<float> found(size_t{31} * 16, 1.0f), due(size_t{31} * 16, 1.5f);
    const worker_stretch stretch = {nullptr, "", 31, 16, shape_default, kind_float};
    const finding wrong = describe_wrong_lanes({found.data(), due.data(), &stretch, {-1, 4}, {-1, 4}, false});
    // Two limits are at work: the finding keeps noted_wrong_values of them, while `count` goes on
    // to 496.
    EXPECT_EQ(noted_wrong_values, wrong.noted);
    EXPECT_EQ(31 * 16, wrong.count);
    char text[1024];
    format_finding(text, sizeof text, wrong, machine);
    // The line lists four, so 496 - 4 = 492 remain. They are taken from the full count, not from
    // the values kept.
    EXPECT_NE(std::string::npos, std::string(text).find("; 492 more lanes wrong\n")) << text;
}

// A worker's failed checks, in milliseconds on its clock, and what each
// gives: whether a line is written then, and the count it carries.
struct paced_check {
    // Milliseconds on the worker's clock, rising from row to row.
    long long now_ms;
    bool written;
    // The checks that failed since the last line, with this one among them. It is 0 for the first
    // line, which has none before it. In rows that write nothing it is not compared.
    unsigned failed_checks;
};

TEST(wrong_result_pacing, at_most_one_line_a_second_with_the_checks_held_back)
{
    // The second runs from the last line written, not from the last failed check: 6000 writes
    // though 5999 failed just before it, and 10999 is held back as 999 ms after the line at 10000.
    // A line starts the count again, so 9000 carries 2, for 6500 and itself.
    const paced_check checks[] = {
        {5000, true, 0},    // the first line at once
        {5001, false, 0},   // held back
        {5999, false, 0},   // still within the second
        {6000, true, 3},    // a second on: this one and the two held back
        {6500, false, 0},   //
        {9000, true, 2},    // long after: the one held back and this one
        {10000, true, 1},   // exactly a second later
        {10999, false, 0},  //
    };
    // Starts at zero and is kept through all the rows, so their order matters: each answer depends
    // on the rows before it.
    report_pacing pacing = {};
    for (const paced_check& check : checks) {
        // A number no row expects, so a line written without setting the count fails the
        // comparison.
        unsigned failed = 12345;
        const bool written = pace_wrong_result(pacing, check.now_ms, &failed);
        EXPECT_EQ(check.written, written) << "at " << check.now_ms << " ms";
        if (written) {
            EXPECT_EQ(check.failed_checks, failed) << "at " << check.now_ms << " ms";
        }
    }
}

}  // namespace
