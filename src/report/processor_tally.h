// What each processor counts: the checks made on it and those that failed,
// one pair of counters per processor on its own cache line, added to by
// whichever worker checked a stretch there, with no lock. With where each
// processor sits, read once before the run, for the lines and the record.
#pragma once

#include <atomic>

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

// Counts a check made on `processor`, and whether it failed.
void count_processor_check(processor_number processor, bool failed);

// The position of `processor` in `set`, or -1 where it is not there.
int find_in_processor_set(const processor_set& set, processor_number processor);
