// The checks' table as --kinds reads it: names, "all", and what is no check;
// and every text that lists the checks, made from the rows or held to them.
#include "checks/check_table.h"

#include "main/usage_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
        const check_list list = read_check_list(c.text);
        EXPECT_EQ(c.read, list.problem == list_fine) << c.text;
        if (!c.read) {
            EXPECT_EQ(list_unknown, list.problem) << c.text;
            continue;
        }
        EXPECT_EQ(c.checks, list.checks) << c.text;
        EXPECT_EQ(c.named, list.named) << c.text;
        for (int check = 0; check < most_checks; ++check)
            EXPECT_EQ(0, list.shares[check]) << c.text << ": no share asked";
    }
}

TEST(check_list, a_check_that_takes_its_turns_by_share_takes_one_as_a_percentage)
{
    const struct {
        const char* text;
        list_problem problem;
        int check;         // the row given a share, or refused
        int share;         // in hundredths of a percent
        const char* item;  // the item refused
    } cases[] = {
        {"crypto=40%", list_fine, check_crypto, 4000, nullptr},
        {"float,scalar=12.5%", list_fine, check_scalar, 1250, nullptr},
        {"convert=0.25%", list_fine, check_convert, 25, nullptr},
        {"copy=100%", list_fine, check_copy, 10000, nullptr},
        {"fpu=99.99%,float", list_fine, check_fpu, 9999, nullptr},
        // Zero, past the whole, no percent sign, three decimals, no digits, more after.
        {"float,crypto=0%", list_share_malformed, check_crypto, 0, "crypto=0%"},
        {"crypto=100.01%", list_share_malformed, check_crypto, 0, "crypto=100.01%"},
        {"crypto=40", list_share_malformed, check_crypto, 0, "crypto=40"},
        {"crypto=1.125%", list_share_malformed, check_crypto, 0, "crypto=1.125%"},
        {"crypto=%,float", list_share_malformed, check_crypto, 0, "crypto=%"},
        {"crypto=", list_share_malformed, check_crypto, 0, "crypto="},
        {"crypto=.5%", list_share_malformed, check_crypto, 0, "crypto=.5%"},
        {"crypto=5.%", list_share_malformed, check_crypto, 0, "crypto=5.%"},
        {"crypto=40%%", list_share_malformed, check_crypto, 0, "crypto=40%%"},
        {"crypto=-4%", list_share_malformed, check_crypto, 0, "crypto=-4%"},
        {"crypto=99999999999999%", list_share_malformed, check_crypto, 0, "crypto=99999999999999%"},
        // The lanes take the rest; the shared lines take the window's; all is no check.
        {"scalar=5%,float=50%", list_share_of_lanes, check_float, 0, "float=50%"},
        {"int64=1%", list_share_of_lanes, check_int64, 0, "int64=1%"},
        {"coherence=20%", list_share_in_window, check_coherence, 0, "coherence=20%"},
        {"all=10%", list_share_of_all, -1, 0, "all=10%"},
        // A name it does not know, with a share or without.
        {"sha=5%", list_unknown, -1, 0, "sha=5%"},
        {"=5%", list_unknown, -1, 0, "=5%"},
    };
    for (const auto& c : cases) {
        const check_list list = read_check_list(c.text);
        EXPECT_EQ(c.problem, list.problem) << c.text;
        if (c.problem == list_fine) {
            EXPECT_EQ(c.share, list.shares[c.check]) << c.text;
            EXPECT_NE(0u, list.checks & (1u << c.check)) << c.text;
            continue;
        }
        EXPECT_EQ(c.check, list.check) << c.text;
        ASSERT_NE(nullptr, list.item) << c.text;
        EXPECT_EQ(std::string(c.item), std::string(list.item, static_cast<std::size_t>(list.item_length))) << c.text;
    }
}

TEST(check_list, the_shares_asked_or_the_rows_own_add_up_to_what_the_lanes_leave)
{
    const int own = find_row_share(find_check_row(check_crypto));
    EXPECT_EQ(500, own);
    EXPECT_EQ(5000, find_row_share(find_check_row(check_copy)));
    EXPECT_EQ(1000, find_row_share(find_check_row(check_coherence)));
    EXPECT_EQ(0, find_row_share(find_check_row(check_float)));
    const unsigned lanes = 1u << check_float;
    const struct {
        const char* what;
        unsigned checks;
        std::vector<std::pair<int, int>> asked;  // row, share
        std::vector<std::pair<int, int>> shares;
        int sum;
    } cases[] = {
        {"the lanes alone", lanes, {}, {}, 0},
        {"crypto at its own", lanes | (1u << check_crypto), {}, {{check_crypto, 500}}, 500},
        {"crypto as asked", lanes | (1u << check_crypto), {{check_crypto, 4000}}, {{check_crypto, 4000}}, 4000},
        {"one asked, one its own, and the window's",
         lanes | (1u << check_crypto) | (1u << check_scalar) | (1u << check_coherence),
         {{check_scalar, 2000}},
         {{check_scalar, 2000}, {check_crypto, 500}, {check_coherence, 1000}},
         3500},
        {"a share asked of a check that does not run", lanes, {{check_crypto, 4000}}, {}, 0},
        {"past the whole",
         lanes | (1u << check_copy) | (1u << check_crypto),
         {{check_crypto, 6000}},
         {{check_copy, 5000}, {check_crypto, 6000}},
         11000},
    };
    for (const auto& c : cases) {
        int asked[most_checks] = {}, shares[most_checks] = {}, due[most_checks] = {};
        for (const auto& [check, share] : c.asked)
            asked[check] = share;
        for (const auto& [check, share] : c.shares)
            due[check] = share;
        EXPECT_EQ(c.sum, settle_check_shares(c.checks, asked, shares)) << c.what;
        for (int check = 0; check < check_count; ++check)
            EXPECT_EQ(due[check], shares[check]) << c.what << ": " << find_check_row(check).name;
    }
}

TEST(check_list, a_share_is_written_as_asked)
{
    const struct {
        int hundredths;
        const char* text;
    } cases[] = {{4000, "40 %"}, {1250, "12.5 %"}, {1225, "12.25 %"},
                 {5, "0.05 %"},  {10000, "100 %"}, {11050, "110.5 %"}};
    for (const auto& c : cases) {
        char room[32];
        line_buffer line = start_line(room, sizeof room);
        append_share(line, c.hundredths);
        EXPECT_STREQ(c.text, room);
    }
}

TEST(check_list, the_lanes_of_each_kind_are_their_rows)
{
    EXPECT_EQ(1u << kind_float, find_lane_kinds(default_checks));
    EXPECT_EQ(0u, find_lane_kinds((1u << check_coherence) | (1u << check_copy)));
    EXPECT_EQ(all_kinds, find_lane_kinds(all_checks));
    EXPECT_EQ((1u << kind_int32) | (1u << kind_double),
              find_lane_kinds((1u << check_int32) | (1u << check_double) | (1u << check_copy)));
}

TEST(check_list, the_names_are_listed_in_the_tables_order)
{
    char room[256];
    line_buffer line = start_line(room, sizeof room);
    append_check_names(line, (1u << check_copy) | (1u << check_float) | (1u << check_coherence));
    EXPECT_STREQ("float, coherence and copy", room);
    line = start_line(room, sizeof room);
    append_check_names(line, 1u << check_int64);
    EXPECT_STREQ("int64", room);
    line = start_line(room, sizeof room);
    append_check_names(line, 0);
    EXPECT_STREQ("", room);
    // Every row's, each after the one before.
    line = start_line(room, sizeof room);
    append_check_names(line, all_checks);
    const std::string all = room;
    std::size_t at = 0;
    for (int check = 0; check < check_count; ++check) {
        const std::string name = find_check_row(check).name;
        const std::string before = check == 0 ? "" : check == check_count - 1 ? " and " : ", ";
        ASSERT_EQ(before + name, all.substr(at, before.size() + name.size())) << all;
        at += before.size() + name.size();
    }
    EXPECT_EQ(all.size(), at) << all;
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

// Each row's part once, in the table's order, run where one of its checks
// runs: the lanes of every kind share theirs.
TEST(check_table, every_part_of_the_record_is_listed_once)
{
    run_part parts[most_record_parts];
    const int count = list_record_parts(all_checks, parts);
    std::vector<const record_part*> due;
    for (int check = 0; check < check_count; ++check) {
        const record_part* part = find_check_row(check).part;
        if (std::find(due.begin(), due.end(), part) == due.end())
            due.push_back(part);
    }
    ASSERT_EQ(static_cast<int>(due.size()), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(due[i], parts[i].part) << i;
        EXPECT_TRUE(parts[i].ran) << i;
    }
    // The lanes of one kind run their part alone.
    EXPECT_EQ(count, list_record_parts(1u << check_int32, parts));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(parts[i].part == find_check_row(check_int32).part, parts[i].ran) << i;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// --help: within 80 columns, nothing cut, and each row on a line of its own
// with what it checks, in the table's order, after the sentence that opens
// --kinds; those whose workers are bound as --pin binds them said so.
TEST(usage, every_check_has_its_line_within_80_columns)
{
    char room[usage_size];
    line_buffer line = start_line(room, sizeof room);
    append_usage(line);
    const std::string usage = room;
    ASSERT_LT(usage.size() + 1, sizeof room) << "the usage fills its room: some of it may be cut";
    const std::string last = "The manual page vecload(1) tells more.\n";
    ASSERT_GE(usage.size(), last.size());
    EXPECT_EQ(last, usage.substr(usage.size() - last.size()));
    const std::vector<std::string> lines = split_lines(usage);
    for (const std::string& text : lines)
        EXPECT_LE(text.size(), 80u) << text;

    auto at =
        std::find_if(lines.begin(), lines.end(), [](const std::string& text) { return text.rfind("--kinds", 0) == 0; });
    ASSERT_NE(lines.end(), at);
    while (at != lines.end() && at->rfind("  ", 0) != 0)
        ++at;
    unsigned pinned = 0;
    for (int check = 0; check < check_count; ++check, ++at) {
        const check_row& row = find_check_row(check);
        ASSERT_NE(lines.end(), at) << row.name;
        const std::string lead = "  " + std::string(row.name) + " ";
        ASSERT_EQ(lead, at->substr(0, lead.size())) << *at;
        EXPECT_EQ(row.help, at->substr(at->find_first_not_of(' ', lead.size()))) << *at;
        if (row.pinned)
            pinned |= 1u << check;
    }
    ASSERT_NE(lines.end(), at);
    char names[256];
    line_buffer list = start_line(names, sizeof names);
    append_check_names(list, pinned);
    EXPECT_EQ(0u, at->find(std::string(names) + " bind")) << *at;
}

// The manual page's and the README's lists of the checks, read from the
// source tree (by the Linux builds: a Windows build's test under wine would
// see it only through its drive Z:), hold each row's words.
#ifdef VECLOAD_SOURCE_DIR

std::string read_file(const char* path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string join_words(const std::string& text)
{
    std::istringstream in(text);
    std::string joined;
    for (std::string word; in >> word;)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// The manual page's CHECKS: an item a row, in the table's order, its name
// and its text up to the next request, what it checks and what one of its
// checks is.
TEST(check_table, the_manual_page_tells_every_row)
{
    const std::vector<std::string> page = split_lines(read_file(VECLOAD_SOURCE_DIR "/man/vecload.1"));
    auto at = std::find(page.begin(), page.end(), ".SH CHECKS");
    ASSERT_NE(page.end(), at);
    std::vector<std::pair<std::string, std::string>> items;  // (the name's line, the text)
    for (++at; at != page.end() && at->rfind(".SH ", 0) != 0; ++at) {
        if (*at != ".TP" || at + 1 == page.end())
            continue;
        items.emplace_back(*++at, "");
        while (at + 1 != page.end() && (at + 1)->rfind('.', 0) != 0)
            items.back().second += " " + *++at;
    }
    ASSERT_EQ(static_cast<std::size_t>(check_count), items.size());
    for (int check = 0; check < check_count; ++check) {
        const check_row& row = find_check_row(check);
        EXPECT_EQ(".B " + std::string(row.name), items[check].first);
        EXPECT_EQ(std::string(row.help) + "; one check is " + row.one_check + ".", join_words(items[check].second))
            << row.name;
    }
}

// The README's table of the checks: a line a row, in the table's order.
TEST(check_table, the_readme_tells_every_row)
{
    const std::vector<std::string> lines = split_lines(read_file(VECLOAD_SOURCE_DIR "/README.md"));
    const auto head = std::find(lines.begin(), lines.end(), "| check | what it checks | one check is |");
    ASSERT_NE(lines.end(), head);
    ASSERT_LT(static_cast<std::ptrdiff_t>(check_count) + 1, lines.end() - head);
    for (int check = 0; check < check_count; ++check) {
        const check_row& row = find_check_row(check);
        EXPECT_EQ("| `" + std::string(row.name) + "` | " + row.help + " | " + row.one_check + " |", head[2 + check]);
    }
    EXPECT_TRUE(head + 2 + check_count == lines.end() || head[2 + check_count].rfind('|', 0) != 0)
        << "a row of the README's table that the checks' table lacks: " << head[2 + check_count];
}

#endif

}  // namespace
