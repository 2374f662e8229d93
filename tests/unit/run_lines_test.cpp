// The status line of a run, and the fold of a reading into the machine's figures.
#include "report/run_lines.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// The status line's figures in the order the cases give them: the run's
// reading's beside the last second's.
struct status_figures {
    long long elapsed_ms;
    int workers;
    double flop_per_second;
    double best;
    unsigned long long checks;
    unsigned long long failed;
    double load_target;
    double load_used;
    double pace;
    const char* on;
    machine_figures machine;
    bool integer_ops;
    bool coherence;
    double updates_per_second;
    bool copy;
    double copied_per_second;
};

std::string status_of(const status_figures& figures)
{
    run_status status = {};
    status.run.elapsed_ms = figures.elapsed_ms;
    status.run.workers = figures.workers;
    status.run.checks = figures.checks;
    status.run.failed = figures.failed;
    status.run.load_target = figures.load_target;
    status.flop_per_second = figures.flop_per_second;
    status.best = figures.best;
    status.load_used = figures.load_used;
    status.pace = figures.pace;
    status.on = figures.on;
    status.machine = figures.machine;
    status.integer_ops = figures.integer_ops;
    status.coherence = figures.coherence;
    status.updates_per_second = figures.updates_per_second;
    status.copy = figures.copy;
    status.copied_per_second = figures.copied_per_second;
    char line[256];
    format_status(line, sizeof line, status);
    return line;
}

TEST(status_line, says_time_workers_pace_share_checks_and_faults)
{
    const struct {
        status_figures status;
        const char* line;
    } cases[] = {
        {{2527000, 8, 27.44e9, 27.44e9, 31234567, 0, 0, 0, 0, {}, {}, false, false, 0, false, 0},
         "0:42:07  8 workers  27.4 GFLOP/s  100 % of best  31.2 M checks  no wrong result"},
        {{999, 1, 6.9e9, 13.8e9, 4321, 1, 0, 0, 0, {}, {}, false, false, 0, false, 0},
         "0:00:00  1 worker  6.9 GFLOP/s  50 % of best  4321 checks  1 wrong result"},
        {{90061000, 4, 512.3e6, 1e9, 1000000, 12, 0, 0, 0, {}, {}, false, false, 0, false, 0},
         "25:01:01  4 workers  512.3 MFLOP/s  51 % of best  1.0 M checks  12 wrong results"},
        {{0, 2, 0, 0, 0, 0, 0, 0, 0, {}, {}, false, false, 0, false, 0},
         "0:00:00  2 workers  0.0 MFLOP/s  100 % of best  0 checks  no wrong result"},
        // Under --load the share of best is over the busy time: half the
        // clock's pace at the best pace is still 100 %.
        {{7000, 4, 3.2e9, 6.4e9, 5000, 0, 0.5, 0.499, 6.4e9, {}, {}, false, false, 0, false, 0},
         "0:00:07  4 workers  load 0.50 of 0.50 CPU  3.2 GFLOP/s  100 % of best  5000 checks  no wrong result"},
        {{7000, 2, 3.2e9, 6.4e9, 5000, 0, 1.25, 0.625, 4.8e9, {}, {}, false, false, 0, false, 0},
         "0:00:07  2 workers  load 0.63 of 1.25 CPU  3.2 GFLOP/s  75 % of best  5000 checks  no wrong result"},
        {{7000, 1, 0, 0, 0, 0, 0.01, 0, 0, {}, {}, false, false, 0, false, 0},
         "0:00:07  1 worker  load 0.00 of 0.01 CPU  0.0 MFLOP/s  100 % of best  0 checks  no wrong result"},
        // Under --each, the processor on test.
        {{12000,
          1,
          6.9e9,
          6.9e9,
          800,
          0,
          0,
          0,
          0,
          "processor 3 (package 0, core 1), 4 of 8",
          {},
          false,
          false,
          0,
          false,
          0},
         "0:00:12  1 worker  on processor 3 (package 0, core 1), 4 of 8  6.9 GFLOP/s  100 % of best  800 checks  no "
         "wrong result"},
        // The clock where it was measured, one figure within 1 %, else the
        // range; the hottest temperature and the power where the system tells them.
        {{3000,
          2,
          9e9,
          9e9,
          50000,
          0,
          0,
          0,
          0,
          {},
          {3185000, 3195000, 3190000, false, 0, false, 0},
          false,
          false,
          0,
          false,
          0},
         "0:00:03  2 workers  9.0 GFLOP/s  100 % of best  50000 checks  no wrong result  3.19 GHz"},
        {{3000,
          2,
          9e9,
          9e9,
          50000,
          0,
          0,
          0,
          0,
          {},
          {3050000, 3214000, 3100000, true, 70600, true, 184700},
          false,
          false,
          0,
          false,
          0},
         "0:00:03  2 workers  9.0 GFLOP/s  100 % of best  50000 checks  no wrong result  3.05\xe2\x80\x93"
         "3.21 GHz  71 \xc2\xb0"
         "C  185 W"},
        {{3000, 2, 9e9, 9e9, 50000, 0, 0, 0, 0, {}, {0, 0, 0, true, -4400, false, 0}, false, false, 0, false, 0},
         "0:00:03  2 workers  9.0 GFLOP/s  100 % of best  50000 checks  no wrong result  -4 \xc2\xb0"
         "C"},
        // Kinds with integers count operations, and say so.
        {{3000, 2, 9e9, 9e9, 50000, 0, 0, 0, 0, {}, {}, true, false, 0, false, 0},
         "0:00:03  2 workers  9.0 Gop/s  100 % of best  50000 checks  no wrong result"},
        {{3000, 2, 9e6, 9e6, 50000, 0, 0, 0, 0, {}, {}, true, false, 0, false, 0},
         "0:00:03  2 workers  9.0 Mop/s  100 % of best  50000 checks  no wrong result"},
        // The check between processors adds the new values seen in the shared lines.
        {{3000, 2, 9e9, 9e9, 50000, 0, 0, 0, 0, {}, {}, false, true, 3.14e6, false, 0},
         "0:00:03  2 workers  9.0 GFLOP/s + 3.1 M updates/s  100 % of best  50000 checks  no wrong result"},
        // A slow schedule's few, in the unit that shows them.
        {{3000, 2, 9e9, 9e9, 50000, 0, 0, 0, 0, {}, {}, false, true, 45.67e3, false, 0},
         "0:00:03  2 workers  9.0 GFLOP/s + 45.7 k updates/s  100 % of best  50000 checks  no wrong result"},
        {{3000, 2, 9e9, 9e9, 50000, 0, 0, 0, 0, {}, {}, false, true, 12.4, false, 0},
         "0:00:03  2 workers  9.0 GFLOP/s + 12 updates/s  100 % of best  50000 checks  no wrong result"},
        {{3000, 2, 9e9, 9e9, 50000, 0, 0, 0, 0, {}, {}, false, true, 0, false, 0},
         "0:00:03  2 workers  9.0 GFLOP/s + 0 updates/s  100 % of best  50000 checks  no wrong result"},
        // The copy check adds the bytes it checked.
        {{3000, 2, 9e9, 9e9, 50000, 0, 0, 0, 0, {}, {}, false, false, 0, true, 12.34e9},
         "0:00:03  2 workers  9.0 GFLOP/s + 12.3 GB/s copied  100 % of best  50000 checks  no wrong result"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, status_of(c.status));
}

TEST(status_line, gives_each_checks_share_measured_over_the_run_and_asked)
{
    const char* names[most_checks] = {};
    names[0] = "float";
    names[6] = "scalar";
    names[9] = "crypto";
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> shares;  // row, asked in hundredths of a percent
        std::vector<std::pair<int, long long>> turn_ns;
        const char* shown;  // after the checks, before the wrong results; "" for none
    } cases[] = {
        {"none asked", {}, {{0, 600}, {9, 400}}, ""},
        {"one", {{9, 4000}}, {{0, 6020}, {9, 3980}}, "crypto 39.8 of 40 %  "},
        {"two, one of them a row's own, in the table's order",
         {{9, 4000}, {6, 1250}},
         {{0, 4750}, {6, 1250}, {9, 4000}},
         "scalar 12.5 of 12.5 %, crypto 40.0 of 40 %  "},
        {"a share of hundredths, none timed yet", {{6, 1225}}, {}, "scalar 0.0 of 12.25 %  "},
    };
    for (const auto& c : cases) {
        int shares[most_checks] = {};
        for (const auto& [check, share] : c.shares)
            shares[check] = share;
        run_status status = {};
        status.run.workers = 2;
        status.run.checks = 10;
        for (const auto& [check, ns] : c.turn_ns)
            status.run.turn_ns[check] = ns;
        status.shares = c.shares.empty() ? nullptr : shares;
        status.check_names = names;
        char line[512];
        format_status(line, sizeof line, status);
        EXPECT_EQ(std::string("0:00:00  2 workers  0.0 MFLOP/s  100 % of best  10 checks  ") + c.shown +
                      "no wrong result",
                  line)
            << c.what;
    }
}

TEST(machine_figures, one_fold_for_the_last_second_and_for_the_run)
{
    // Two processors of the set and the tally outside it: the first measured
    // 0.5 s ago, the second 2 s ago (too long for the last second), and one
    // outside the set just now, which the last second counts and the run
    // does not.
    const processor_place places[] = {{{-1, 0}, 0, 0, 0, -1}, {{-1, 1}, 0, 1, 0, -1}};
    processor_count counts[3] = {};
    const long long last[][2] = {{3100000, 9500}, {3300000, 8000}, {2900000, 10000}};
    for (int i = 0; i < 3; ++i) {
        counts[i].clock_last = last[i][0];
        counts[i].clock_last_ms = last[i][1];
        counts[i].clock_least = last[i][0] - 100000;
        counts[i].clock_most = last[i][0] + 100000;
        counts[i].clock_sum = 4 * last[i][0];
        counts[i].clock_samples = 4;
    }
    const processor_reading reading = {{places, 2}, counts};
    // (package, has temperature, hottest, last, has power, mean, most, last)
    const package_reading packages[] = {{0, true, 71400, 69000, true, 120200, 131000, 118000},
                                        {1, true, 65000, 70000, false, 0, 0, 0}};
    const machine_reading machine = {packages, 2};

    const struct {
        figure_span span;
        machine_figures figures;
    } cases[] = {
        {span_last_second, {2900000, 3100000, 3000000, true, 70000, true, 118000}},
        {span_run, {3000000, 3400000, 3200000, true, 71400, true, 120200}},
    };
    for (const auto& c : cases) {
        const machine_figures got = fold_machine(reading, machine, c.span, 10000);
        SCOPED_TRACE(c.span == span_run ? "over the run" : "the last second");
        EXPECT_EQ(c.figures.clock_least, got.clock_least);
        EXPECT_EQ(c.figures.clock_most, got.clock_most);
        EXPECT_EQ(c.figures.clock_mean, got.clock_mean);
        EXPECT_EQ(c.figures.has_temperature, got.has_temperature);
        EXPECT_EQ(c.figures.hottest_mc, got.hottest_mc);
        EXPECT_EQ(c.figures.has_power, got.has_power);
        EXPECT_EQ(c.figures.power_mw, got.power_mw);
    }
    // No processor measured and no sensor: nothing.
    const machine_figures none = fold_machine({{places, 2}, nullptr}, {}, span_last_second, 10000);
    EXPECT_EQ(0, none.clock_most);
    EXPECT_FALSE(none.has_temperature || none.has_power);
}

}  // namespace
