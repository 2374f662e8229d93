// The processors vecload may use: where each sits, read once before the run,
// and what each counts, the checks made on it and those that failed, one
// pair of counters per processor on its own cache line, added to by
// whichever worker checked a stretch there, with no lock.
#pragma once

#include <atomic>

#include "report/processor_reading.h"
#include "system/platform.h"

struct alignas(64) processor_tally {
    std::atomic<unsigned long long> checks;
    std::atomic<unsigned long long> failed;
};

struct processor_set {
    const processor_place* places;  // the processors vecload may use, in the system's order
    processor_tally* tallies;       // one for each, and one past them for any processor outside them
    int count;                      // 0 where the system does not tell which they are
};

// Lists the processors, reads where each sits, and makes their tallies;
// once, before any worker starts.
void make_processor_set();

// The set, empty before make_processor_set.
const processor_set& find_processor_set();

// The set's places, as the lines name processors by them.
processor_places find_processor_places();

// Counts a check made on `processor`, and whether it failed.
void count_processor_check(processor_number processor, bool failed);

// Every tally as it is now, into `counts`: one for each processor of the
// set and one for those outside it. Async-signal-safe.
void read_processor_tallies(processor_count* counts);
