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
    // Its clock in kHz, as the workers there measure it once a second.
    std::atomic<long long> clock_least;
    std::atomic<long long> clock_most;
    std::atomic<long long> clock_sum;
    std::atomic<long long> clock_samples;
    std::atomic<long long> clock_last;
    std::atomic<long long> clock_last_ms;
    std::atomic<unsigned long long> kind_checks[kind_count];  // checks by kind of arithmetic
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

// Counts a check of `kind` made on `processor`, and whether it failed.
void count_processor_check(processor_number processor, value_kind kind, bool failed);

// Counts a measurement of the clock of `processor`, `khz`, made at `now_ms`.
void count_processor_clock(processor_number processor, long long khz, long long now_ms);

// The last clock measured on `processor`, in kHz; 0 where none was.
long long find_processor_clock(processor_number processor);

// Every tally as it is now, into `counts`: one for each processor of the
// set and one for those outside it; their throttle counts as they rose
// since the run began, where `throttle_start` (one a processor) holds them
// then. Async-signal-safe.
void read_processor_tallies(processor_count* counts, const long long* throttle_start);
