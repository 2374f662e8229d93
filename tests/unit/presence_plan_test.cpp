// Whether a processor is online from what the system tells, what the run
// keeps of its times offline, and what a worker does where the system moved
// it.
#include "placement/presence_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The facts are tried in the order listed, own, affine, and -1 means that one was not told. The
// first that is told decides, so {1, 0, 0} is online although the two after it say otherwise, and
// {-1, 0, 1} is offline. With all three at -1 the answer is unknown, not offline.
TEST(presence, from_the_list_then_the_processor_s_own_state_then_the_affinity)
{
    // (what, listed, own, affine, held; presence)
    const struct {
        const char* what;
        presence_facts facts;
        // Matters where the judgement falls to the affinity: the same facts {-1, -1, 0} give
        // offline when this is true and unknown when it is false.
        bool held;
        presence judged;
    } cases[] = {
        {"listed online", {1, -1, -1}, true, presence_online},
        {"not listed", {0, -1, -1}, true, presence_offline},
        {"the list before its own state", {1, 0, 0}, true, presence_online},
        {"no list: its own state", {-1, 0, 1}, true, presence_offline},
        {"no list: its own state, online", {-1, 1, 0}, true, presence_online},
        {"neither: the kernel's affinity leaves it out", {-1, -1, 0}, true, presence_offline},
        {"neither: the kernel's affinity holds it", {-1, -1, 1}, true, presence_online},
        {"an affinity whose mask does not hold it tells nothing", {-1, -1, 0}, false, presence_unknown},
        {"nothing told", {-1, -1, -1}, true, presence_unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.judged, judge_presence(c.facts, c.held)) << c.what;
}

TEST(presence_log, each_time_offline_from_the_reading_that_finds_it_to_the_one_that_finds_it_back)
{
    struct reading {
        presence seen;
        long long ms;
    };
    const presence online = presence_online, offline = presence_offline, unknown = presence_unknown;
    // (what, readings, read at; times, first offline, offline in all, last)
    const struct {
        const char* what;
        std::vector<reading> readings;
        // When the total is taken. A time offline that has not ended counts up to here: offline at
        // 1000 and read at 5000 gives 4000, though the last reading came at 4900.
        long long at_ms;
        long long times, first_ms, offline_ms;
        presence last;
    } cases[] = {
        {"never offline", {{online, 100}, {online, 200}}, 5000, 0, 0, 0, online},
        {"offline once, back",
         {{online, 100}, {offline, 1000}, {offline, 1100}, {online, 3000}},
         5000,
         1,
         1000,
         2000,
         online},
        {"offline to the end", {{online, 100}, {offline, 1000}, {offline, 4900}}, 5000, 1, 1000, 4000, offline},
        {"twice, the second to the end",
         {{online, 100}, {offline, 1000}, {online, 1500}, {offline, 2000}},
         2600,
         2,
         1000,
         1100,
         offline},
        {"an unknown reading between changes nothing",
         {{offline, 1000}, {unknown, 1500}, {online, 2000}},
         3000,
         1,
         1000,
         1000,
         online},
        {"nothing told", {{unknown, 100}, {unknown, 200}}, 300, 0, 0, 0, unknown},
    };
    for (const auto& c : cases) {
        presence_log log;
        // Each reading builds on the log before it, so they go in by time. An unknown one leaves
        // an open time offline running: offline at 1000, unknown at 1500 and online at 2000 make
        // one time of 1000 ms.
        for (const reading& r : c.readings)
            log = note_presence(log, r.seen, r.ms);
        EXPECT_EQ(c.times, log.times) << c.what;
        EXPECT_EQ(c.first_ms, log.first_offline_ms) << c.what;
        // Ended times and the open one add up: 1000 to 1500, then 2000 to the read at 2600, give
        // 500 + 600 = 1100.
        EXPECT_EQ(c.offline_ms, count_offline_ms(log, c.at_ms)) << c.what;
        EXPECT_EQ(c.last, log.last) << c.what;
    }
}

// A bound worker that may run elsewhere is bound to its own processor again unless that one is
// offline. Then it is sent to the set only if it was moved outside it, and it waits either way. An
// affinity that could not be read moves nothing. An unbound worker is sent back to the set once
// its affinity holds a processor outside it.
TEST(binding_move, back_to_its_processor_or_the_set_or_waiting_for_it)
{
    const presence online = presence_online, offline = presence_offline, unknown = presence_unknown;
    // (what, bound, read, holds its own, another of the set, one outside; its own's presence; bind, wait)
    const struct {
        const char* what;
        binding_facts facts;
        binding_target bind;
        // Can be true beside bind_none: a worker already within the set stays where it is, yet
        // still waits for its own processor.
        bool wait;
    } cases[] = {
        {"bound, on its own alone", {true, true, true, false, false, online}, bind_none, false},
        {"bound, its affinity unread", {true, false, false, false, true, online}, bind_none, false},
        {"bound, moved out by the system, its own back", {true, true, true, true, true, online}, bind_own, false},
        {"bound, its own back while it waited in the set", {true, true, true, true, false, online}, bind_own, false},
        {"bound, its own not known offline", {true, true, false, false, true, unknown}, bind_own, false},
        {"bound, its own offline, moved out", {true, true, false, true, true, offline}, bind_set, true},
        {"bound, its own offline, waiting in the set", {true, true, false, true, false, offline}, bind_none, true},
        {"bound, its own offline, no other of the set", {true, true, false, false, false, offline}, bind_none, true},
        {"unbound, within the set", {false, true, false, true, false, unknown}, bind_none, false},
        {"unbound, moved out by the system", {false, true, false, true, true, unknown}, bind_set, false},
        {"unbound, only outside the set", {false, true, false, false, true, unknown}, bind_set, false},
    };
    for (const auto& c : cases) {
        const binding_move move = choose_binding_move(c.facts);
        EXPECT_EQ(c.bind, move.bind) << c.what;
        EXPECT_EQ(c.wait, move.wait) << c.what;
    }
}

}  // namespace
