// What --load asks for, how it is spread over the workers, and each worker's
// plan within its period.
#include "worker_load.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Table-driven checks of the path from a load text to what one worker does in a period. read_load
// turns the text into a load_request, and settle_worker_load combines that with the usable CPUs
// and the worker count into a total and a share per worker. Within a period, plan_period says how
// long to work or sleep, and carry_to_next_period hands the remainder on. The last test runs those
// two in a loop to show that rounding to whole stretches evens out. The tests share no state.
TEST(load_share, good_and_bad_texts)
{
    // (text, a share of what vecload may use, the value; refused when value < 0)
    const struct {
        const char* text;
        bool of_usable;
        // A percentage is held as a fraction and anything else as CPUs: "12.5%" gives 0.125,
        // "1500m" gives 1.5. In refused rows of_usable is a filler that is not compared.
        double value;
    } cases[] = {
        {"50%", true, 0.5},     {"12.5%", true, 0.125}, {"100%", true, 1.0},   {"100.0%", true, 1.0},
        {"0.5%", true, 0.005},  {"1.5", false, 1.5},    {"2", false, 2.0},     {"0.25", false, 0.25},
        {"500m", false, 0.5},   {"1500m", false, 1.5},  {"1m", false, 0.001},  {"0", false, -1},
        {"0%", false, -1},      {"0.0", false, -1},     {"0m", false, -1},     {"101%", false, -1},
        {"100.01%", false, -1}, {"-5%", false, -1},     {"+5%", false, -1},    {"abc", false, -1},
        {"", false, -1},        {"50%%", false, -1},    {"50 %", false, -1},   {" 50%", false, -1},
        {"%", false, -1},       {".5", false, -1},      {"5.", false, -1},     {"1.5m", false, -1},
        {"500mm", false, -1},   {"1e3m", false, -1},    {"2 CPUs", false, -1}, {"9999999999", false, -1},
    };
    for (const auto& c : cases) {
        // No row expects -7, so a reader that accepts a text without storing its value fails the
        // comparison below.
        load_request request = {false, -7};
        const bool read = read_load(c.text, &request);
        EXPECT_EQ(c.value > 0, read) << '"' << c.text << '"';
        // Also testing read keeps a wrongly refused text from being reported a second time over
        // the leftover -7.
        if (c.value > 0 && read) {
            EXPECT_EQ(c.of_usable, request.of_usable) << '"' << c.text << '"';
            EXPECT_DOUBLE_EQ(c.value, request.value) << '"' << c.text << '"';
        }
    }
}

// The amount asked for is checked against the usable CPUs and against one CPU per worker, then
// divided evenly: 0.5 CPU over 4 workers is 0.125 each. The margin comes off only near a quota,
// and not when each worker runs flat out at share 1.0.
TEST(load_share, spread_over_the_workers)
{
    // The part of a quota that is left for use. The 90% row needs 0.9 * 0.7 = 0.63 to stay at or
    // below 0.7 * margin, so raising quota_margin above 0.1 would contradict it.
    const double margin = 1 - quota_margin;
    // (request, usable CPUs, whether a quota sets them, workers, problem, total, share per worker)
    const struct {
        const char* what;
        load_request request;
        usable_cpus usable;
        int workers;
        load_problem problem;
        // Compared in refused rows too, where it holds the CPUs asked for, such as 4.0 for 100% of
        // 4 processors on 2 workers.
        double total;
        double share;
    } cases[] = {
        {"500m on 4 processors", {false, 0.5}, {4, false}, 4, load_ok, 0.5, 0.125},
        {"500m on one worker", {false, 0.5}, {4, false}, 1, load_ok, 0.5, 0.5},
        {"50% of 2 processors, 2 workers", {true, 0.5}, {2, false}, 2, load_ok, 1.0, 0.5},
        {"50% of a 0.7-CPU quota is exact", {true, 0.5}, {0.7, true}, 1, load_ok, 0.35, 0.35},
        {"12.5% of 8 processors, 16 workers", {true, 0.125}, {8, false}, 16, load_ok, 1.0, 0.0625},
        {"100% of the mask is the plain load", {true, 1.0}, {4, false}, 4, load_ok, 4.0, 1.0},
        {"100% of the mask over twice the workers", {true, 1.0}, {4, false}, 8, load_ok, 4.0, 0.5},
        {"100% of a fractional quota keeps a margin", {true, 1.0}, {0.7, true}, 1, load_ok, 0.7 * margin, 0.7 * margin},
        {"the quota itself in millicores keeps it too",
         {false, 0.7},
         {0.7, true},
         1,
         load_ok,
         0.7 * margin,
         0.7 * margin},
        {"100% of a whole quota, a worker per CPU: no duty cycle, no margin",
         {true, 1.0},
         {2, true},
         2,
         load_ok,
         2.0,
         1.0},
        {"100% of a whole quota over more workers keeps the margin",
         {true, 1.0},
         {2, true},
         4,
         load_ok,
         2 * margin,
         0.5 * margin},
        {"below the margin nothing changes", {true, 0.9}, {0.7, true}, 1, load_ok, 0.63, 0.63},
        {"a whole number of CPUs at the mask", {false, 4}, {4, false}, 4, load_ok, 4.0, 1.0},
        {"more than vecload may use", {false, 5}, {4, false}, 8, load_above_usable, 5.0, 0},
        {"more than the quota", {false, 0.8}, {0.7, true}, 1, load_above_usable, 0.8, 0},
        {"more than the workers can do", {false, 1.5}, {4, false}, 1, load_above_workers, 1.5, 0},
        {"100% of the mask on fewer workers", {true, 1.0}, {4, false}, 2, load_above_workers, 4.0, 0},
    };
    for (const auto& c : cases) {
        const worker_load load = settle_worker_load(c.request, c.usable, c.workers);
        EXPECT_EQ(c.problem, load.problem) << c.what;
        EXPECT_NEAR(c.total, load.total, 1e-12) << c.what;
        if (c.problem == load_ok) {
            EXPECT_NEAR(c.share, load.share, 1e-12) << c.what;
            EXPECT_NEAR(load.total, load.share * c.workers, 1e-12) << c.what;
        }
    }
}

TEST(load_period, works_while_more_than_half_a_stretch_is_due_then_sleeps_to_the_end)
{
    const long long ms = 1000000;
    // (period, time into it, due, used, last stretch; processor time still to
    // use, time to sleep)
    const struct {
        const char* what;
        long long period, into, due, used, stretch;
        // At most one of the two is nonzero in a row. With a 0.2 ms stretch, 0.125 ms still due
        // means work and exactly 0.1 ms means sleep, so the half-way point counts as done. Work is
        // not cut to the time left: the throttled row expects 40 ms with 1 ms to go.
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

// The carry is due minus used, limited to one stretch either way: 500 - 400 gives 100, but 5000 -
// 100 gives 200. A period that fell far behind is therefore not made up in full later.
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
        // Shares of 50%, 1%, 0.3% and 99% of the period. In the middle two a single stretch
        // exceeds the share, so some periods must do no work at all.
        long long share, stretch;
    } cases[] = {{5000000, 170000}, {100000, 170000}, {30000, 170000}, {9900000, 1300000}};
    for (const auto& c : cases) {
        long long carry = 0, total = 0;
        const int periods = 1000;
        for (int p = 0; p < periods; ++p) {
            long long used = 0;
            // With share 30000 and stretch 170000, due grows 30000, 60000, 90000; only the third
            // passes half a stretch (85000). One stretch then runs and -80000 is carried, which
            // holds back the following periods.
            const long long due = c.share + carry;
            // Passing used as the time into the period as well models a worker that is never
            // throttled. The loop ends once half a stretch or less is due, or the period is used
            // up.
            while (plan_period(period, used, due, used, c.stretch).work_ns > 0)
                used += c.stretch;
            carry = carry_to_next_period(due, used, c.stretch);
            total += used;
        }
        // While the carry is not cut, the total is periods * share minus the last carry. That is
        // at most one stretch, so the average may be off by stretch / periods, 170 for a stretch
        // of 170000, plus 1 for slack.
        EXPECT_NEAR(static_cast<double>(c.share), static_cast<double>(total) / periods,
                    static_cast<double>(c.stretch) / periods + 1)
            << c.share << " of " << period << " in stretches of " << c.stretch;
    }
}

}  // namespace
