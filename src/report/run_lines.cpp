#include "report/run_lines.h"

#include <cstdio>

#include "report/line_buffer.h"

namespace {

void append_two_digits(line_buffer& line, long long value)
{
    if (value < 10)
        append(line, "0");
    append_decimal(line, static_cast<unsigned long long>(value));
}

void append_elapsed(line_buffer& line, long long milliseconds)
{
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

}  // namespace

size_t format_status(char* text, size_t size, const run_status& status)
{
    char flop[32], checks[32];
    const double rate = status.flop_per_second;
    if (rate >= 1e9)
        std::snprintf(flop, sizeof flop, "%.1f GFLOP/s", rate / 1e9);
    else
        std::snprintf(flop, sizeof flop, "%.1f MFLOP/s", rate / 1e6);
    if (status.checks >= 1000000)
        std::snprintf(checks, sizeof checks, "%.1f M checks", static_cast<double>(status.checks) / 1e6);
    else
        std::snprintf(checks, sizeof checks, "%llu checks", status.checks);
    // Rounded half up: twice the share and one more, halved.
    const double pace = status.load_target > 0 ? status.pace : rate;
    const int share = status.best > 0 ? (static_cast<int>(200 * pace / status.best) + 1) / 2 : 100;
    line_buffer line = start_line(text, size + 1);
    append_elapsed(line, status.elapsed_ms);
    append(line, "  ");
    append_workers(line, status.workers);
    append(line, "  ");
    if (status.load_target > 0) {
        append(line, "load ");
        append_hundredths(line, status.load_used);
        append(line, " of ");
        append_hundredths(line, status.load_target);
        append(line, " CPU  ");
    }
    append(line, flop);
    append(line, "  ");
    append_decimal(line, static_cast<unsigned long long>(share));
    append(line, " % of best  ");
    append(line, checks);
    append(line, "  ");
    if (status.failed == 0) {
        append(line, "no wrong result");
    } else {
        append_decimal(line, status.failed);
        append(line, status.failed == 1 ? " wrong result" : " wrong results");
    }
    return line.length;
}

size_t format_summary(char* text, size_t size, const run_summary& summary)
{
    line_buffer line = start_line(text, size);
    append(line, "vecload: ran ");
    append_elapsed(line, summary.elapsed_ms);
    append(line, " with ");
    append_workers(line, summary.workers);
    if (summary.load_target > 0) {
        append(line, ", load ");
        append_hundredths(line, summary.load_target);
        append(line, " CPU asked, ");
        const long long elapsed_ns = summary.elapsed_ms * 1000000;
        append_hundredths(line,
                          elapsed_ns > 0 ? static_cast<double>(summary.busy_ns) / static_cast<double>(elapsed_ns) : 0);
        append(line, " used");
    }
    append(line, ": ");
    append_decimal(line, summary.checks);
    append(line, summary.checks == 1 ? " check, " : " checks, ");
    if (summary.failed == 0) {
        append(line, "no wrong result");
        return end_line(line);
    }
    append_decimal(line, summary.failed);
    append(line, " failed, on ");
    if (summary.processor_count == 0) {
        append(line, "an unknown processor");
    } else {
        append(line, summary.processor_count == 1 && !summary.more_processors ? "processor " : "processors ");
        for (int i = 0; i < summary.processor_count; ++i) {
            if (i > 0)
                append(line, ", ");
            append_decimal(line, static_cast<unsigned long long>(summary.processors[i]));
        }
        if (summary.more_processors)
            append(line, " and others");
    }
    return end_line(line);
}
