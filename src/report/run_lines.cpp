/*
 * Turns one reading of a run into the text of its status line and gives the summing-up line the
 * pieces both share. A reading's processor counts and package sensors go through one fold, which
 * yields either last-second or whole-run figures; the status line takes figures already folded,
 * while the summing-up line folds its own over the run. Text goes piece by piece into a line
 * buffer, with numbers that need a decimal point mostly formatted in small local arrays first. No
 * state is kept between calls, so the result depends on the arguments alone.
 */
#include "report/run_lines.h"

#include <cstdio>

#include "common/line_buffer.h"
#include "report/machine_text.h"

namespace {

// Pads to two digits but doesn't cut: the value must be 0 to 99, which the callers ensure with a
// remainder by 60.
void append_two_digits(line_buffer& line, long long value)
{
    if (value < 10)
        append(line, "0");
    append_decimal(line, static_cast<unsigned long long>(value));
}

}  // namespace

void append_elapsed(line_buffer& line, long long milliseconds)
{
    // A negative time shows as 0:00:00, and part seconds are dropped. Hours don't wrap at a day:
    // 90,061,000 ms is 90,061 s, shown as 25:01:01.
    const long long seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    append_decimal(line, static_cast<unsigned long long>(seconds / 3600));
    append(line, ":");
    append_two_digits(line, seconds / 60 % 60);
    append(line, ":");
    append_two_digits(line, seconds % 60);
}

void append_workers(line_buffer& line, int workers)
{
    append_decimal(line, static_cast<unsigned long long>(workers));
    append(line, workers == 1 ? " worker" : " workers");
}

machine_figures fold_machine(const processor_reading& processors, const machine_reading& machine, figure_span span,
                             long long now_ms)
{
    machine_figures figures = {};
    long long sum = 0, samples = 0;
    // Over the run the set's own processors; in the last second those with
    // a worker, the one tally outside the set among them.
    const int last = span == span_run ? processors.set.count - 1 : processors.set.count;
    // The tally outside the set sits at index `set.count`, so with a set of 8 the run reads 0 to 7
    // and the last second 0 to 8. Null counts skip the loop and leave the clocks at 0.
    for (int i = 0; i <= last && processors.counts; ++i) {
        const processor_count& count = processors.counts[i];
        // A last clock dated exactly 1500 ms ago still counts, one of 1501 ms doesn't; this keeps
        // a processor whose worker has moved on out of the line.
        const bool measured =
            span == span_run ? count.clock_samples > 0 : count.clock_last > 0 && now_ms - count.clock_last_ms <= 1500;
        if (!measured)
            continue;
        const long long least = span == span_run ? count.clock_least : count.clock_last;
        const long long most = span == span_run ? count.clock_most : count.clock_last;
        // Zero stands for "none yet", since without that test no clock could be less than the
        // initial 0.
        if (figures.clock_least == 0 || least < figures.clock_least)
            figures.clock_least = least;
        if (most > figures.clock_most)
            figures.clock_most = most;
        sum += span == span_run ? count.clock_sum : count.clock_last;
        samples += span == span_run ? count.clock_samples : 1;
    }
    // Over the run each sample weighs the same, not each processor: three samples summing to
    // 9,000,000 kHz and one of 2,000,000 give 2,750,000. In the last second each processor counts
    // once.
    figures.clock_mean = samples > 0 ? sum / samples : 0;
    for (int i = 0; i < machine.count; ++i) {
        const package_reading& package = machine.packages[i];
        const long long celsius = span == span_run ? package.hottest_mc : package.last_mc;
        // The first known temperature is taken whatever its value, so one at or below zero isn't
        // lost against the initial 0.
        if (package.has_temperature && (!figures.has_temperature || celsius > figures.hottest_mc)) {
            figures.has_temperature = true;
            figures.hottest_mc = celsius;
        }
        if (package.has_power) {
            figures.has_power = true;
            // Power adds up over the packages, where the temperature keeps only the hottest.
            figures.power_mw += span == span_run ? package.mean_mw : package.last_mw;
        }
    }
    return figures;
}

// `check` must be a row below most_checks. The result is a fraction, 0 to 1, which the status line
// multiplies by 100.
double measure_share(const long long* turn_ns, int check)
{
    long long all = 0;
    for (int row = 0; row < most_checks; ++row)
        all += turn_ns[row];
    return all > 0 ? static_cast<double>(turn_ns[check]) / static_cast<double>(all) : 0;
}

// Uses snprintf, which isn't async-signal-safe, so call it from ordinary code only, not from a
// signal handler.
size_t format_status(char* text, size_t size, const run_status& status)
{
    char flop[32], checks[32];
    const double rate = status.flop_per_second;
    const char* counted = status.integer_ops ? "op/s" : "FLOP/s";
    if (rate >= 1e9)
        std::snprintf(flop, sizeof flop, "%.1f G%s", rate / 1e9, counted);
    else
        std::snprintf(flop, sizeof flop, "%.1f M%s", rate / 1e6, counted);
    if (status.run.checks >= 1000000)
        std::snprintf(checks, sizeof checks, "%.1f M checks", static_cast<double>(status.run.checks) / 1e6);
    else
        std::snprintf(checks, sizeof checks, "%llu checks", status.run.checks);
    // Rounded half up: twice the share and one more, halved.
    const double pace = status.run.load_target > 0 ? status.pace : rate;
    // A ratio of 0.996 gives 199, then 200 / 2 = 100; 0.994 gives 198, then 199 / 2 = 99. Before
    // any best is known the share reads 100, which also avoids dividing by zero.
    const int share = status.best > 0 ? (static_cast<int>(200 * pace / status.best) + 1) / 2 : 100;
    line_buffer line = start_line(text, size + 1);
    append_elapsed(line, status.run.elapsed_ms);
    append(line, "  ");
    append_workers(line, status.run.workers);
    append(line, "  ");
    if (status.on && status.on[0] != '\0') {
        append(line, "on ");
        append(line, status.on);
        append(line, "  ");
    }
    if (status.run.load_target > 0) {
        append(line, "load ");
        append_hundredths(line, status.load_used);
        append(line, " of ");
        append_hundredths(line, status.run.load_target);
        append(line, " CPU  ");
    }
    append(line, flop);
    if (status.coherence) {
        char updates[32];
        // In the unit that shows a slow schedule's few updates as more than none.
        const double rate = status.updates_per_second;
        if (rate >= 1e6)
            std::snprintf(updates, sizeof updates, " + %.1f M updates/s", rate / 1e6);
        else if (rate >= 1e3)
            std::snprintf(updates, sizeof updates, " + %.1f k updates/s", rate / 1e3);
        else
            std::snprintf(updates, sizeof updates, " + %.0f updates/s", rate);
        append(line, updates);
    }
    if (status.copy) {
        char copied[32];
        std::snprintf(copied, sizeof copied, " + %.1f GB/s copied", status.copied_per_second / 1e9);
        append(line, copied);
    }
    append(line, "  ");
    append_decimal(line, static_cast<unsigned long long>(share));
    append(line, " % of best  ");
    append(line, checks);
    append(line, "  ");
    for (int check = 0, first = 1; status.shares && check < most_checks; ++check) {
        // A row with no share asked, such as the lanes', isn't listed, though its time still
        // counts in the total the others are measured against.
        if (status.shares[check] == 0)
            continue;
        char share[64];
        std::snprintf(share, sizeof share, "%s%s %.1f of ", first ? "" : ", ",
                      status.check_names && status.check_names[check] ? status.check_names[check] : "?",
                      100 * measure_share(status.run.turn_ns, check));
        // Must come before the array is filled again with the share asked.
        append(line, share);
        // As asked: "40", "12.5", "12.25".
        std::snprintf(share, sizeof share,
                      status.shares[check] % 100 == 0  ? "%.0f %%"
                      : status.shares[check] % 10 == 0 ? "%.1f %%"
                                                       : "%.2f %%",
                      status.shares[check] / 100.0);
        append(line, share);
        first = 0;
    }
    if (status.shares)
        append(line, "  ");
    if (status.run.failed == 0) {
        append(line, "no wrong result");
    } else {
        append_decimal(line, status.run.failed);
        append(line, status.run.failed == 1 ? " wrong result" : " wrong results");
    }
    const machine_figures& machine = status.machine;
    // The clocks have no flag of their own: a highest clock of 0 means none was measured.
    if (machine.clock_most > 0) {
        append(line, "  ");
        append_clock_range(line, machine.clock_least, machine.clock_most, machine.clock_mean);
    }
    if (machine.has_temperature) {
        append(line, "  ");
        append_celsius(line, machine.hottest_mc);
    }
    if (machine.has_power) {
        append(line, "  ");
        append_watts(line, machine.power_mw);
    }
    return line.length;
}
