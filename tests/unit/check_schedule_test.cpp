// The window every period opens for the checks that all workers take at once.
#include "checks/check_schedule.h"

#include <gtest/gtest.h>

namespace {

// (period, share, into, last into, taken, end, period): a window of a
// tenth is the first tenth of the part of each period that a worker works,
// at its start; a turn that spanned it gets a turn of its own.
TEST(window_turn, joins_each_periods_window_or_makes_up_for_one_it_spanned)
{
    const long long tenth = 10000000, period = 10 * tenth;
    const struct {
        const char* what;
        long long period;
        double share;
        long long into, last, taken, end, turn;
    } cases[] = {
        {"at the window's start", period, 1, 0, -1, -1, tenth, 0},
        {"at its last nanosecond", period, 1, tenth - 1, 0, -1, tenth, 0},
        {"taken already in this period", period, 1, 5000000, 4000000, 0, -1, 0},
        {"after the window, having run in it", period, 1, tenth, 9000000, 0, -1, 0},
        {"after the window, having passed it by between stretches", period, 1, 2 * tenth, tenth + 5, -1, -1, -1},
        {"a stretch that spanned the window", period, 1, 3 * tenth, -5, -1, 4 * tenth, 0},
        {"in a later period's window", period, 1, 2 * period + 5, period + 3 * tenth, 1, 2 * period + tenth, 2},
        {"a stretch across a whole period", period, 1, 3 * period + 5 * tenth, 2 * period + 3 * tenth, 1,
         3 * period + 6 * tenth, 3},
        {"under --load 50 %: a tenth of the half", period, 0.5, 4000000, -1, -1, 5000000, 0},
        {"under --load 50 %: past it", period, 0.5, 5000000, 4900000, 0, -1, 0},
        {"a share above 1 works the whole period", period, 2.5, 9000000, -1, -1, tenth, 0},
        {"a tiny share still opens a nanosecond", period, 1e-12, 0, -1, -1, 1, 0},
        {"no schedule", 0, 1, 0, -1, -1, -1, -1},
        {"before the epoch", period, 1, -5, -10, -1, -1, -1},
    };
    for (const auto& c : cases) {
        const window_turn turn = plan_window_turn(c.period, c.share, 0.1, c.into, c.last, c.taken);
        EXPECT_EQ(c.end, turn.end_ns) << c.what;
        EXPECT_EQ(c.turn, turn.period) << c.what;
    }
}

// A window of another share opens for that share of the working time.
TEST(window_turn, a_window_is_its_share_of_the_working_time)
{
    const long long period = 100000000;
    EXPECT_EQ(50000000, plan_window_turn(period, 1, 0.5, 0, -1, -1).end_ns);
    EXPECT_EQ(12500000, plan_window_turn(period, 0.25, 0.5, 0, -1, -1).end_ns);
    EXPECT_EQ(-1, plan_window_turn(period, 1, 0.5, 60000000, 55000000, 0).end_ns);
}

}  // namespace
