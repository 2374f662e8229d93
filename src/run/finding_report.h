// Where a finding goes, whatever the check that made it: the worker's
// tally and the processor's, the record, the line on standard error, and
// the exit status of the run.
#pragma once

#include "report/finding.h"
#include "report/record_layout.h"
#include "run/run_tally.h"

// A worker's one call when one of its checks fails: counts the failed check
// in its tally (where it has one) and against the processor it was found
// on, notes that processor's clock and temperature, keeps the wrong values
// in the record's `part`, has the run end with the status of a wrong result,
// and writes the line, as paced. `found`'s failed_checks, clock and
// temperature are set here.
void report_finding(finding& found, const record_part* part, report_pacing& pacing, worker_tally* tally);
