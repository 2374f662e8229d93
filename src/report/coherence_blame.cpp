/*
 * Finds the one processor that read, or wrote, all of a run's wrong shared values, and words that
 * for the summing-up line.
 */
#include "report/coherence_blame.h"

#include "report/processor_names.h"

coherence_blame find_coherence_blame(const processor_reading& processors)
{
    coherence_blame blame = {-1, -1};
    unsigned long long read = 0, written = 0;
    // Runs one entry past the set, so the totals also take in what was counted outside it. With 4
    // wrong reads at position 2 and 1 in that last entry, the total is 5 and no reader is blamed.
    for (int p = 0; p <= processors.set.count; ++p) {
        read += processors.counts[p].coherence_read_wrong;
        written += processors.counts[p].coherence_written_wrong;
    }
    for (int p = 0; p < processors.set.count; ++p) {
        const processor_count& count = processors.counts[p];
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
    // One processor blamed as both reader and writer falls through to "read on".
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
