// Each worker's plan within its period of --load.
#include "worker/period_plan.h"

#include <gtest/gtest.h>

namespace {

TEST(load_period, works_while_more_than_half_a_stretch_is_due_then_sleeps_to_the_end)
{
    const long long ms = 1000000;
    // (period, time into it, due, used, last stretch; processor time still to
    // use, time to sleep)
    const struct {
        const char* what;
        long long period, into, due, used, stretch;
        period_plan plan;
    } cases[] = {
        {"the start of a period", 100 * ms, 0, 50 * ms, 0, 0, {50 * ms, 0}},
        {"half done", 100 * ms, 30 * ms, 50 * ms, 25 * ms, ms / 5, {25 * ms, 0}},
        {"more than half a stretch due: one more", 100 * ms, 50 * ms, 50 * ms, 50 * ms - ms / 8, ms / 5, {ms / 8, 0}},
        {"half a stretch due: stop", 100 * ms, 50 * ms, 50 * ms, 50 * ms - ms / 10, ms / 5, {0, 50 * ms}},
        {"done: sleep out the period", 100 * ms, 40 * ms, 35 * ms, 35 * ms, ms / 5, {0, 60 * ms}},
        {"beyond what was due", 100 * ms, 40 * ms, 35 * ms, 36 * ms, ms / 5, {0, 60 * ms}},
        {"throttled: works to the period's end, however late",
         100 * ms,
         99 * ms,
         50 * ms,
         10 * ms,
         ms / 5,
         {40 * ms, 0}},
        {"nothing due", 10 * ms, 0, 0, 0, ms / 5, {0, 10 * ms}},
        {"the period is over", 100 * ms, 100 * ms, 50 * ms, 0, ms / 5, {0, 0}},
        {"a stretch longer than the share: none but the first", 10 * ms, ms, ms / 10, 3 * ms, 3 * ms, {0, 9 * ms}},
    };
    for (const auto& c : cases) {
        const period_plan plan = plan_period(c.period, c.into, c.due, c.used, c.stretch);
        EXPECT_EQ(c.plan.work_ns, plan.work_ns) << c.what;
        EXPECT_EQ(c.plan.sleep_ns, plan.sleep_ns) << c.what;
    }
}

TEST(load_period, what_a_stop_misses_by_is_handed_on_within_a_stretch)
{
    // (due, used, stretch, carried)
    const long long cases[][4] = {
        {500, 400, 200, 100}, {500, 600, 200, -100}, {500, 500, 200, 0}, {5000, 100, 200, 200}, {100, 5000, 200, -200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c[3], carry_to_next_period(c[0], c[1], c[2])) << c[0] << " due, " << c[1] << " used";
}

// Period after period with stretches of a fixed cost, as a worker runs
// them: the carry makes the share come out exact on average, even where one
// stretch is more than the share of a period.
TEST(load_period, the_share_is_kept_on_average_however_coarse_the_stretches)
{
    const long long period = 10000000;
    const struct {
        long long share, stretch;
    } cases[] = {{5000000, 170000}, {100000, 170000}, {30000, 170000}, {9900000, 1300000}};
    for (const auto& c : cases) {
        long long carry = 0, total = 0;
        const int periods = 1000;
        for (int p = 0; p < periods; ++p) {
            long long used = 0;
            const long long due = c.share + carry;
            while (plan_period(period, used, due, used, c.stretch).work_ns > 0)
                used += c.stretch;
            carry = carry_to_next_period(due, used, c.stretch);
            total += used;
        }
        EXPECT_NEAR(static_cast<double>(c.share), static_cast<double>(total) / periods,
                    static_cast<double>(c.stretch) / periods + 1)
            << c.share << " of " << period << " in stretches of " << c.stretch;
    }
}

TEST(load_period, the_clock_is_measured_in_the_later_half_of_a_period_s_work)
{
    const long long ms = 1000000;
    // (now and when the measurement fell due, in ms; due and used in the period; measured now)
    const struct {
        const char* what;
        long long now, due_ms, due, used;
        bool measured;
    } cases[] = {
        {"not due yet", 900, 1000, 30 * ms, 20 * ms, false},
        {"due, just woken", 1000, 1000, 30 * ms, 0, false},
        {"due, a third of the way", 1010, 1000, 30 * ms, 10 * ms, false},
        {"due, half way", 1015, 1000, 30 * ms, 15 * ms, true},
        {"due, near the end", 1029, 1000, 30 * ms, 29 * ms, true},
        {"never half way (a shared processor): two seconds late", 3000, 1000, 30 * ms, ms, true},
        {"short of two seconds late", 2999, 1000, 30 * ms, ms, false},
        {"nothing due in the period", 1000, 1000, 0, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.measured, is_clock_due(c.now, c.due_ms, c.due, c.used)) << c.what;
}

}  // namespace
