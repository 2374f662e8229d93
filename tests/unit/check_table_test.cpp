// The checks' table as --kinds reads it: names, "all", and what is no check.
#include "checks/check_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(check_list, names_and_all_choose_the_tables_rows)
{
    constexpr unsigned lanes = (1u << check_float) | (1u << check_double) | (1u << check_int32) | (1u << check_int64);
    const struct {
        const char* text;
        bool read;
        unsigned checks;  // bit i for row i
        unsigned named;   // those named themselves, not by "all"
    } cases[] = {
        {"float", true, 1u << check_float, 1u << check_float},
        {"int64,double", true, (1u << check_int64) | (1u << check_double), (1u << check_int64) | (1u << check_double)},
        {"coherence", true, 1u << check_coherence, 1u << check_coherence},
        {"copy,float,copy", true, (1u << check_copy) | (1u << check_float), (1u << check_copy) | (1u << check_float)},
        {"all", true, all_checks, 0},
        {"all,coherence", true, all_checks, 1u << check_coherence},
        {"float,double,int32,int64", true, lanes, lanes},
        // Nothing, an empty item, a name it does not know, a name's case.
        {"", false, 0, 0},
        {"float,", false, 0, 0},
        {",float", false, 0, 0},
        {"floats", false, 0, 0},
        {"Float", false, 0, 0},
        {"coherence copy", false, 0, 0},
    };
    for (const auto& c : cases) {
        unsigned checks = 0, named = 0;
        EXPECT_EQ(c.read, read_check_list(c.text, &checks, &named)) << c.text;
        if (!c.read)
            continue;
        EXPECT_EQ(c.checks, checks) << c.text;
        EXPECT_EQ(c.named, named) << c.text;
    }
}

TEST(check_list, the_lanes_of_each_kind_are_their_rows)
{
    EXPECT_EQ(1u << kind_float, find_lane_kinds(default_checks));
    EXPECT_EQ(0u, find_lane_kinds((1u << check_coherence) | (1u << check_copy)));
    EXPECT_EQ(all_kinds, find_lane_kinds(all_checks));
    EXPECT_EQ((1u << kind_int32) | (1u << kind_double),
              find_lane_kinds((1u << check_int32) | (1u << check_double) | (1u << check_copy)));
    char room[128];
    line_buffer line = start_line(room, sizeof room);
    append_check_names(line, all_checks);
    EXPECT_STREQ("float, double, int32, int64, coherence, copy, scalar, fpu, convert and crypto", room);
}

// Every check's state together, each 64-byte aligned, fits the room each
// worker keeps for them on its stack, so that a run of all of them can run.
TEST(check_table, every_checks_state_fits_a_workers_room)
{
    std::size_t used = 0;
    for (int check = 0; check < check_count; ++check) {
        const check_row& row = find_check_row(check);
        used += (row.state_bytes + 63) / 64 * 64;
        EXPECT_NE(nullptr, row.name);
        EXPECT_NE(nullptr, row.take_turn) << row.name;
        EXPECT_NE(nullptr, row.part) << row.name;
    }
    EXPECT_LE(used, std::size_t{most_check_state_bytes});
}

}  // namespace
