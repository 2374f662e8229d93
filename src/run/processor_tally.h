// What each processor of the set counts over the run: the checks made on it
// by kind and those that failed, and its clock as the workers there measure
// it. One tally a processor on its own cache line, and one for any
// processor outside the set, added to by whichever worker checked a stretch
// there, with no lock.
#pragma once

#include "report/processor_reading.h"
#include "system/platform.h"

// Makes the tallies of the processor set; once, after make_processor_set
// and before any worker starts. Where the set is empty, nothing is counted.
void make_processor_tallies();

// Counts a check of `kind` made on `processor`, and whether it failed.
void count_processor_check(processor_number processor, value_kind kind, bool failed);

// Counts `rounds` rounds of the check between processors made on
// `processor`, in which its worker saw `updates` new values of others.
void count_processor_coherence(processor_number processor, unsigned long long rounds, unsigned long long updates);

// Counts a wrong shared value read on `reader`, as a failed check there,
// and against the processor at position `writer` of the set that wrote it
// (-1: none known).
void count_coherence_wrong(processor_number reader, int writer);

// Counts a check of a copied buffer of `bytes` made on `processor`, and
// whether it failed.
void count_processor_copy(processor_number processor, long long bytes, bool failed);

// Counts a measurement of the clock of `processor`, `khz`, made at `now_ms`.
void count_processor_clock(processor_number processor, long long khz, long long now_ms);

// The last clock measured on `processor`, in kHz; 0 where none was.
long long find_processor_clock(processor_number processor);

// Every tally as it is now, into `counts`: one for each processor of the
// set and one for those outside it; their throttle counts as they rose
// since the run began, where `throttle_start` (one a processor) holds them
// then. Async-signal-safe.
void read_processor_tallies(processor_count* counts, const long long* throttle_start);
