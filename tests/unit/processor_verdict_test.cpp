// Each processor's verdict, from its counts.
#include "report/processor_verdict.h"

#include <gtest/gtest.h>

namespace {

processor_count make_count(unsigned long long checks, unsigned long long failed, unsigned long long retests,
                           unsigned long long retests_failed, bool offline, unsigned long long unsettled = 0)
{
    processor_count count = {};
    count.checks = checks;
    count.failed = failed;
    count.unsettled = unsettled;
    count.retests[2] = retests;
    count.retests_failed[2] = retests_failed;
    count.presence_told = 1;
    count.offline_times = offline ? 1 : 0;
    return count;
}

TEST(processor_verdict, from_the_checks_the_failures_the_retests_and_the_times_offline)
{
    // (what, checks, failed, retests, retests failed, offline, unsettled; verdict, reproduction)
    const struct {
        const char* what;
        unsigned long long checks, failed, retests, retests_failed;
        bool offline;
        unsigned long long unsettled;
        processor_verdict verdict;
        int reproduced;
    } cases[] = {
        {"checked, none failed", 100, 0, 0, 0, false, 0, verdict_passed, -1},
        {"never checked", 0, 0, 0, 0, false, 0, verdict_not_screened, -1},
        {"checked, then offline", 100, 0, 0, 0, true, 0, verdict_not_screened, -1},
        {"failed, every retest too", 100, 3, 30, 30, false, 0, verdict_failed, 1},
        {"failed, some retests", 100, 1, 10, 4, false, 0, verdict_failed, 1},
        {"failed once, no retest did: an upset", 100, 1, 10, 0, false, 0, verdict_failed, 0},
        {"failed, not retested", 100, 1, 0, 0, false, 0, verdict_failed, -1},
        {"failed, then offline: it still failed", 100, 1, 10, 10, true, 0, verdict_failed, 1},
        // Named beside another with no way to tell which computed wrong: it
        // may not pass, nor be called failed on that alone.
        {"unsettled, none failed", 100, 0, 0, 0, false, 1, verdict_unsettled, -1},
        {"unsettled and never checked after", 0, 0, 0, 0, false, 2, verdict_unsettled, -1},
        {"unsettled, then offline", 100, 0, 0, 0, true, 1, verdict_unsettled, -1},
        {"unsettled, and a check of its own failed", 100, 1, 10, 10, false, 1, verdict_failed, 1},
    };
    for (const auto& c : cases) {
        const processor_count count =
            make_count(c.checks, c.failed, c.retests, c.retests_failed, c.offline, c.unsettled);
        EXPECT_EQ(c.verdict, judge_processor(count)) << c.what;
        EXPECT_EQ(c.reproduced, find_reproduction(count)) << c.what;
        EXPECT_EQ(c.offline, went_offline(count)) << c.what;
    }
    // A processor whose machine checks the system stopped telling, and that
    // it never told offline, went nowhere: the system's own presence tells.
    processor_count untold = make_count(100, 0, 0, 0, false);
    untold.presence_told = 0;
    untold.machine_checks_start[0] = 4;
    untold.machine_checks_now[0] = -1;
    EXPECT_EQ(verdict_passed, judge_processor(untold));
    EXPECT_FALSE(went_offline(untold));
}

TEST(processor_verdict, screened_from_the_first_check_to_the_last)
{
    processor_count count = {};
    EXPECT_EQ(0, find_screened_ms(count));
    count.first_check_ms = 5000;
    count.last_check_ms = 65000;
    EXPECT_EQ(60000, find_screened_ms(count));
}

}  // namespace
