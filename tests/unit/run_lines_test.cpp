// The status line and the summing-up line of a run.
#include "report/run_lines.h"
#include "report/run_tally.h"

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
    const struct {
        run_status status;
        const char* line;
    } cases[] = {
        {{2527000, 8, 27.44e9, 27.44e9, 31234567, 0, 0, 0, 0},
         "0:42:07  8 workers  27.4 GFLOP/s  100 % of best  31.2 M checks  no wrong result"},
        {{999, 1, 6.9e9, 13.8e9, 4321, 1, 0, 0, 0},
         "0:00:00  1 worker  6.9 GFLOP/s  50 % of best  4321 checks  1 wrong result"},
        {{90061000, 4, 512.3e6, 1e9, 1000000, 12, 0, 0, 0},
         "25:01:01  4 workers  512.3 MFLOP/s  51 % of best  1.0 M checks  12 wrong results"},
        {{0, 2, 0, 0, 0, 0, 0, 0, 0}, "0:00:00  2 workers  0.0 MFLOP/s  100 % of best  0 checks  no wrong result"},
        // Under --load the share of best is over the busy time: half the
        // clock's pace at the best pace is still 100 %.
        {{7000, 4, 3.2e9, 6.4e9, 5000, 0, 0.5, 0.499, 6.4e9},
         "0:00:07  4 workers  load 0.50 of 0.50 CPU  3.2 GFLOP/s  100 % of best  5000 checks  no wrong result"},
        {{7000, 2, 3.2e9, 6.4e9, 5000, 0, 1.25, 0.625, 4.8e9},
         "0:00:07  2 workers  load 0.63 of 1.25 CPU  3.2 GFLOP/s  75 % of best  5000 checks  no wrong result"},
        {{7000, 1, 0, 0, 0, 0, 0.01, 0, 0},
         "0:00:07  1 worker  load 0.00 of 0.01 CPU  0.0 MFLOP/s  100 % of best  0 checks  no wrong result"},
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
    const struct {
        run_summary summary;
        const char* line;
    } cases[] = {
        {{3000, 4, 1234, 0, {}, 0, false, 0, 0}, "vecload: ran 0:00:03 with 4 workers: 1234 checks, no wrong result\n"},
        {{3600000, 1, 1, 0, {}, 0, false, 0, 0}, "vecload: ran 1:00:00 with 1 worker: 1 check, no wrong result\n"},
        {{61500, 8, 99, 1, {7}, 1, false, 0, 0},
         "vecload: ran 0:01:01 with 8 workers: 99 checks, 1 failed, on processor 7\n"},
        {{5000, 8, 99, 37, {2, 7}, 2, false, 0, 0},
         "vecload: ran 0:00:05 with 8 workers: 99 checks, 37 failed, on processors 2, 7\n"},
        {{5000, 8, 99, 37, {0, 1, 2, 3, 4, 5, 6, 7}, 8, true, 0, 0},
         "vecload: ran 0:00:05 with 8 workers: 99 checks, 37 failed, on processors 0, 1, 2, 3, 4, 5, 6, 7 and "
         "others\n"},
        {{5000, 2, 10, 3, {}, 0, false, 0, 0},
         "vecload: ran 0:00:05 with 2 workers: 10 checks, 3 failed, on an unknown "
         "processor\n"},
        // Under --load: what was asked, and the processor time used over the run's length.
        {{10000, 2, 50, 0, {}, 0, false, 1.0, 9950000000},
         "vecload: ran 0:00:10 with 2 workers, load 1.00 CPU asked, 1.00 used: 50 checks, no wrong result\n"},
        {{4000, 4, 50, 1, {3}, 1, false, 0.35, 1360000000},
         "vecload: ran 0:00:04 with 4 workers, load 0.35 CPU asked, 0.34 used: 50 checks, 1 failed, on processor 3\n"},
        {{0, 1, 0, 0, {}, 0, false, 0.5, 0},
         "vecload: ran 0:00:00 with 1 worker, load 0.50 CPU asked, 0.00 used: 0 checks, no wrong result\n"},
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
    tally.busy_ns = 0;
    for (auto& processor : tally.processors)
        processor = -1;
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
