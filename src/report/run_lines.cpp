#include "report/run_lines.h"

#include <cstdio>

#include "common/line_buffer.h"
#include "report/processor_names.h"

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

// How many of a list a line names; it counts the others.
constexpr int listed_processors = 8;

// The processors whose checks failed, as the set counted them.
void append_failed_processors(line_buffer& line, const processor_reading& reading)
{
    const processor_places& set = reading.set;
    int failing = 0;
    for (int i = 0; i < set.count; ++i)
        failing += reading.counts[i].failed > 0;
    const bool elsewhere = set.count > 0 && reading.counts[set.count].failed > 0;
    if (failing == 0) {
        append(line, elsewhere ? "a processor outside vecload's own" : "an unknown processor");
        return;
    }
    append(line, failing == 1 && !elsewhere ? "processor " : "processors ");
    int listed = 0;
    for (int i = 0; i < set.count && listed < listed_processors; ++i) {
        if (reading.counts[i].failed == 0)
            continue;
        if (listed++ > 0)
            append(line, ", ");
        append_processor_number(line, set.places[i].processor, set);
    }
    if (failing > listed) {
        append(line, " and ");
        append_decimal(line, static_cast<unsigned>(failing - listed));
        append(line, " more");
    }
    if (elsewhere)
        append(line, " and one outside vecload's own");
}

// Whether every processor of the set was checked, and how often.
void append_coverage(line_buffer& line, const processor_reading& reading)
{
    const processor_places& set = reading.set;
    if (set.count == 0)
        return;
    int checked = 0;
    unsigned long long fewest = 0, most = 0;
    for (int i = 0; i < set.count; ++i) {
        const unsigned long long checks = reading.counts[i].checks;
        if (checks == 0)
            continue;
        fewest = checked == 0 || checks < fewest ? checks : fewest;
        most = checks > most ? checks : most;
        ++checked;
    }
    append(line, "; ");
    if (checked == set.count && checked > 1) {
        append(line, "all ");
        append_decimal(line, static_cast<unsigned>(checked));
        append(line, " processors checked");
    } else {
        append_decimal(line, static_cast<unsigned>(checked));
        append(line, " of ");
        append_decimal(line, static_cast<unsigned>(set.count));
        append(line, set.count == 1 ? " processor checked" : " processors checked");
    }
    if (checked > 0) {
        append(line, ", ");
        append_decimal(line, fewest);
        if (most != fewest) {
            append(line, " to ");
            append_decimal(line, most);
        }
        append(line, most == 1 ? " time" : " times");
    }
    if (checked == set.count || checked == 0)
        return;
    append(line, ", not ");
    int listed = 0;
    for (int i = 0; i < set.count; ++i) {
        if (reading.counts[i].checks != 0)
            continue;
        if (listed == listed_processors) {
            append(line, " and ");
            append_decimal(line, static_cast<unsigned>(set.count - checked - listed));
            append(line, " more");
            break;
        }
        if (listed++ > 0)
            append(line, ", ");
        append_processor_number(line, set.places[i].processor, set);
    }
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
    if (status.on && status.on[0] != '\0') {
        append(line, "on ");
        append(line, status.on);
        append(line, "  ");
    }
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
        append_coverage(line, summary.processors);
        return end_line(line);
    }
    append_decimal(line, summary.failed);
    append(line, " failed, on ");
    append_failed_processors(line, summary.processors);
    append_coverage(line, summary.processors);
    return end_line(line);
}
