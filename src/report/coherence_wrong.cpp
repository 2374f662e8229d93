/*
 * Turns one wrong shared value into a report line, and works out whether a single processor
 * accounts for every wrong shared value of a run. The line is put together left to right in a
 * line_buffer over the caller's memory. Blame travels in two steps: find_coherence_blame returns
 * positions in the set of its reading, and append_coherence_blame turns them into names, so both
 * must be given the same set.
 */
#include "report/coherence_wrong.h"

#include <cstring>

#include "common/number_text.h"
#include "report/machine_text.h"
#include "report/processor_names.h"
#include "report/wrong_result.h"

size_t format_coherence_wrong(char* text, size_t size, const coherence_wrong& wrong, const processor_places& set)
{
    line_buffer line = start_line(text, size);
    append(line, "vecload: wrong result on ");
    append_processor_name(line, wrong.reader, set);
    append(line, ": coherence ");
    append(line, wrong.check);
    append(line, " check");
    // Kept because the counter differs in three places below: it has no line or word to name, no
    // single writer, and decimal figures instead of hex.
    const bool counter = std::strcmp(wrong.check, "counter") == 0;
    if (std::strcmp(wrong.check, "slot") == 0) {
        append(line, ", line ");
        append_decimal(line, static_cast<unsigned>(wrong.line));
        append(line, ", slot ");
        append_decimal(line, static_cast<unsigned>(wrong.slot));
    } else if (std::strcmp(wrong.check, "message") == 0) {
        append(line, ", box ");
        append_decimal(line, static_cast<unsigned>(wrong.line));
        append(line, ", word ");
        append_decimal(line, static_cast<unsigned>(wrong.slot));
    } else if (!counter) {
        append(line, ", word ");
        append_decimal(line, static_cast<unsigned>(wrong.slot));
    }
    if (counter) {
        append(line, ", the sharers' adds");
    } else if (wrong.writer >= 0 && wrong.writer < set.count) {
        // The writer is a position in the set while the reader is a processor number with its
        // group, so only the writer is looked up here, after the range check above.
        append(line, ", value of ");
        append_processor_name(line, set.places[wrong.writer].processor, set);
    } else {
        // A record that no holder has written yet names none.
        append(line, ", value of no known processor");
    }
    append(line, ", ");
    append(line, wrong.distance);
    append(line, " distance: is ");
    // The counter is a count; every other word is a value with its fields.
    if (counter) {
        append_decimal(line, wrong.found);
        append(line, ", due ");
        append_decimal(line, wrong.due);
    } else {
        append(line, "0x");
        append_hex(line, wrong.found, 16);
        append(line, ", due 0x");
        append_hex(line, wrong.due, 16);
    }
    append_wrong_line_end(line, wrong.failed_checks, wrong.clock_khz, wrong.has_temperature, wrong.millicelsius);
    return end_line(line);
}

coherence_blame find_coherence_blame(const processor_reading& processors)
{
    coherence_blame blame = {-1, -1};
    unsigned long long read = 0, written = 0;
    // Runs one past the set on purpose: that entry counts for processors outside it. With 3 wrong
    // reads on one processor and 1 outside, the total is 4, no processor matches it, and none is
    // blamed.
    for (int p = 0; p <= processors.set.count; ++p) {
        read += processors.counts[p].coherence_read_wrong;
        written += processors.counts[p].coherence_written_wrong;
    }
    for (int p = 0; p < processors.set.count; ++p) {
        const processor_count& count = processors.counts[p];
        // Without the test for zero, a run with no wrong reads would blame the last processor,
        // whose 0 equals the total.
        if (read > 0 && count.coherence_read_wrong == read)
            blame.reader = p;
        if (written > 0 && count.coherence_written_wrong == written)
            blame.writer = p;
    }
    return blame;
}

void append_coherence_blame(line_buffer& line, const coherence_blame& blame, const processor_places& set)
{
    if (blame.reader < 0 && blame.writer < 0)
        return;
    append(line, "; every wrong shared value was ");
    // When one processor both read and wrote them all, there is no move to tell, and the line
    // below says "read on".
    if (blame.reader >= 0 && blame.writer >= 0 && blame.reader != blame.writer) {
        append(line, "moved from ");
        append_processor_name(line, set.places[blame.writer].processor, set);
        append(line, " to ");
        append_processor_name(line, set.places[blame.reader].processor, set);
        return;
    }
    append(line, blame.reader >= 0 ? "read on " : "written on ");
    append_processor_name(line, set.places[blame.reader >= 0 ? blame.reader : blame.writer].processor, set);
}
