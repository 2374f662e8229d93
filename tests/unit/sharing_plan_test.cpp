// Which processors share lines at which distance, over tables of machines.
#include "placement/sharing_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A processor of a machine: its number, package, core, thread and cache.
processor_place make_place(int number, int package, int core, int thread, int cache)
{
    // A cache of -1 stands for one the system did not tell; the other fields take -1 in the same
    // way.
    return {{-1, number}, package, core, thread, cache};
}

// The groups as text, for a readable table: "core 0 2; cache 0 1".
std::string write_groups(const std::vector<processor_place>& places)
{
    // Room for 64 groups is far more than these machines need, so no group is cut off and the text
    // shows the whole plan.
    sharing_group groups[64];
    const int count = plan_sharing(places.data(), static_cast<int>(places.size()), groups, 64);
    std::string text;
    for (int g = 0; g < count; ++g) {
        text += text.empty() ? "" : "; ";
        text += name_sharing_distance(groups[g].distance);
        for (int m = 0; m < groups[g].count; ++m) {
            text += ' ';
            // Members are positions in the table handed in, not system numbers: processors 2, 3, 8
            // and 13 are written as 0, 1, 2 and 3.
            text += std::to_string(groups[g].members[m]);
        }
    }
    return text;
}

// Processors numbered from 0 in the set's order; (package, core, thread,
// cache) each.
std::vector<processor_place> make_machine(const std::vector<std::vector<int>>& rows,
                                          const std::vector<int>& numbers = {})
{
    std::vector<processor_place> places;
    // `numbers` is either empty or at least as long as `rows`, and each row needs its four values,
    // since the indexing is unchecked.
    for (size_t i = 0; i < rows.size(); ++i)
        places.push_back(make_place(numbers.empty() ? static_cast<int>(i) : numbers[i], rows[i][0], rows[i][1],
                                    rows[i][2], rows[i][3]));
    return places;
}

// A wider group takes the first member of each nearer group. With caches {0, 1} and {2, 3} in one
// package, the package group is 0 and 2. A distance that would join nothing new gives no group:
// two packages of one cache each go from cache straight to machine. Ten cores of one cache are
// split 5 and 5.
TEST(sharing_plan, every_distance_the_machine_has_and_no_other)
{
    const struct {
        const char* what;
        std::vector<processor_place> places;
        const char* groups;
    } cases[] = {
        {"one package of four cores, one cache, no hardware threads",
         make_machine({{0, 0, 0, 7}, {0, 1, 0, 7}, {0, 2, 0, 7}, {0, 3, 0, 7}}), "cache 0 1 2 3"},
        {"two hardware threads a core, numbered as Linux does: the second threads after the first",
         make_machine({{0, 0, 0, 7}, {0, 1, 0, 7}, {0, 0, 1, 7}, {0, 1, 1, 7}}), "core 0 2; core 1 3; cache 0 1"},
        {"two last-level caches in one package", make_machine({{0, 0, 0, 1}, {0, 1, 0, 1}, {0, 2, 0, 2}, {0, 3, 0, 2}}),
         "cache 0 1; cache 2 3; package 0 2"},
        {"two packages of a cache each, two threads a core",
         make_machine({{0, 0, 0, 5},
                       {0, 0, 1, 5},
                       {0, 1, 0, 5},
                       {0, 1, 1, 5},
                       {1, 0, 0, 6},
                       {1, 0, 1, 6},
                       {1, 1, 0, 6},
                       {1, 1, 1, 6}}),
         "core 0 1; core 2 3; core 4 5; core 6 7; cache 0 2; cache 4 6; machine 0 4"},
        {"a processor set with holes: positions, not the system's numbers",
         make_machine({{0, 2, 0, 1}, {0, 3, 0, 1}, {1, 0, 0, 2}, {1, 5, 0, 2}}, {2, 3, 8, 13}),
         "cache 0 1; cache 2 3; machine 0 2"},
        {"a set that holds one thread of a core and both of another",
         make_machine({{0, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 1, 1}}), "core 1 2; cache 0 1"},
        {"ten cores of one cache: two groups as even as can be",
         make_machine({{0, 0, 0, 1},
                       {0, 1, 0, 1},
                       {0, 2, 0, 1},
                       {0, 3, 0, 1},
                       {0, 4, 0, 1},
                       {0, 5, 0, 1},
                       {0, 6, 0, 1},
                       {0, 7, 0, 1},
                       {0, 8, 0, 1},
                       {0, 9, 0, 1}}),
         "cache 0 1 2 3 4; cache 5 6 7 8 9"},
        {"no cache told: threads of a core and packages still share",
         make_machine({{0, 0, 0, -1}, {0, 0, 1, -1}, {1, 0, 0, -1}, {1, 0, 1, -1}}), "core 0 1; core 2 3; machine 0 2"},
        {"nothing told", make_machine({{-1, -1, -1, -1}, {-1, -1, -1, -1}}), ""},
        {"one processor", make_machine({{0, 0, 0, 1}}), ""},
    };
    // One side is a std::string, so this compares the text and not the pointers.
    for (const auto& c : cases)
        EXPECT_EQ(c.groups, write_groups(c.places)) << c.what;
}

TEST(sharing_plan, gives_no_more_groups_than_it_has_room_for)
{
    // With room enough this machine has three groups: core 0 1, core 2 3 and cache 0 2. Room for
    // two keeps the core groups, and the cache group is dropped.
    const std::vector<processor_place> places = make_machine({{0, 0, 0, 7}, {0, 0, 1, 7}, {0, 1, 0, 7}, {0, 1, 1, 7}});
    sharing_group groups[2] = {};
    // The count must be exact before groups[1] is read, so a failure stops the test here.
    ASSERT_EQ(2, plan_sharing(places.data(), 4, groups, 2));
    EXPECT_EQ(distance_core, groups[1].distance);
    EXPECT_EQ(2, groups[1].members[0]);
}

// The seats of each worker as text: "0: core 0 0/2, cache 2 0/2 | 1: ...".
std::string write_seats(const std::vector<processor_place>& places, int workers)
{
    sharing_group groups[64];
    const int count = plan_sharing(places.data(), static_cast<int>(places.size()), groups, 64);
    std::string text;
    // Written by seat_worker through the pointer. The text ends with what the last worker's call
    // left there, or 0 if there are no workers.
    int tables = 0;
    for (int worker = 0; worker < workers; ++worker) {
        // One place for each distance is enough, as a worker sits at no more than one table of a
        // distance. Only the first `seated` entries are read.
        sharer_seat seats[distance_count];
        const int seated = seat_worker(groups, count, static_cast<int>(places.size()), workers, worker, seats, &tables);
        text += (worker > 0 ? " | " : "") + std::to_string(worker) + ":";
        // A seat is written as distance, table, then slot/sharers: "cache 2 1/2" is the second of
        // two sharers at table 2.
        for (int i = 0; i < seated; ++i)
            text += std::string(i > 0 ? "," : "") + " " + name_sharing_distance(seats[i].distance) + " " +
                    std::to_string(seats[i].table) + " " + std::to_string(seats[i].slot) + "/" +
                    std::to_string(seats[i].sharers);
    }
    return text + " | tables " + std::to_string(tables);
}

TEST(sharing_plan, seats_each_worker_at_the_groups_of_its_processor_and_lap)
{
    // Two threads a core, numbered as Linux does: groups "core 0 2; core 1 3; cache 0 1".
    const std::vector<processor_place> threads = make_machine({{0, 0, 0, 7}, {0, 1, 0, 7}, {0, 0, 1, 7}, {0, 1, 1, 7}});
    // Tables are numbered by group and lap. Worker 4 of 8 is on processor 0 in the second lap, so
    // its core table is 0 + 3 and its cache table 2 + 3. With 3 workers, processor 3 has none:
    // worker 1 loses its core seat, yet table 1 keeps its number and the count stays 3. With 5,
    // the second lap still counts its three tables though its lone worker has no seat.
    const struct {
        const char* what;
        int workers;
        const char* seats;
    } cases[] = {
        {"one worker a processor", 4,
         "0: core 0 0/2, cache 2 0/2 | 1: core 1 0/2, cache 2 1/2 | 2: core 0 1/2 | 3: core 1 1/2 | tables 3"},
        {"a processor without a worker leaves its partner alone", 3,
         "0: core 0 0/2, cache 2 0/2 | 1: cache 2 1/2 | 2: core 0 1/2 | tables 3"},
        {"a second lap shares lines of its own", 8,
         "0: core 0 0/2, cache 2 0/2 | 1: core 1 0/2, cache 2 1/2 | 2: core 0 1/2 | 3: core 1 1/2 | "
         "4: core 3 0/2, cache 5 0/2 | 5: core 4 0/2, cache 5 1/2 | 6: core 3 1/2 | 7: core 4 1/2 | tables 6"},
        {"a lap of one worker shares nothing", 5,
         "0: core 0 0/2, cache 2 0/2 | 1: core 1 0/2, cache 2 1/2 | 2: core 0 1/2 | 3: core 1 1/2 | 4: | tables 6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.seats, write_seats(threads, c.workers)) << c.what;
}

// Each processor's partners under --each as text: "0: core 2, cache 1 | ...".
std::string write_partners(const std::vector<processor_place>& places)
{
    std::string text;
    for (int position = 0; position < static_cast<int>(places.size()); ++position) {
        // Indexed by distance, with a negative entry where the processor has no partner. The loop
        // below reads them all, so find_partners has to set every one.
        int partners[distance_count];
        find_partners(places.data(), static_cast<int>(places.size()), position, partners);
        text += (position > 0 ? " | " : "") + std::to_string(position) + ":";
        // Tracks whether something was written for this processor, as the first distance present
        // need not be entry 0.
        bool first = true;
        for (int d = 0; d < distance_count; ++d) {
            if (partners[d] < 0)
                continue;
            text += std::string(first ? " " : ", ") + name_sharing_distance(static_cast<sharing_distance>(d)) + " " +
                    std::to_string(partners[d]);
            first = false;
        }
    }
    return text;
}

// Unlike the groups, partners are sought for every processor: with two threads a core, processor 2
// gets cache partner 1, though the cache group holds only 0 and 1. Partners need not be mutual: of
// three cores on one cache, 2 is given 0 while 0 is given 1. With no cache told, processor 2
// shares a package with 0 and 1 but gets no package partner, only machine 3.
TEST(sharing_plan, each_processor_on_test_has_a_partner_at_each_distance_it_has)
{
    const struct {
        const char* what;
        std::vector<processor_place> places;
        const char* partners;
    } cases[] = {
        {"one cache, no hardware threads", make_machine({{0, 0, 0, 7}, {0, 1, 0, 7}, {0, 2, 0, 7}}),
         "0: cache 1 | 1: cache 0 | 2: cache 0"},
        {"two threads a core, the second threads after the first",
         make_machine({{0, 0, 0, 7}, {0, 1, 0, 7}, {0, 0, 1, 7}, {0, 1, 1, 7}}),
         "0: core 2, cache 1 | 1: core 3, cache 0 | 2: core 0, cache 1 | 3: core 1, cache 0"},
        {"two caches in one package, two packages", make_machine({{0, 0, 0, 1}, {0, 1, 0, 2}, {1, 0, 0, 3}}),
         "0: package 1, machine 2 | 1: package 0, machine 2 | 2: machine 0"},
        {"no cache told: threads of a core and packages",
         make_machine({{0, 0, 0, -1}, {0, 0, 1, -1}, {0, 1, 0, -1}, {1, 0, 0, -1}}),
         "0: core 1, machine 3 | 1: core 0, machine 3 | 2: machine 3 | 3: machine 0"},
        {"nothing told", make_machine({{-1, -1, -1, -1}, {-1, -1, -1, -1}}), "0: | 1:"},
        {"one processor", make_machine({{0, 0, 0, 1}}), "0:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.partners, write_partners(c.places)) << c.what;
}

}  // namespace
