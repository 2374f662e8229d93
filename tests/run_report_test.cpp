// The status line and the summing-up line of a run.
#include "run_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string status_of(const run_status& status)
{
    char line[160];
    format_status(line, sizeof line, status);
    return line;
}

TEST(status_line, says_time_workers_pace_share_checks_and_faults)
{
    // Times are in milliseconds and cut to whole seconds, so 999 gives 0:00:00. Hours run past a
    // day: 90061000 is 90061 s, or 25:01:01. The share is the third value over the fourth, 6.9e9 /
    // 13.8e9 being 50 %, and a best of 0 gives 100 % instead of a division by zero. Below 1e9 the
    // pace is in MFLOP/s.
    const struct {
        run_status status;
        const char* line;
    } cases[] = {
        {{2527000, 8, 27.44e9, 27.44e9, 31234567, 0},
         "0:42:07  8 workers  27.4 GFLOP/s  100 % of best  31.2 M checks  no wrong result"},
        {{999, 1, 6.9e9, 13.8e9, 4321, 1}, "0:00:00  1 worker  6.9 GFLOP/s  50 % of best  4321 checks  1 wrong result"},
        {{90061000, 4, 512.3e6, 1e9, 1000000, 12},
         "25:01:01  4 workers  512.3 MFLOP/s  51 % of best  1.0 M checks  12 wrong results"},
        {{0, 2, 0, 0, 0, 0}, "0:00:00  2 workers  0.0 MFLOP/s  100 % of best  0 checks  no wrong result"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, status_of(c.status));
}

std::string summary_of(const run_summary& summary)
{
    char line[256];
    format_summary(line, sizeof line, summary);
    return line;
}

TEST(summing_up_line, says_length_workers_checks_and_where_they_failed)
{
    // The number after the processor list says how many entries count; the list alone cannot,
    // since 0 is a real processor. The flag after it adds "and others". Failures with no processor
    // listed give "an unknown processor", and 61500 ms is cut to 0:01:01.
    const struct {
        run_summary summary;
        const char* line;
    } cases[] = {
        {{3000, 4, 1234, 0, {}, 0, false}, "vecload: ran 0:00:03 with 4 workers: 1234 checks, no wrong result\n"},
        {{3600000, 1, 1, 0, {}, 0, false}, "vecload: ran 1:00:00 with 1 worker: 1 check, no wrong result\n"},
        {{61500, 8, 99, 1, {7}, 1, false},
         "vecload: ran 0:01:01 with 8 workers: 99 checks, 1 failed, on processor 7\n"},
        {{5000, 8, 99, 37, {2, 7}, 2, false},
         "vecload: ran 0:00:05 with 8 workers: 99 checks, 37 failed, on processors 2, 7\n"},
        {{5000, 8, 99, 37, {0, 1, 2, 3, 4, 5, 6, 7}, 8, true},
         "vecload: ran 0:00:05 with 8 workers: 99 checks, 37 failed, on processors 0, 1, 2, 3, 4, 5, 6, 7 and "
         "others\n"},
        {{5000, 2, 10, 3, {}, 0, false},
         "vecload: ran 0:00:05 with 2 workers: 10 checks, 3 failed, on an unknown "
         "processor\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, summary_of(c.summary));
}

// The tallies as workers keep them: a failed check's processor is kept once.
TEST(tally, counts_failures_and_their_processors)
{
    worker_tally tally;
    tally.checks = 0;
    tally.failed = 0;
    tally.more_processors = false;
    // Each slot must start with a value that is no processor's number, or a slot not yet filled
    // could pass for a processor already kept.
    for (auto& processor : tally.processors)
        processor = -1;
    // Eight failures name five processors. 3, 5, 9 and 11 take the slots in the order they first
    // fail, and repeats raise only the count. 12 comes when the slots are full, so it is counted
    // but leaves just more_processors set.
    for (const int processor : {3, 3, 5, 3, 9, 11, 5, 12})
        count_failure(tally, {-1, processor});
    EXPECT_EQ(8u, tally.failed.load());
    EXPECT_EQ(3, tally.processors[0].load());
    EXPECT_EQ(5, tally.processors[1].load());
    EXPECT_EQ(9, tally.processors[2].load());
    EXPECT_EQ(11, tally.processors[3].load());
    EXPECT_TRUE(tally.more_processors.load());
}

}  // namespace
