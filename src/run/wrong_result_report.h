// Where a wrong result goes: the worker's tally, the record, the line on
// standard error, and the exit status of the run.
#pragma once

#include "report/coherence_wrong.h"
#include "report/copy_wrong.h"
#include "report/wrong_result.h"
#include "run/run_tally.h"

// The worker's one call when its check fails: counts the failure in its
// tally (where it has one), notes the processor's clock and temperature,
// keeps it for the record, writes the line, as
// paced, and from then on makes the stop signals end the process with
// status 3. `result`'s failed_checks is set here.
void report_wrong_result(wrong_result& result, report_pacing& pacing, worker_tally* tally);

// The same for a wrong value read in a shared line: counted against the
// processor that read it and the one that wrote it. `wrong`'s clock,
// temperature and failed_checks are set here.
void report_coherence_wrong(coherence_wrong& wrong, report_pacing& pacing, worker_tally* tally);

// The same for a wrong word in a copied buffer, counted where it was
// checked (count_processor_copy counts it there). `wrong`'s clock,
// temperature and failed_checks are set here.
void report_copy_wrong(copy_wrong& wrong, report_pacing& pacing, worker_tally* tally);
