#include "run/finding_report.h"

#include "placement/processor_set.h"
#include "run/machine_watch.h"
#include "run/processor_tally.h"
#include "run/record_keeper.h"
#include "run/run_watch.h"
#include "system/standard_error.h"

bool report_finding(finding& found, const record_part* part, int check, report_pacing& pacing, worker_tally* tally)
{
    if (tally)
        add_to_word(*tally, offsetof(worker_counts, failed), 1);
    finding_head& head = found.head;
    // Charged to the processor that computed wrong; where none can tell
    // which of two it was, counted against both and charged to neither.
    if (head.unsettled) {
        count_processor_unsettled(head.before);
        if (head.after.number != head.before.number || head.after.group != head.before.group)
            count_processor_unsettled(head.after);
    } else {
        count_processor_failure(head.blamed, check, read_clock_ms());
    }
    // What the processor was running at, and how hot it was, then.
    const processor_number charged = head.unsettled ? head.after : head.blamed;
    head.clock_khz = find_processor_clock(charged);
    head.has_temperature = find_temperature_of(charged, &head.millicelsius);
    keep_finding(found, part);
    // Once per worker, not at every check of a fault that lasts; a stop then
    // sums the run up, failed checks held back included.
    if (!pacing.written)
        note_wrong_result();
    if (!pace_wrong_result(pacing, read_clock_ms(), &head.failed_checks) || is_run_ending())
        return false;
    char line[768];
    write_run_line(line, format_finding(line, sizeof line, found, find_processor_places()));
    return true;
}

void report_retests(processor_number processor, int check, unsigned made, unsigned failed, bool follows_line)
{
    count_processor_retests(processor, check, made, failed);
    if (!follows_line || made == 0 || is_run_ending())
        return;
    char line[192];
    write_run_line(line, format_retests(line, sizeof line, processor, made, failed, find_processor_places()));
}
