// Which processor the wrong shared values of a run have in common, as the
// summing-up line and the record blame it. Pure functions, so that tests
// can give them any case.
#pragma once

#include "common/line_buffer.h"
#include "report/processor_reading.h"
#include "system/platform.h"

// What the wrong values of a run have in common, from the processors'
// counts: a processor that read every one of them (it reads wrong from
// every writer) or wrote every one whose writer is known (its values
// arrive wrong at every reader).
struct coherence_blame {
    int reader;  // the set's position of the processor that read them all, or -1
    int writer;  // of the one that wrote them all, or -1
};
coherence_blame find_coherence_blame(const processor_reading& processors);

// The blame as the summing-up line says it: "; every wrong shared value was
// read on processor 3 (package 0, core 3)", "... written on ...", or "...
// moved from processor 1 (...) to processor 3 (...)"; nothing where no one
// processor has them all.
void append_coherence_blame(line_buffer& line, const coherence_blame& blame, const processor_places& set);
