#include "run/wrong_result_report.h"

#include "placement/processor_set.h"
#include "report/standard_error.h"
#include "run/machine_watch.h"
#include "run/processor_tally.h"
#include "run/record_keeper.h"
#include "run/run_watch.h"

void report_wrong_result(wrong_result& result, report_pacing& pacing, worker_tally* tally)
{
    if (tally)
        tally->failed.fetch_add(1, std::memory_order_relaxed);
    // What the processor was running at, and how hot it was, then.
    result.clock_khz = find_processor_clock(result.after);
    result.has_temperature = find_temperature_of(result.after, &result.millicelsius);
    // The wrong lanes, found once, for the record and the line alike.
    const wrong_lanes wrong = find_wrong_lanes(result);
    keep_wrong_result(result, wrong);
    // Once per worker, not at every check of a fault that lasts; a stop then
    // sums the run up, failed checks held back included.
    if (!pacing.written)
        end_stops_with_status(wrong_result_status, say_last_words);
    if (!pace_wrong_result(pacing, read_clock_ms(), &result.failed_checks))
        return;
    char line[768];
    write_run_line(line, format_wrong_result(line, sizeof line, result, wrong, find_processor_places()));
}

namespace {

// What every wrong shared value and copied word takes: counted in the
// worker's tally, its processor's clock and temperature noted, kept for the
// record, and its line written (`format`), as paced.
template <typename wrong_value, typename format_line>
void report_wrong_value(wrong_value& wrong, processor_number where, void (*keep)(const wrong_value&),
                        format_line format, report_pacing& pacing, worker_tally* tally)
{
    if (tally)
        tally->failed.fetch_add(1, std::memory_order_relaxed);
    wrong.clock_khz = find_processor_clock(where);
    wrong.has_temperature = find_temperature_of(where, &wrong.millicelsius);
    keep(wrong);
    if (!pacing.written)
        end_stops_with_status(wrong_result_status, say_last_words);
    if (!pace_wrong_result(pacing, read_clock_ms(), &wrong.failed_checks))
        return;
    char line[768];
    write_run_line(line, format(line, sizeof line, wrong, find_processor_places()));
}

}  // namespace

void report_coherence_wrong(coherence_wrong& wrong, report_pacing& pacing, worker_tally* tally)
{
    count_coherence_wrong(wrong.reader, wrong.writer);
    report_wrong_value(wrong, wrong.reader, keep_coherence_wrong, format_coherence_wrong, pacing, tally);
}

void report_copy_wrong(copy_wrong& wrong, report_pacing& pacing, worker_tally* tally)
{
    report_wrong_value(wrong, wrong.processor, keep_copy_wrong, format_copy_wrong, pacing, tally);
}
