// Where a wrong result goes: the worker's tally, the record, the line on
// standard error, and the exit status of the run.
#pragma once

#include "report/wrong_result.h"
#include "run/run_tally.h"

// The worker's one call when its check fails: counts the failure in its
// tally (where it has one), notes the processor's clock and temperature,
// keeps it for the record, writes the line, as
// paced, and from then on makes the stop signals end the process with
// status 3. `result`'s failed_checks is set here.
void report_wrong_result(wrong_result& result, report_pacing& pacing, worker_tally* tally);
