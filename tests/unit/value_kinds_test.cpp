// The kinds' table: what each row says holds together, a value of each is
// written as the lines and the record write it, and every text that lists
// the kinds lists the table's.
#include "stretch/value_kinds.h"

#include "checks/check_table.h"
#include "common/line_buffer.h"
#include "report/finding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> table_names()
{
    std::vector<std::string> names;
    for (const kind_traits& traits : kind_table)
        names.emplace_back(traits.name);
    return names;
}

TEST(value_kinds, each_row_holds_together)
{
    for (int k = 0; k < kind_count; ++k) {
        const auto kind = static_cast<value_kind>(k);
        const kind_traits& traits = find_kind_traits(kind);
        SCOPED_TRACE(traits.name);
        EXPECT_TRUE(traits.lane_bytes == 4 || traits.lane_bytes == 8);
        if (traits.integer) {
            // An integer's significand is its whole lane, and it has no
            // decimal digits to write.
            EXPECT_EQ(8 * traits.lane_bytes, traits.significand_bits);
            EXPECT_EQ(0, traits.decimal_digits);
        } else {
            // The digits that tell every value apart: ceil(w log10 2) + 1.
            EXPECT_LT(traits.significand_bits, 8 * traits.lane_bytes);
            EXPECT_EQ(static_cast<int>(std::ceil(traits.significand_bits * std::log10(2.0))) + 1,
                      traits.decimal_digits);
        }
        EXPECT_EQ(lane_bits{0}, find_lane_mask(kind) >> (8 * traits.lane_bytes - 1) >> 1);
        EXPECT_EQ(1u, find_lane_mask(kind) >> (8 * traits.lane_bytes - 1));
        // A number each kind holds exactly comes back from its bits.
        const double value = traits.integer ? 0x7edcba98 : -5952210.5;
        EXPECT_EQ(value, read_lane_number(kind, make_lane_bits(kind, value)));
    }
    EXPECT_EQ(all_kinds, (1u << kind_count) - 1);
    EXPECT_STREQ("float", find_kind_traits(default_kind).name);
}

TEST(value_kinds, a_known_bit_pattern_of_each_kind_is_written)
{
    // (kind, bits, the wrong-result line's text, the record's number)
    const struct {
        value_kind kind;
        lane_bits bits;
        const char* shown;
        const char* number;
    } cases[] = {
        {kind_float, 0x4ab5a5a5, "5952210.5 (0x4ab5a5a5)", "5952210.5"},
        {kind_float, 0xc0000000ffffffff, "nan (0xffffffff)", "nan"},
        {kind_double, 0x4008000000000001, "3.0000000000000004 (0x4008000000000001)", "3.0000000000000004"},
        {kind_double, 0x8000000000000000, "-0 (0x8000000000000000)", "-0"},
        {kind_int32, 0xdeadbeef, "0xdeadbeef", "3735928559"},
        {kind_int32, 0xbeef, "0x0000beef", "48879"},
        {kind_int64, 0xfedcba9876543210, "0xfedcba9876543210", "18364758544493064720"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        char room[64];
        line_buffer line = start_line(room, sizeof room);
        append_lane_value(line, c.kind, c.bits & find_lane_mask(c.kind));
        EXPECT_STREQ(c.shown, room);
        char number[float_text_size];
        write_lane_number(number, c.kind, c.bits & find_lane_mask(c.kind));
        EXPECT_STREQ(c.number, number);
    }
}

std::string read_file(const char* path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The names in a list such as "float, double, int32 and int64".
std::vector<std::string> names_in(const std::string& text)
{
    const std::regex name("[a-z][a-z0-9]*");
    std::vector<std::string> names;
    const std::string plain = std::regex_replace(text, std::regex("\"[^\"]*\"|\\.BR|\\band\\b"), " ");
    for (auto at = std::sregex_iterator(plain.begin(), plain.end(), name); at != std::sregex_iterator(); ++at)
        names.push_back(at->str());
    return names;
}

TEST(value_kinds, every_list_of_the_kinds_is_the_tables)
{
    const std::vector<std::string> names = table_names();
    // --kinds takes every check of the checks' table: the lanes of each
    // kind, in the kinds' order, and the checks beside them.
    std::vector<std::string> asked;
    asked.reserve(check_count);
    for (int check = 0; check < check_count; ++check)
        asked.emplace_back(find_check_row(check).name);
    EXPECT_EQ(names, std::vector<std::string>(asked.begin(), asked.begin() + kind_count));

    char room[128];
    line_buffer line = start_line(room, sizeof room);
    append_kind_names(line, all_kinds);
    EXPECT_EQ(names, names_in(room)) << "the refusal of --kinds";
    EXPECT_STREQ("float, double, int32 and int64", room);

    const nlohmann::json schema = nlohmann::json::parse(read_file(VECLOAD_SOURCE_DIR "/docs/record.schema.json"));
    EXPECT_EQ(names, schema["definitions"]["kind"]["enum"].get<std::vector<std::string>>()) << "the schema's kind";
}

}  // namespace
