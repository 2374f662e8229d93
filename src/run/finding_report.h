// Where a finding goes, whatever the check that made it: the worker's
// tally and the processor's, the record, the line on standard error, and
// the exit status of the run.
#pragma once

#include "report/finding.h"
#include "report/record_layout.h"
#include "run/run_tally.h"

// A worker's one call when one of its checks fails: counts the failed check
// in its tally (where it has one) and against the processor the finding
// blames, as a failure of the check at row `check` of the checks' table
// (where its blame is unsettled, against both its processors as that),
// notes that processor's clock and temperature, keeps the wrong values in the
// record's `part`, has the run end with the status of a wrong result, and
// writes the line, as paced. `found`'s failed_checks, clock and temperature
// are set here. Returns whether it wrote the line.
bool report_finding(finding& found, const record_part* part, int check, report_pacing& pacing, worker_tally* tally);

// The retests of a check that failed on `processor` (row `check` of the
// checks' table): `failed` of the `made` failed again. Counts them against
// the processor and, where `follows_line` (the finding's line was
// written), writes the line that follows it.
void report_retests(processor_number processor, int check, unsigned made, unsigned failed, bool follows_line);
