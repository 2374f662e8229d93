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
