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

void report_coherence_wrong(coherence_wrong& wrong, report_pacing& pacing, worker_tally* tally)
{
    if (tally)
        tally->failed.fetch_add(1, std::memory_order_relaxed);
    count_coherence_wrong(wrong.reader, wrong.writer);
    wrong.clock_khz = find_processor_clock(wrong.reader);
    wrong.has_temperature = find_temperature_of(wrong.reader, &wrong.millicelsius);
    keep_coherence_wrong(wrong);
    if (!pacing.written)
        end_stops_with_status(wrong_result_status, say_last_words);
    if (!pace_wrong_result(pacing, read_clock_ms(), &wrong.failed_checks))
        return;
    char line[768];
    write_run_line(line, format_coherence_wrong(line, sizeof line, wrong, find_processor_places()));
}

void report_copy_wrong(copy_wrong& wrong, report_pacing& pacing, worker_tally* tally)
{
    if (tally)
        tally->failed.fetch_add(1, std::memory_order_relaxed);
    wrong.clock_khz = find_processor_clock(wrong.processor);
    wrong.has_temperature = find_temperature_of(wrong.processor, &wrong.millicelsius);
    keep_copy_wrong(wrong);
    if (!pacing.written)
        end_stops_with_status(wrong_result_status, say_last_words);
    if (!pace_wrong_result(pacing, read_clock_ms(), &wrong.failed_checks))
        return;
    char line[768];
    write_run_line(line, format_copy_wrong(line, sizeof line, wrong, find_processor_places()));
}
