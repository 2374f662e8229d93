// What each processor of the set counts over the run: the checks made on it
// (by check, each a row of the checks' table), when the first and the
// last were made, those that failed and their retests (by check), its clock
// as the workers there measure it, and what the system counted of it (its
// throttling, its machine checks). One tally a processor on its own cache line, and one for any
// processor outside the set, added to by whichever worker checked a stretch
// there, with no lock.
#pragma once

#include "report/processor_reading.h"
#include "system/platform.h"

// Makes the tallies of the processor set; once, after make_processor_set
// and before any worker starts. Where the set is empty, nothing is counted.
void make_processor_tallies();

// Counts `checks` checks of the check at row `check` of the checks' table
// made on `processor`: stretches, rounds, buffers, slices or chains, as
// the check counts them. A worker's count of its checks counts them here
// (count_worker_checks), so that every check is counted by its row.
void count_processor_checks(processor_number processor, int check, unsigned long long checks);

// Counts a failed check on `processor` of the check at row `check` of the
// checks' table (the one path of a finding counts it), found at `now_ms`
// on read_clock_ms's clock.
void count_processor_failure(processor_number processor, int check, long long now_ms);

// Counts a finding on `processor` whose blame is unsettled: it or another
// processor computed wrong, and none can tell which.
void count_processor_unsettled(processor_number processor);

// Counts `retests` retests of the check at row `check` made on `processor`
// after one of its checks failed there, `failed` of which failed again.
void count_processor_retests(processor_number processor, int check, unsigned retests, unsigned failed);

// Counts `updates` new values of others that a worker of the check between
// processors saw in its rounds on `processor`.
void count_coherence_updates(processor_number processor, unsigned long long updates);

// Counts a wrong shared value read on `reader`, and against the processor
// at position `writer` of the set that wrote it (-1: none known).
void count_coherence_wrong(processor_number reader, int writer);

// Counts the `bytes` of a copied buffer checked on `processor`, and
// whether its check found a word wrong.
void count_processor_copy(processor_number processor, long long bytes, bool wrong);

// Counts a measurement of the clock of `processor`, `khz`, made at `now_ms`.
void count_processor_clock(processor_number processor, long long khz, long long now_ms);

// The last clock measured on `processor`, in kHz; 0 where none was.
long long find_processor_clock(processor_number processor);

// Reads what the system counts of each processor of the set (its
// throttling, its machine checks) as the run begins; once, after
// make_processor_tallies.
void begin_system_counts();

// Every tally as it is now, into `counts`: one for each processor of the
// set and one for those outside it, with what the run kept of each one's
// presence; `with_system`, what the system counts of each, as the run
// began and now. Async-signal-safe.
void read_processor_tallies(processor_count* counts, bool with_system);
