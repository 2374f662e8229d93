// The summing-up line of a run: what it says of the run, of each processor
// and of the machine, from one reading.
#include "report/summary_line.h"

#include "unit/check_names.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A set of processors as the tallies count them: where each sits, and its
// checks and failed checks.
struct counted_processor {
    int number;
    int package;
    int core;
    unsigned long long checks;
    unsigned long long failed;
};

// A processor's count with no clock measured and no throttle count.
processor_count make_count(unsigned long long checks, unsigned long long failed)
{
    // The empty braces set every other field to zero, so the clock figures, retests, offline times
    // and unsettled marks start at nothing and a test sets just the ones it is about.
    processor_count count = {};
    count.checks = checks;
    count.failed = failed;
    // Zero would be a real count of no throttling, so a processor that has no such count needs -1
    // instead.
    count.throttled = -1;
    return count;
}

// Owns the two vectors that its reading points into, so a set must outlive every run_reading built
// from it. A copied set would hold a reading that still points at the first set's vectors.
struct counted_set {
    std::vector<processor_place> places;
    std::vector<processor_count> counts;
    processor_reading reading;

    counted_set(std::initializer_list<counted_processor> processors, unsigned long long outside_failed = 0)
    {
        for (const auto& p : processors) {
            places.push_back({{-1, p.number}, p.package, p.core, 0, -1});
            counts.push_back(make_count(p.checks, p.failed));
        }
        // The counts have one entry more than the places: the last holds failures on a processor
        // that is not among those listed. With one place and outside_failed 2, counts[1] says 2
        // checks, 2 failed, while the reading still tells of 1 processor.
        counts.push_back(make_count(outside_failed, outside_failed));
        // The pointers are taken after the last push_back, because a vector that grows may move
        // its elements and leave an earlier pointer dangling.
        reading = {{places.data(), static_cast<int>(places.size())}, counts.data()};
    }
};

std::string summary_of(const run_reading& summary)
{
    // The room must hold the longest line expected below, the one with ten failing processors, or
    // the comparison would see a line cut short.
    char line[4096];
    format_summary(line, sizeof line, summary);
    return line;
}

TEST(summing_up_line, says_length_workers_checks_and_where_they_failed)
{
    // The checks add up to 43, and the fewest and the most, 10 and 12, give the range in the line.
    const counted_set healthy({{0, 0, 0, 10, 0}, {1, 0, 1, 12, 0}, {2, 0, 0, 11, 0}, {3, 0, 1, 10, 0}});
    // Processor 1 made no check, so it is left out of the range, which would otherwise start at 0.
    // The line says 5 times, names the processor after "not" and counts it as not screened.
    const counted_set one_idle({{0, 0, 0, 5, 0}, {1, 0, 1, 0, 0}, {2, 1, 0, 5, 0}});
    // 40 and 59 checks make the run's 99, and 1 and 36 failures its 37. Processor 8 has no check
    // and so counts neither as passed nor as failed.
    const counted_set two_failing({{2, 0, 2, 40, 1}, {7, 1, 3, 59, 36}, {8, 1, 4, 0, 0}});
    // With package and core both -1 the line names the processor by its number alone, with no
    // parentheses after it.
    const counted_set unplaced({{5, -1, -1, 3, 3}});
    // The 2 failures go to the extra entry, so the run has 4 + 2 = 6 checks and 2 failed, yet
    // processor 0 still counts as passed.
    const counted_set outside({{0, 0, 0, 4, 0}}, 2);
    // Two more than the eight processors a list names, so both the list after "on processors" and
    // the verdicts must end by counting the 2 left over.
    const counted_set ten_failing({{0, 0, 0, 1, 1},
                                   {1, 0, 1, 1, 1},
                                   {2, 0, 2, 1, 1},
                                   {3, 0, 3, 1, 1},
                                   {4, 0, 4, 1, 1},
                                   {5, 0, 5, 1, 1},
                                   {6, 0, 6, 1, 1},
                                   {7, 0, 7, 1, 1},
                                   {8, 0, 8, 1, 1},
                                   {9, 0, 9, 1, 1}});
    // Processors 0 and 2 gave an agreed value unalike, with no third to
    // say which was wrong; 1 failed a check of its own.
    counted_set disagreeing({{0, 0, 0, 10, 0}, {1, 0, 1, 10, 1}, {2, 0, 2, 10, 0}, {3, 0, 3, 10, 0}});
    // Neither processor has a failed check of its own, so without this mark both would count as
    // passed. The four processors then divide into 1 passed, 1 failed and 2 unsettled. The reading
    // points at these counts, so it needs no rebuilding after the change.
    disagreeing.counts[0].unsettled = disagreeing.counts[2].unsettled = 1;
    const struct {
        // Filled by position: the length in milliseconds, workers, checks, failed checks, the load
        // asked for, the processor time used in nanoseconds, then the processors' and the
        // machine's readings. A load of 0 leaves the load out of the line. For 0.35 asked,
        // 1360000000 ns over 4000 ms is 1.36 / 4 = 0.34 used, and a run of length 0 must give 0.00
        // rather than divide by zero.
        run_reading summary;
        const char* line;
    } cases[] = {
        {{3000, 4, 1234, 0, 0, 0, {}, {}, 0, 0, 0},
         "vecload: ran 0:00:03 with 4 workers: 1234 checks, no wrong result\n"},
        {{3600000, 1, 1, 0, 0, 0, {}, {}, 0, 0, 0}, "vecload: ran 1:00:00 with 1 worker: 1 check, no wrong result\n"},
        {{3000, 4, 43, 0, 0, 0, healthy.reading, {}, 0, 0, 0},
         "vecload: ran 0:00:03 with 4 workers: 43 checks, no wrong result; all 4 processors checked, 10 to 12 "
         "times; 4 passed, 0 failed, 0 not screened\n"},
        {{3000, 3, 10, 0, 0, 0, one_idle.reading, {}, 0, 0, 0},
         "vecload: ran 0:00:03 with 3 workers: 10 checks, no wrong result; 2 of 3 processors checked, 5 times, not "
         "1 (package 0, core 1); 2 passed, 0 failed, 1 not screened\n"},
        {{5000, 8, 99, 37, 0, 0, two_failing.reading, {}, 0, 0, 0},
         "vecload: ran 0:00:05 with 8 workers: 99 checks, 37 failed, on processors 2 (package 0, core 2), 7 "
         "(package 1, core 3); 2 of 3 processors checked, 40 to 59 times, not 8 (package 1, core 4); 0 passed, 2 "
         "failed, 1 not screened; processor 2 (package 0, core 2) failed 1 check; processor 7 (package 1, core 3) "
         "failed 36 checks\n"},
        {{61500, 1, 3, 3, 0, 0, unplaced.reading, {}, 0, 0, 0},
         "vecload: ran 0:01:01 with 1 worker: 3 checks, 3 failed, on processor 5; 1 of 1 processor checked, 3 "
         "times; 0 passed, 1 failed, 0 not screened; processor 5 failed 3 checks\n"},
        {{5000, 1, 6, 2, 0, 0, outside.reading, {}, 0, 0, 0},
         "vecload: ran 0:00:05 with 1 worker: 6 checks, 2 failed, on a processor outside vecload's own; 1 of 1 "
         "processor checked, 4 times; 1 passed, 0 failed, 0 not screened\n"},
        {{5000, 10, 10, 10, 0, 0, ten_failing.reading, {}, 0, 0, 0},
         "vecload: ran 0:00:05 with 10 workers: 10 checks, 10 failed, on processors 0 (package 0, core 0), 1 "
         "(package 0, core 1), 2 (package 0, core 2), 3 (package 0, core 3), 4 (package 0, core 4), 5 (package 0, "
         "core 5), 6 (package 0, core 6), 7 (package 0, core 7) and 2 more; all 10 processors checked, 1 time; 0 "
         "passed, 10 failed, 0 not screened; processor 0 (package 0, core 0) failed 1 check; processor 1 (package 0, "
         "core 1) failed 1 check; processor 2 (package 0, core 2) failed 1 check; processor 3 (package 0, core 3) "
         "failed 1 check; processor 4 (package 0, core 4) failed 1 check; processor 5 (package 0, core 5) failed 1 "
         "check; processor 6 (package 0, core 6) failed 1 check; processor 7 (package 0, core 7) failed 1 check; and "
         "2 more failed\n"},
        {{5000, 2, 10, 3, 0, 0, {}, {}, 0, 0, 0},
         "vecload: ran 0:00:05 with 2 workers: 10 checks, 3 failed, on an unknown processor\n"},
        {{5000, 4, 40, 2, 0, 0, disagreeing.reading, {}, 0, 0, 0},
         "vecload: ran 0:00:05 with 4 workers: 40 checks, 2 failed, on processors 0 (package 0, core 0), 1 (package 0, "
         "core 1), 2 (package 0, core 2); all 4 processors checked, 10 times; 1 passed, 1 failed, 0 not screened, 2 "
         "unsettled; processor 1 (package 0, core 1) failed 1 check; processors 0 (package 0, core 0), 2 (package 0, "
         "core 2) disagreed, and nothing told which was wrong\n"},
        // Under --load: what was asked, and the processor time used over the run's length.
        {{10000, 2, 50, 0, 1.0, 9950000000, {}, {}, 0, 0, 0},
         "vecload: ran 0:00:10 with 2 workers, load 1.00 CPU asked, 1.00 used: 50 checks, no wrong result\n"},
        {{4000, 1, 50, 3, 0.35, 1360000000, unplaced.reading, {}, 0, 0, 0},
         "vecload: ran 0:00:04 with 1 worker, load 0.35 CPU asked, 0.34 used: 50 checks, 3 failed, on processor 5; "
         "1 of 1 processor checked, 3 times; 0 passed, 1 failed, 0 not screened; processor 5 failed 3 checks\n"},
        {{0, 1, 0, 0, 0.5, 0, {}, {}, 0, 0, 0},
         "vecload: ran 0:00:00 with 1 worker, load 0.50 CPU asked, 0.00 used: 0 checks, no wrong result\n"},
    };
    // summary_of returns a std::string, so EXPECT_EQ compares the texts and not two addresses. The
    // whole line is compared, its newline included, so a clause too many fails a case as surely as
    // one missing.
    for (const auto& c : cases)
        EXPECT_EQ(c.line, summary_of(c.summary));
}

TEST(summing_up_line, tells_the_machine_under_the_load)
{
    // Three processors on two packages, the last one slow; their clocks in
    // kHz, least, mean and most, over ten measurements each.
    const processor_place places[] = {{{-1, 0}, 0, 0, 0, -1}, {{-1, 1}, 0, 1, 0, -1}, {{-1, 2}, 1, 0, 0, -1}};
    // The range in the line runs from the least of all the minima to the greatest of all the
    // maxima: 2600000 and 3300000 kHz, written as 2.60 and 3.30 GHz.
    const long long clocks[][3] = {
        {3100000, 3200000, 3300000}, {3150000, 3200000, 3250000}, {2600000, 2700000, 2800000}};
    // Three different answers: counted and none, counted 14 times, and not counted. Just the
    // second may give a clause in the line.
    const long long throttled[] = {0, 14, -1};
    processor_count counts[4];
    for (int i = 0; i < 3; ++i) {
        // This assigns the whole entry, so it has to come before the clock and throttle fields are
        // set, or it would wipe them.
        counts[i] = make_count(10, 0);
        counts[i].clock_least = clocks[i][0];
        // The count keeps a sum and a number of samples, not a mean. For processor 2, 27000000
        // over 10 samples gives back 2700000 kHz, the 2.70 GHz in the line. The others' mean is
        // 3.20 GHz, and 0.50 / 3.20 is 15.6 %, which the line gives as 15 %.
        counts[i].clock_sum = 10 * clocks[i][1];
        counts[i].clock_samples = 10;
        counts[i].clock_most = clocks[i][2];
        counts[i].throttled = throttled[i];
    }
    // The entry after the last place, for processors outside the three. The loop does not reach
    // it, so it is filled here, with no failures.
    counts[3] = make_count(0, 0);
    const processor_reading reading = {{places, 3}, counts};
    // The hottest is the larger of 71400 and 65000 thousandths of a degree, written as 71. The
    // average power adds the packages up: 120200 + 64600 = 184800 mW, written as 185 W. The other
    // power figures would add up to 201 or 182 W, so taking the wrong one shows.
    const package_reading packages[] = {{0, true, 71400, 69000, true, 120200, 131000, 118000},
                                        {1, true, 65000, 64000, true, 64600, 70000, 64000}};
    const machine_reading machine = {packages, 2};

    // Not const, because the second half of the test takes the machine out of it. Its processor
    // reading points at counts, so later changes to that array show in the next line formatted
    // from it.
    run_reading summary = {10000, 3, 30, 0, 0, 0, reading, machine, 0, 0, 0};
    // The literals are broken after \x93 and \xb0 because a hex escape takes in every hex digit
    // that follows: the 3 of "3.30" and the C of the unit would otherwise become part of the
    // escape.
    EXPECT_EQ(
        "vecload: ran 0:00:10 with 3 workers: 30 checks, no wrong result; all 3 processors checked, 10 times; "
        "3 passed, 0 failed, 0 not screened; clock 2.60\xe2\x80\x93"
        "3.30 GHz, hottest 71 \xc2\xb0"
        "C, 185 W on average; the system throttled "
        "processor 1 (package 0, core 1) 14 times; processor 2 (package 1, core 0) ran at 2.70 GHz, 15 % below "
        "the others\n",
        summary_of(summary));

    // Clocks within 1 % of each other give one figure, their mean; a machine
    // that tells no sensors and counts no throttling gives nothing more.
    for (int i = 0; i < 3; ++i) {
        // The clocks now run from 3180000 to 3202000 kHz over all three processors, a spread of
        // about 0.7 %, so one figure replaces the range and no processor is called slow.
        counts[i].clock_least = 3180000 + 1000LL * i;
        // The means are 3190000, 3191000 and 3192000 kHz, which average 3191000, written as 3.19
        // GHz. The sum is still over the 10 samples set in the first loop.
        counts[i].clock_sum = 10LL * (3190000 + 1000 * i);
        counts[i].clock_most = 3200000 + 1000LL * i;
        // One processor that counted no throttling beside two without a count: neither may add a
        // clause.
        counts[i].throttled = i == 0 ? 0 : -1;
    }
    // With no packages in the reading, the temperature and the power both drop out of the line.
    summary.machine = {};
    EXPECT_EQ(
        "vecload: ran 0:00:10 with 3 workers: 30 checks, no wrong result; all 3 processors checked, 10 times; "
        "3 passed, 0 failed, 0 not screened; clock 3.19 GHz\n",
        summary_of(summary));
}

TEST(summing_up_line, tells_each_failed_processor_s_checks_retests_and_machine_checks)
{
    // Processor 3 failed its float lanes twice from 12.3 s into the run (2.1
    // s into its own checks) and its copies once, and 4 of its 10 retests;
    // processor 5 failed once and no retest did; processor 6 went offline and
    // counted a machine-check exception and two deferred errors before; 9 had
    // no check. The check names are the table's.
    const std::vector<const char*> names = name_table_checks();
    // Four places go with five counts below, the fifth being the entry for processors outside
    // these.
    const processor_place places[] = {
        {{-1, 3}, 0, 3, 0, -1}, {{-1, 5}, 0, 5, 0, -1}, {{-1, 6}, 0, 6, 0, -1}, {{-1, 9}, 0, 9, 0, -1}};
    processor_count counts[5] = {make_count(100, 3), make_count(100, 1), make_count(100, 0), make_count(0, 0),
                                 make_count(0, 0)};
    // A start other than zero, so that a time written without taking the start away would stand
    // out in the line.
    const long long started = 1000000;
    // Its own checks began 10.2 s into the run, so each failure has two times: 12.34 s is 2.14 s
    // into its checks, written as 2.1, and 30.0 s is 19.8 s into them.
    counts[0].first_check_ms = started + 10200;
    // The failures of the single checks add up to the processor's own total: 2 of float and 1 of
    // copy make the 3 given to make_count.
    counts[0].check_failed[check_float] = 2;
    counts[0].first_failure_ms[check_float] = started + 12340;
    counts[0].check_failed[check_copy] = 1;
    counts[0].first_failure_ms[check_copy] = started + 30000;
    counts[0].retests[check_float] = 10;
    counts[0].retests_failed[check_float] = 4;
    counts[1].first_check_ms = started + 5;
    counts[1].check_failed[check_float] = 1;
    counts[1].first_failure_ms[check_float] = started + 500;
    // retests_failed stays at the zero that make_count left, and ten retests without a failure are
    // what makes the line add "not reproduced".
    counts[1].retests[check_float] = 10;
    counts[2].machine_checks_start[machine_check_exceptions] = 4;
    counts[2].machine_checks_start[machine_check_deferred] = 1;
    // -1 marks a count that could not be had at the end. Taking the start from it would give -1 -
    // 4 = -5 exceptions, so the line is expected to say nothing of this processor's machine
    // checks.
    counts[2].machine_checks_now[machine_check_exceptions] = -1;
    counts[2].machine_checks_now[machine_check_deferred] = -1;
    // A kind with no count at either end: it too must give no clause.
    counts[2].machine_checks_start[machine_check_threshold] = counts[2].machine_checks_now[machine_check_threshold] =
        -1;
    // The start counts of this processor are zero, so the differences are 1 exception and 2
    // deferred errors.
    counts[1].machine_checks_now[machine_check_exceptions] = 1;
    counts[1].machine_checks_now[machine_check_deferred] = 2;
    counts[2].presence_told = 1;
    // One time offline is enough to take a processor out of those passed: this one made 100 checks
    // without a failure, yet it is counted with processor 9 as not screened.
    counts[2].offline_times = 1;
    counts[2].first_offline_ms = started + 15000;
    counts[2].offline_ms = 2000;
    // The reading keeps a pointer into names, so that vector must live until the line has been
    // formatted.
    const processor_reading reading = {{places, 4}, counts, started, names.data()};
    const run_reading summary = {40000, 4, 300, 4, 0, 0, reading, {}, 0, 0, 0};
    EXPECT_EQ(
        "vecload: ran 0:00:40 with 4 workers: 300 checks, 4 failed, on processors 3 (package 0, core 3), 5 (package "
        "0, core 5); 3 of 4 processors checked, 100 times, not 9 (package 0, core 9); 0 passed, 2 failed, 2 not "
        "screened; processor 3 (package 0, core 3) failed float 2 times from 12.3 s (2.1 s into its checks) and copy "
        "1 time from 30.0 s (19.8 s into its checks), 4 of 10 retests failed; processor 5 (package 0, core 5) failed "
        "float 1 time from 0.5 s (0.5 s into its checks), 0 of 10 retests failed: not reproduced; processor 6 (package "
        "0, core 6) went offline at 15.0 s for 2.0 s; processor 5 (package 0, core 5) had 1 machine-check exception, 2 "
        "deferred errors\n",
        summary_of(summary));
}

TEST(summing_up_line, tells_when_each_processor_went_offline_how_often_and_for_how_long)
{
    // (what, times offline, first, in all, still offline at the end; what follows the verdicts)
    const struct {
        const char* what;
        // Milliseconds, with first_ms counted from the start of the run; the loop adds the start
        // to it.
        long long times, first_ms, offline_ms, at_end;
        const char* offline;
    } cases[] = {
        {"never", 0, 0, 0, 0, "3 passed, 0 failed, 0 not screened"},
        {"once, back", 1, 15000, 2000, 0,
         "2 passed, 0 failed, 1 not screened; processor 4 (package 0, core 4) went offline at 15.0 s for 2.0 s"},
        {"once, to the end", 1, 15000, 45000, 1,
         "2 passed, 0 failed, 1 not screened; processor 4 (package 0, core 4) went offline at 15.0 s for 45.0 s, to "
         "the end"},
        {"three times", 3, 1250, 20040, 0,
         "2 passed, 0 failed, 1 not screened; processor 4 (package 0, core 4) went offline 3 times from 1.3 s, for "
         "20.0 s in all"},
    };
    for (const auto& c : cases) {
        // Built afresh for each case, so no offline time is carried from one case into the next.
        counted_set set({{2, 0, 2, 100, 0}, {4, 0, 4, 100, 0}, {5, 0, 5, 100, 0}});
        set.reading.started_ms = 1000000;
        for (auto& count : set.counts)
            count.presence_told = 1;
        // Index 1 is processor 4, the middle one of three, so the clause must find its processor
        // by place and not by being first or last.
        set.counts[1].offline_times = c.times;
        // A processor that was never offline keeps 0 here rather than the time of the start. In
        // the last case 1250 ms is written as 1.3 s.
        set.counts[1].first_offline_ms = c.times > 0 ? 1000000 + c.first_ms : 0;
        set.counts[1].offline_ms = c.offline_ms;
        // In the case that sets this, 15000 + 45000 ms is the run's whole 60000, which agrees with
        // the line's "to the end".
        set.counts[1].offline_now = c.at_end;
        const run_reading summary = {60000, 3, 300, 0, 0, 0, set.reading, {}, 0, 0, 0};
        EXPECT_EQ(
            "vecload: ran 0:01:00 with 3 workers: 300 checks, no wrong result; all 3 processors checked, 100 "
            "times; " +
                std::string(c.offline) + "\n",
            summary_of(summary))
            << c.what;
    }
    // Past the first 8, the others are counted.
    counted_set many({{0, 0, 0, 1, 0},
                      {1, 0, 1, 1, 0},
                      {2, 0, 2, 1, 0},
                      {3, 0, 3, 1, 0},
                      {4, 0, 4, 1, 0},
                      {5, 0, 5, 1, 0},
                      {6, 0, 6, 1, 0},
                      {7, 0, 7, 1, 0},
                      {8, 0, 8, 1, 0},
                      {9, 0, 9, 1, 0}});
    // This marks the extra entry for outside processors as well, eleven in all. The line must
    // still count 10 - 8 = 2 more, so that entry may not be taken for a processor.
    for (auto& count : many.counts) {
        count.offline_times = 1;
        count.first_offline_ms = 1000;
        count.offline_ms = 500;
    }
    // Equal to first_offline_ms above, so the time into the run is 0.0 s: going offline at the
    // very start is still told.
    many.reading.started_ms = 1000;
    const std::string line = summary_of({1000, 10, 10, 0, 0, 0, many.reading, {}, 0, 0, 0});
    // Just the end of the line is looked for: the eighth processor named, then the count of the
    // others, then the newline, so nothing may follow.
    EXPECT_NE(std::string::npos, line.find("; processor 7 (package 0, core 7) went offline at 0.0 s for 0.5 s; and 2 "
                                           "more went offline\n"))
        << line;
}

}  // namespace
