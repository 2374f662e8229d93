#include "report/wrong_result.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "report/line_buffer.h"
#include "report/processor_names.h"
#include "report/run_record.h"
#include "report/run_tally.h"
#include "report/run_watch.h"
#include "report/standard_error.h"

std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Nine significant digits tell every float apart; NaN and the infinities
// are spelled out, as runtimes do not agree on them.
static void append_value(line_buffer& line, float value)
{
    char text[64];
    if (std::isnan(value)) {
        append(line, "nan");
    } else if (std::isinf(value)) {
        append(line, value < 0 ? "-inf" : "inf");
    } else {
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        append(line, text);
    }
    std::snprintf(text, sizeof text, " (0x%08lx)", static_cast<unsigned long>(bits_of(value)));
    append(line, text);
}

size_t format_wrong_result(char* text, size_t size, const wrong_result& result, const processor_set& set)
{
    line_buffer line = start_line(text, size);
    append(line, "vecload: wrong result on ");
    append_processor_name(line, result.before, set);
    if (result.after.number != result.before.number || result.after.group != result.before.group) {
        append(line, ", then ");
        append_processor_name(line, result.after, set);
    }
    const char* separator = ": ";
    unsigned listed = 0, unlisted = 0;
    for (int chain = 0; chain < result.chains; ++chain) {
        for (int lane = 0; lane < result.lanes; ++lane) {
            const float found = result.found[chain * result.lanes + lane];
            const float due = result.due[chain * result.lanes + lane];
            if (bits_of(found) == bits_of(due))
                continue;
            if (listed == listed_wrong_lanes) {
                ++unlisted;
                continue;
            }
            ++listed;
            append(line, separator);
            if (result.chains > 1) {
                append(line, "chain ");
                append_decimal(line, static_cast<unsigned>(chain));
                append(line, ", ");
            }
            append(line, "lane ");
            append_decimal(line, static_cast<unsigned>(lane));
            append(line, " is ");
            append_value(line, found);
            append(line, ", due ");
            append_value(line, due);
            separator = "; ";
        }
    }
    if (unlisted > 0) {
        append(line, "; ");
        append_decimal(line, unlisted);
        append(line, unlisted == 1 ? " more lane wrong" : " more lanes wrong");
    }
    if (result.failed_checks > 0) {
        append(line, "; ");
        append_decimal(line, result.failed_checks);
        append(line,
               result.failed_checks == 1 ? " check failed since the last line" : " checks failed since the last line");
    }
    return end_line(line);
}

bool pace_wrong_result(report_pacing& pacing, long long now_ms, unsigned* failed_checks)
{
    ++pacing.held;
    if (!pacing.written) {
        *failed_checks = 0;
    } else if (now_ms - pacing.last_line_ms >= 1000) {
        *failed_checks = pacing.held;
    } else {
        return false;
    }
    pacing.written = true;
    pacing.last_line_ms = now_ms;
    pacing.held = 0;
    return true;
}

void report_wrong_result(wrong_result& result, report_pacing& pacing, worker_tally* tally)
{
    if (tally)
        tally->failed.fetch_add(1, std::memory_order_relaxed);
    keep_wrong_result(result);
    // Once per worker, not at every check of a fault that lasts; a stop then
    // sums the run up, failed checks held back included.
    if (!pacing.written)
        end_stops_with_status(wrong_result_status, say_last_words);
    if (!pace_wrong_result(pacing, read_clock_ms(), &result.failed_checks))
        return;
    char line[768];
    write_run_line(line, format_wrong_result(line, sizeof line, result, find_processor_set()));
}
